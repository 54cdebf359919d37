#pragma once

#include "data/models/teacher.h"
#include "ui/teachers/teacher_inputs.h"
#include "ui/teachers/add_teacher_dialog.h"

#include <QCoroTask>

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class BusyButton;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// One pasted row: the name as edited, its colour ("#rrggbb"), the chosen subject, and why the last import
// could not store it (empty when it has not failed).
struct TeacherImportModel {
    QString name;
    QString color;
    std::optional<QString> subjectId;
    QString failure;

    bool operator==(const TeacherImportModel&) const = default;
};

// A random integer from 0 to bound − 1.
using ImportRandomSource = std::function<int(int bound)>;
ImportRandomSource systemImportRandomSource();

// One name per non-blank line: the line's first tab-separated cell that holds more than white space.
QStringList parsePastedTeacherNames(const QString& text);
// The light colour of a pasted row (each channel 155–254) and the colour a tap on the swatch draws
// (each channel 55–254), as "#rrggbb".
QString pastedTeacherColor(const ImportRandomSource& random);
QString redrawnTeacherColor(const ImportRandomSource& random);
// The teacher an import adds for a row: the name as typed, target 24, daily maximum 6, nothing else.
Teacher importedTeacherRecord(const TeacherImportModel& row);

// Turns names copied from a spreadsheet into teachers: paste, correct names, colours and subjects,
// then add them one after another through TeachersProvider.
class ImportTeachersDialog : public QDialog {
    Q_OBJECT
public:
    ImportTeachersDialog(QWidget* parent, QString schoolId, const TeacherInputs& services);
    static ImportTeachersDialog* openDetached(QWidget* parent, QString schoolId, const TeacherInputs& services);

    // Tests draw colours from their own source.
    void setRandomSource(ImportRandomSource random) { m_random = std::move(random); }

    const QList<TeacherImportModel>& rows() const { return m_rows; }
    bool isImporting() const { return m_importing; }
    bool showsMissingSubjects() const { return m_missingSubject; }
    // Changes one row as its controls would (name typed, subject chosen, swatch tapped, row removed).
    void setRowName(int row, const QString& name);
    void setRowSubject(int row, const std::optional<QString>& subjectId);
    void redrawRowColor(int row);
    void removeRow(int row);

    void _pasteFromClipboard();
    QCoro::Task<> _importTeachers();

private:
    void rebuildRows();
    void refreshSubjectChoices();
    void refreshErrors();
    void refreshImportButton();
    QWidget* _buildTeacherRow(int index);

    QString m_schoolId;
    TeacherInputs m_services;
    ImportRandomSource m_random;
    QList<TeacherImportModel> m_rows;
    bool m_importing = false;
    bool m_missingSubject = false;

    QStackedWidget* m_body = nullptr;
    QWidget* m_rowsHolder = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    BusyButton* m_importButton = nullptr;
    QList<QComboBox*> m_combos;  // per row, in row order
    QList<QLabel*> m_errors;
};
