/*
 * Lists the unplaced lessons the state returns for the shown teacher or class, and presents each
 * one as a store card: three text lines, a subject colour and a dimmed flag. refresh copies the
 * lesson list in one reset. Names, colour and the remaining count are read from the state on every
 * data call, so they follow edits between refreshes. A card with less than one period remaining
 * stays in the list but is drawn half-transparent and has no item flags.
 */
#include "ui/timetable/week_store_model.h"

#include "logic/providers/classes_provider.h"
#include "logic/timetable/week_timetable_state.h"
#include "ui/timetable/store_card_delegate.h"
#include "ui/widgets/text_direction.h"

QColor weekCardColor(const QString& stored, const QColor& placeholder);  // week_grid_model.cpp

WeekStoreModel::WeekStoreModel(WeekTimetableState* state, QObject* parent) : QAbstractListModel(parent), m_state(state) {}

// The view picks the getter; the optional selected id is passed on as it is.
void WeekStoreModel::refresh() {
    beginResetModel();
    m_lessons = m_state->view() == WeekView::Teachers ? m_state->_getUnassignedLessonsForTeacher(m_state->selectedId())
                                                      : m_state->_getUnassignedLessonsForClass(m_state->selectedId());
    endResetModel();
}

int WeekStoreModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_lessons.size());
}

// Less than one period remaining: the card stays shown but cannot be carried or dragged.
bool WeekStoreModel::isDimmed(int row) const {
    return m_state->remainingForStoreCard(m_lessons.at(row)) < 1;
}

// Class names follow the classes provider's order, not the lesson's classIds. Ids with no matching
// class are left out, and finding none gives "?".
QStringList WeekStoreModel::cardLines(int row) const {
    const Lesson& l = m_lessons.at(row);
    QStringList names;
    for (const ClassModel& c : m_state->classes().classes())
        if (l.classIds.contains(c.id))
            names << c.name;
    // A lesson without a teacher id, or with one the editor cannot find, gets the fixed
    // placeholder text.
    const Teacher* t = l.teacherId ? m_state->editor().teacherById(*l.teacherId) : nullptr;
    return {names.isEmpty() ? QStringLiteral("?") : names.join(QLatin1Char(',')),
            t ? t->name : QStringLiteral("غير محدد"),
            QStringLiteral("باقي: ") + QString::number(m_state->remainingForStoreCard(l))};
}

QColor WeekStoreModel::cardColor(int row) const {
    const SubjectModel* s = m_state->editor().subjectById(m_lessons.at(row).subjectId);
    return weekCardColor(s ? s->defaultColor : QString(), QColor(0xCC, 0xCC, 0xCC));
}

void WeekStoreModel::setCardSize(QSize size) {
    // Only a real change notifies, and then only SizeHintRole, over every row.
    if (m_cardSize == size)
        return;
    m_cardSize = size;
    if (!m_lessons.isEmpty())
        emit dataChanged(index(0), index(int(m_lessons.size()) - 1), {Qt::SizeHintRole});
}

Qt::ItemFlags WeekStoreModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= m_lessons.size())
        return Qt::NoItemFlags;
    // Dimmed cards get no flags at all, not even enabled.
    return isDimmed(index.row()) ? Qt::NoItemFlags : Qt::ItemIsEnabled;
}

QVariant WeekStoreModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_lessons.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    {
        const QStringList lines = cardLines(index.row());
        // The two name lines are isolated for text direction; the remaining-count line is added as
        // it is.
        return textdir::isolated(lines.value(0)) + QLatin1Char('\n') + textdir::isolated(lines.value(1)) + QLatin1Char('\n') +
               lines.value(2);
    }
    case Qt::BackgroundRole: {
        // Dimmed cards keep the subject's hue at half alpha.
        QColor c = cardColor(index.row());
        if (isDimmed(index.row()))
            c.setAlphaF(0.5f);
        return c;
    }
    case Qt::ForegroundRole:
        return QColor(Qt::white);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::SizeHintRole:
        return m_cardSize;
    // The card painter gets the full colour and the dimmed flag separately.
    case StoreCardRole: {
        const QStringList lines = cardLines(index.row());
        StoreCard card;
        card.color = cardColor(index.row());
        card.title = lines.value(0);
        card.subtitle = lines.value(1);
        card.footer = lines.value(2);
        card.dimmed = isDimmed(index.row());
        return QVariant::fromValue(card);
    }
    default:
        return {};
    }
}
