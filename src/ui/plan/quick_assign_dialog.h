#pragma once

#include "data/models/lesson.h"
#include "ui/plan/plan_inputs.h"
#include "ui/widgets/writing_dialog.h"

#include <QCoroTask>

#include <QString>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class TeachersProvider;

// Quick assignment of one matrix cell: the lesson that teaches the cell's subject to its class in the
// active schedule version is created, changed or deleted. Closes accepted after a write that succeeded;
// a failed write keeps it open with the error.
class QuickAssignDialog : public WritingDialog {
    Q_OBJECT
public:
    struct Cell {
        QString schoolId, subjectId, classId, subjectName, className;
        std::optional<Lesson> lesson;
    };
    static constexpr int maxCount = 15;

    QuickAssignDialog(QWidget* parent, Cell cell, const PlanInputs& services);

    const std::optional<QString>& mainTeacherId() const { return m_main; }
    const std::optional<QString>& partnerTeacherId() const { return m_partner; }
    int count() const { return m_count; }
    int duration() const { return m_duration; }
    bool showAll() const { return m_showAll; }

    // The picker's answers, as the fields apply them (the current partner chosen as main clears it).
    void setMainTeacher(std::optional<QString> id);
    void setPartnerTeacher(std::optional<QString> id);
    void setShowAll(bool on);
    void stepCount(int delta);
    void setDuration(int duration);
    // The lesson the save writes.
    Lesson lessonToSave(int activeVersion) const;

    QCoro::Task<> _saveLesson();
    QCoro::Task<> _deleteLesson();

private:
    void refresh() override;
    QCoro::Task<> _pick(bool partner);

    Cell m_cell;
    PlanInputs m_inputs;
    const LessonsRepository* m_lessons;
    TeachersProvider* m_teachers;
    std::optional<QString> m_main;
    std::optional<QString> m_partner;
    int m_count = 5;
    int m_duration = 1;
    bool m_showAll = false;

    QCheckBox* m_showAllBox = nullptr;
    QPushButton* m_mainField = nullptr;
    QPushButton* m_partnerField = nullptr;
    QToolButton* m_partnerClear = nullptr;
    QLabel* m_countLabel = nullptr;
    QComboBox* m_durationBox = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_delete = nullptr;
};
