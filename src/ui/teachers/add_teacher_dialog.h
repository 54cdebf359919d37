#pragma once

#include "ui/teachers/teacher_inputs.h"
#include "ui/teachers/teacher_form.h"

#include <QCoroTask>

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class BusyButton;
class FlowLayout;
class MaterialColorPicker;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QVBoxLayout;
class SubjectsProvider;
class TeachersProvider;
class TimeOffGrid;

// Adds a teacher or edits one: basic data on one tab, the unavailable periods on the other. Writes
// only through TeachersProvider; the screens follow the provider.
class AddTeacherDialog : public QDialog {
    Q_OBJECT
public:
    AddTeacherDialog(QWidget* parent, QString schoolId, std::optional<Teacher> teacher,
                     const TeacherInputs& services);

    // Shows the dialog without waiting for it; it deletes itself when closed.
    static AddTeacherDialog* openDetached(QWidget* parent, QString schoolId,
                                          std::optional<Teacher> teacher,
                                          const TeacherInputs& services);

    TeacherForm& form() { return m_form; }
    const TeacherForm& form() const { return m_form; }
    int periodsPerDay() const { return m_periods; }
    const QStringList& workDays() const { return m_workDays; }
    bool isSchoolLoading() const { return m_schoolLoading; }
    bool isSaving() const { return m_saving; }
    TimeOffGrid* timeOffGrid() const { return m_grid; }

    QCoro::Task<> _save();
    // The edit's write: the fields edited here against the values they opened with; when another machine
    // changed them since, the question whether to write over it. False when the user left it unwritten.
    QCoro::Task<bool> _writeEdits(Teacher record);

signals:
    // The school's days and periods have arrived (or the read failed).
    void schoolLoaded();

private:
    QCoro::Task<> _loadSchool();
    void buildBasicTab(QWidget* tab);
    void rebuildSubjects();
    void rebuildDepartmentChips();
    void buildReadyChips();
    void refreshReadyChips();
    void rebuildGrid();
    void applyColor();
    bool validate();
    void showSaveError(const QString& message);

    QString m_schoolId;
    TeacherInputs m_services;
    TeacherForm m_form;
    int m_periods = 7;
    QStringList m_workDays;
    bool m_schoolLoading = true;
    bool m_saving = false;

    QTabWidget* m_tabs = nullptr;
    QLineEdit* m_name = nullptr;
    QLabel* m_nameError = nullptr;
    QComboBox* m_subject = nullptr;
    QProgressBar* m_subjectLoading = nullptr;
    QLabel* m_subjectError = nullptr;
    QCheckBox* m_head = nullptr;
    QWidget* m_departmentBox = nullptr;
    QProgressBar* m_departmentLoading = nullptr;
    QLabel* m_noSubjects = nullptr;
    QWidget* m_departmentChips = nullptr;
    QWidget* m_readyChips = nullptr;
    QLineEdit* m_notes = nullptr;
    MaterialColorPicker* m_picker = nullptr;
    QStackedWidget* m_gridStack = nullptr;
    QWidget* m_gridHolder = nullptr;
    TimeOffGrid* m_grid = nullptr;
    QPushButton* m_cancel = nullptr;
    BusyButton* m_saveButton = nullptr;
};

// The message dialog of a failed save, titled "تعذر الحفظ", with one button "موافق".
class SaveErrorDialog : public QDialog {
    Q_OBJECT
public:
    SaveErrorDialog(QWidget* parent, const QString& message);
    // The width the dialog takes beside a window of `windowWidth`.
    static int widthFor(int windowWidth);
};
