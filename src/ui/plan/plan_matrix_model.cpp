#include "ui/plan/plan_matrix_model.h"

#include "ui/widgets/text_direction.h"

int PlanMatrixModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_classes.size());
}

int PlanMatrixModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_subjects.size());
}

void PlanMatrixModel::setMatrix(QList<ClassModel> classes, QList<SubjectModel> subjects, QList<Teacher> teachers,
                                QList<Lesson> lessons) {
    beginResetModel();
    m_classes = std::move(classes);
    m_subjects = std::move(subjects);
    m_teachers.clear();
    for (Teacher& t : teachers)
        if (!m_teachers.contains(t.id))
            m_teachers.insert(t.id, std::move(t));
    m_lessons = std::move(lessons);
    // The lookup and the totals once per load, never per painted cell.
    m_index = matrix::LessonIndex(m_lessons);
    endResetModel();
}

const Lesson* PlanMatrixModel::lessonAt(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= m_classes.size() || index.column() >= m_subjects.size())
        return nullptr;
    const int i = m_index.lessonAt(m_classes.at(index.row()).id, m_subjects.at(index.column()).id);
    return i >= 0 ? &m_lessons.at(i) : nullptr;
}

const Teacher* PlanMatrixModel::teacher(const QString& id) const {
    const auto it = m_teachers.constFind(id);
    return it == m_teachers.cend() ? nullptr : &*it;
}

long long PlanMatrixModel::classTotal(int row) const {
    return m_index.classTotal(m_classes.at(row).id);
}

QVariant PlanMatrixModel::data(const QModelIndex& index, int role) const {
    const Lesson* lesson = lessonAt(index);
    if (role == Qt::DisplayRole) {
        if (!lesson)
            return QString();
        if (!lesson->teacherId)
            return QStringLiteral("(شاغر)");
        const Teacher* t = teacher(*lesson->teacherId);
        return t ? textdir::isolated(t->name) : QStringLiteral("-");
    }
    if (role == LessonIndexRole)
        return lesson ? QVariant(lesson->weeklyLessons) : QVariant();
    return {};
}

QVariant PlanMatrixModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::DisplayRole) {
        if (orientation == Qt::Horizontal && section < m_subjects.size())
            return textdir::isolated(m_subjects.at(section).name);
        if (orientation == Qt::Vertical && section < m_classes.size())
            return textdir::isolated(m_classes.at(section).name);
    }
    if (role == ClassTotalRole && orientation == Qt::Vertical && section < m_classes.size())
        return QString::number(classTotal(section)) + QStringLiteral(" حصة");
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}
