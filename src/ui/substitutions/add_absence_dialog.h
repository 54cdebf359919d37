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

    QString teacherId() const { return m_teacherId; }
    QString teacherName() const { return m_teacherName; }
    // The current moment while the user keeps today, else the picked day at midnight.
    QDateTime absenceDate() const;
    QString absenceType() const;
    QString reasonText() const;

    // What the picker offers for the dialog's date.
    QList<Teacher> offeredTeachers() const;
    void chooseTeacher(const QString& id);
    void setDate(QDate day);
    // The school's work days, which the date picker marks apart from the rest days.
    void setWorkDays(const QStringList& workDays) { m_workDays = workDays; }
    QPushButton* saveButton() const { return m_save; }
    QComboBox* typeBox() const { return m_type; }
    QTextEdit* reasonField() const { return m_reason; }
    QLabel* partialNote() const { return m_partialNote; }

private:
    QStringList m_workDays;
    void _refresh();
    void _pickTeacher();
    void _pickDate();

    QList<Teacher> m_teachers;
    std::function<QSet<QString>(QDate)> m_unavailable;
    QString m_teacherId;
    QString m_teacherName;
    QDateTime m_date = QDateTime::currentDateTime();
    bool m_pickedDay = false;

    QPushButton* m_teacherBox = nullptr;
    QPushButton* m_dateBox = nullptr;
    QComboBox* m_type = nullptr;
    QLabel* m_partialNote = nullptr;
    QTextEdit* m_reason = nullptr;
    QPushButton* m_save = nullptr;
};
