#pragma once

#include "logic/plan/lesson_dialog_state.h"
#include "ui/plan/plan_inputs.h"

#include <QCoroTask>

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class BusyButton;
class ClassesProvider;
class ClassroomsProvider;
class FlowLayout;
class LessonsProvider;
class Preferences;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class SubjectsProvider;
class TeachersProvider;

// The lesson dialog: adds lines to the study plan of the active schedule version, or edits one line
// (and may add lines beside it). It closes accepted after a save that wrote everything, rejected on
// "إلغاء" or a dismissal.
class AddLessonDialog : public QDialog {
    Q_OBJECT
public:
    AddLessonDialog(QWidget* parent, QString schoolId, std::optional<Lesson> lesson,
                    const PlanInputs& services);

    // Shows the dialog over `parent` and yields true after a full save, false otherwise (also when the
    // dialog or its parent goes first). The master timetable's teacher-lessons sheet reloads on true.
    static QCoro::Task<bool> run(QWidget* parent, QString schoolId, std::optional<Lesson> lesson,
                                 PlanInputs services);
    // Shows the dialog without waiting for it; it deletes itself when closed.
    static AddLessonDialog* openDetached(QWidget* parent, QString schoolId, std::optional<Lesson> lesson,
                                         const PlanInputs& services);

    LessonDialogState& state() { return m_state; }
    const LessonDialogState& state() const { return m_state; }

    // Runs the save of the main button; the button is disabled while it runs.
    QCoro::Task<> _saveLesson();
    // The teacher pickers of the two fields; their results are applied when the dialog is still open.
    QCoro::Task<> _pickTeacher();
    QCoro::Task<> _pickPartner();
    // Reads the placed slots of the edited lesson (in its own version).
    QCoro::Task<> _loadActualSlotsForLesson();
    QCoro::Task<> _loadSchoolDataForPartnerLabels();

    // The widgets' texts as shown (without the direction marks), for tests.
    QString summaryText() const;
    QString teacherFieldText() const;
    QString partnerFieldText() const;
    QStringList partnerChipLabels() const;

public slots:
    // Rebuilds every control from the state and the providers' lists.
    void refresh();

private:
    void build();
    void refreshClassChips();
    void refreshPartnerSection();
    void refreshCombos();
    void startOpeningLoads();
    QString teacherLabel(const std::optional<QString>& id, QColor* color) const;
    void showMessage(const QString& text, int durationMs = 4000);
    QCoro::Task<> _pick(bool partner);

    PlanInputs m_services;
    LessonDialogState m_state;
    bool m_saving = false;
    bool m_refreshing = false;

    QCheckBox* m_showAll = nullptr;
    QComboBox* m_subject = nullptr;
    QPushButton* m_teacherField = nullptr;
    QPushButton* m_partnerField = nullptr;
    QToolButton* m_partnerClear = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_partnerBox = nullptr;
    QVBoxLayout* m_partnerContent = nullptr;
    QWidget* m_classChipsHost = nullptr;
    FlowLayout* m_classChips = nullptr;
    QCheckBox* m_merged = nullptr;
    QLabel* m_mergedIcon = nullptr;
    QLabel* m_mergedNote = nullptr;
    QCheckBox* m_mixed = nullptr;
    QStackedWidget* m_leftCounts = nullptr;
    QStackedWidget* m_rightCounts = nullptr;
    QLabel* m_periodsValue = nullptr;
    QLabel* m_singleValue = nullptr;
    QLabel* m_doubleValue = nullptr;
    QToolButton* m_periodsMinus = nullptr;
    QToolButton* m_singleMinus = nullptr;
    QToolButton* m_doubleMinus = nullptr;
    QComboBox* m_duration = nullptr;
    QLabel* m_summary = nullptr;
    QComboBox* m_room = nullptr;
    BusyButton* m_save = nullptr;
    QStringList m_subjectIdsShown;
    QStringList m_roomIdsShown;
    QStringList m_classIdsShown;
};
