#pragma once

#include "data/models/lesson.h"
#include "logic/plan/plan_matrix_rules.h"

#include <QAbstractTableModel>

// Classes (rows) by subjects (columns) of the active version's plan: the cell's first lesson.
class PlanMatrixModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { LessonIndexRole = Qt::UserRole, ClassTotalRole };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void setMatrix(QList<ClassModel> classes, QList<SubjectModel> subjects, QList<Teacher> teachers, QList<Lesson> lessons);
    const Lesson* lessonAt(const QModelIndex& index) const;
    const QList<Lesson>& lessons() const { return m_lessons; }
    const Teacher* teacher(const QString& id) const;
    const ClassModel& classAt(int row) const { return m_classes.at(row); }
    const SubjectModel& subjectAt(int column) const { return m_subjects.at(column); }
    long long classTotal(int row) const;

private:
    QList<ClassModel> m_classes;
    QList<SubjectModel> m_subjects;
    QHash<QString, Teacher> m_teachers;
    QList<Lesson> m_lessons;
    matrix::LessonIndex m_index;
};
