#pragma once

#include "data/models/teacher.h"
#include "data/services/substitutions_repository.h"

#include <QDate>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

class QButtonGroup;
class QFrame;
class QLabel;
class QPushButton;
class QTextEdit;
class QRadioButton;

// What the cover flow reads once before its dialog opens: the date's slots that need a substitute (with
// the absence that frees each), per cell ("day_period") the active version's slots and the substitutes
// already taken there on that date, and the date's absences (an absent teacher covers nothing).
struct SubstituteFlowData {
    QDate date;
    QList<SubstitutionsRepository::SlotNeedingSubstitute> needing;
    QHash<QString, ScheduleSlotRows> cellSlots;
    QHash<QString, QSet<QString>> busy;
    QList<TeacherAbsence> absences;

    static QString cellKeyOf(const Json& slot);
};

// The add-substitute dialog: one slot of the list, then a substitute among the teachers free in that
// slot's cell (through the teacher picker), and notes. It answers accepted only with both chosen.
class AddSubstituteDialog : public QDialog {
    Q_OBJECT
public:
    AddSubstituteDialog(QWidget* parent, SubstituteFlowData data, QList<Teacher> teachers,
                        QHash<QString, QString> classNames, QStringList workDays, QColor accent);

    // The teachers free in a slot's cell, in the given order (recordrules::teachersWhoMayCover); `absent`:
    // those absent in that period.
    static QList<Teacher> _getAvailableTeachersSync(const Json& chosenSlot, const QList<Teacher>& teachers,
                                            const ScheduleSlotRows& cellSlots, const QSet<QString>& busy,
                                            const QSet<QString>& absent);
    // The first line of a slot's row: subject " - " original teacher.
    static QString slotTitle(const Json& slot, const QList<Teacher>& teachers);
    // The second: day " - الحصة " n, then " | " and the class names (unknown ones as "غير معروف").
    static QString slotSubtitle(const Json& slot, const QStringList& workDays, const QHash<QString, QString>& classNames);

    int chosenSlot() const { return m_chosen; }
    const SubstitutionsRepository::SlotNeedingSubstitute* chosenEntry() const;
    QString teacherId() const { return m_teacherId; }
    QString notes() const;
    // The candidates for the chosen slot (empty without one).
    QList<Teacher> candidates() const;

    void chooseSlot(int index);
    void chooseTeacher(const QString& id);
    // The teacher box: the orange message without a candidate, else the picker.
    void pickTeacher();

    QList<QRadioButton*> slotButtons() const { return m_slotButtons; }
    QPushButton* teacherBox() const { return m_teacherBox; }
    QPushButton* saveButton() const { return m_save; }
    QTextEdit* notesField() const { return m_notes; }

private:
    void _refresh();

    SubstituteFlowData m_data;
    QList<Teacher> m_teachers;
    int m_chosen = -1;
    QString m_teacherId;

    QList<QRadioButton*> m_slotButtons;
    QButtonGroup* m_group = nullptr;
    QFrame* m_teacherPart = nullptr;
    QPushButton* m_teacherBox = nullptr;
    QTextEdit* m_notes = nullptr;
    QPushButton* m_save = nullptr;
};
