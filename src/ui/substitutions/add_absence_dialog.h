#pragma once

#include "data/models/teacher.h"

#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QTextEdit;

// The add-absence dialog: teacher (through the teacher picker), date (bounded picker), type and reason.
// It answers accepted only with a teacher chosen.
class AddAbsenceDialog : public QDialog {
    Q_OBJECT
public:
    // `unavailable` gives, for a date, the teachers with a confirmed absence that day (hidden from the
    // picker; a chosen one is cleared when the date moves onto such a day).
    AddAbsenceDialog(QWidget* parent, QList<Teacher> teachers, std::function<QSet<QString>(QDate)> unavailable,
                     QColor accent);

    QString teacherId() const { return _teacherId; }
    QString teacherName() const { return _teacherName; }
    // The current moment while the user keeps today, else the picked day at midnight.
    QDateTime absenceDate() const;
    QString absenceType() const;
    QString reasonText() const;

    // What the picker offers for the dialog's date.
    QList<Teacher> offeredTeachers() const;
    void chooseTeacher(const QString& id);
    void setDate(QDate day);
    // The school's work days, which the date picker marks apart from the rest days.
    void setWorkDays(const QStringList& workDays) { _workDays = workDays; }
    QPushButton* saveButton() const { return _save; }
    QComboBox* typeBox() const { return _type; }
    QTextEdit* reasonField() const { return _reason; }
    QLabel* partialNote() const { return _partialNote; }

private:
    QStringList _workDays;
    void _refresh();
    void _pickTeacher();
    void _pickDate();

    QList<Teacher> _teachers;
    std::function<QSet<QString>(QDate)> _unavailable;
    QString _teacherId;
    QString _teacherName;
    QDateTime _date = QDateTime::currentDateTime();
    bool _pickedDay = false;

    QPushButton* _teacherBox = nullptr;
    QPushButton* _dateBox = nullptr;
    QComboBox* _type = nullptr;
    QLabel* _partialNote = nullptr;
    QTextEdit* _reason = nullptr;
    QPushButton* _save = nullptr;
};
