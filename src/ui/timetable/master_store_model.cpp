/*
 * Keeps the store list in step with the editing state. Anything that can change which lessons
 * still lack periods (slot map edits, a finished load, the store filter, the teacher list) goes
 * through refresh, while highlight, subject and class changes only repaint. refresh keeps the
 * filtered lessons and a separate unfiltered total, and resets the model only when the order of
 * lesson ids changes, so views keep their scroll and current card across edits that only move
 * remainders. data builds each StoreCard from the providers when asked, and countsChanged tells
 * the heading to redo its text.
 */
#include "ui/timetable/master_store_model.h"
#include "ui/widgets/text_direction.h"

#include "logic/providers/classes_provider.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "logic/timetable/master_timetable_state.h"
#include "ui/timetable/store_card_delegate.h"

MasterStoreModel::MasterStoreModel(MasterTimetableState* state, QObject* parent)
    : QAbstractListModel(parent), m_state(state) {
    connect(&state->editor(), &TimetableEditor::slotMapChanged, this, &MasterStoreModel::refresh);
    connect(state, &MasterTimetableState::loadFinished, this, &MasterStoreModel::refresh);
    connect(state, &MasterTimetableState::storeFilterChanged, this, &MasterStoreModel::refresh);
    connect(state, &MasterTimetableState::highlightsChanged, this, &MasterStoreModel::repaintCards);
    connect(&state->teachers(), &ChangeNotifier::changed, this, &MasterStoreModel::refresh);
    connect(&state->subjects(), &ChangeNotifier::changed, this, &MasterStoreModel::repaintCards);
    connect(&state->classes(), &ChangeNotifier::changed, this, &MasterStoreModel::repaintCards);
    refresh();
}

int MasterStoreModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_lessons.size()); }

void MasterStoreModel::refresh() {
    QList<Lesson> lessons = m_state->_getUnassignedLessons(true);
    // With a filter set, the unfiltered list is fetched a second time only for its size; without
    // one, both counts come from the same list.
    const int total = m_state->storeFilterTeacherId() ? int(m_state->_getUnassignedLessons(false).size())
                                                      : int(lessons.size());
    // Ids are compared in order: [a,b,c] against [a,c,b] counts as a change and resets the model,
    // while the same ids with new placed counts only repaint.
    bool same = lessons.size() == m_lessons.size();
    for (qsizetype i = 0; same && i < lessons.size(); ++i)
        same = lessons[i].id == m_lessons[i].id;
    if (same) {
        m_lessons = std::move(lessons);
        repaintCards();  // remainders change with every edit
    } else {
        beginResetModel();
        m_lessons = std::move(lessons);
        endResetModel();
    }
    // Also fires when the rows changed, since the heading shows the filtered row count as well as
    // the total.
    if (m_total != total || !same) {
        m_total = total;
        emit countsChanged();
    }
}

void MasterStoreModel::repaintCards() {
    // index(-1) of an empty list would be invalid, so nothing is emitted then.
    if (!m_lessons.isEmpty())
        emit dataChanged(index(0), index(int(m_lessons.size()) - 1));
}

std::optional<QString> MasterStoreModel::filterName() const {
    const auto& id = m_state->storeFilterTeacherId();
    if (!id)
        return std::nullopt;
    for (const Teacher& t : m_state->teachers().teachers())
        if (t.id == *id)
            return t.name;
    return std::nullopt;
}

QVariant MasterStoreModel::data(const QModelIndex& idx, int role) const {
    if (!idx.isValid() || idx.row() >= m_lessons.size())
        return {};
    const Lesson& lesson = m_lessons.at(idx.row());
    if (role == Qt::UserRole)
        return lesson.id;
    if (role != StoreCardRole && role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    StoreCard card;
    // Grey when the subject is unknown; a known subject's colour is forced opaque.
    card.color = QColor(0xCC, 0xCC, 0xCC);
    for (const SubjectModel& s : m_state->subjects().subjects())
        if (s.id == lesson.subjectId) {
            card.color = QColor(s.defaultColor);
            card.color.setAlpha(255);
            break;
        }
    // The classes in the provider's order, "?" when none is known.
    QStringList classes;
    for (const ClassModel& c : m_state->classes().classes())
        if (lesson.classIds.contains(c.id))
            classes << c.name;
    card.title = classes.isEmpty() ? QStringLiteral("?") : classes.join(QStringLiteral(","));
    // The same literal as MasterGridModel::kVacantName; it stays when the lesson has no teacher id
    // or the provider has no such teacher.
    card.subtitle = QStringLiteral("غير محدد");
    if (lesson.teacherId)
        for (const Teacher& t : m_state->teachers().teachers())
            if (t.id == *lesson.teacherId) {
                card.subtitle = t.name;
                break;
            }
    // Example: 4 weekly lessons with 4 placed gives 0, so the card is dimmed; over-placement goes
    // negative and is dimmed too.
    const int remaining = lesson.weeklyLessons - m_state->editor().placedCountForLesson(lesson.id);
    card.footer = QStringLiteral("باقي: ") + QString::number(remaining);
    card.dimmed = remaining < 1;
    // Both none count as equal: with nothing highlighted the vacant lessons' cards are framed.
    const auto& highlighted = m_state->highlightedTeacherId();
    // An empty teacher id is treated as no teacher, so it compares equal to an unset highlight.
    const std::optional<QString> teacher =
        lesson.teacherId && !lesson.teacherId->isEmpty() ? lesson.teacherId : std::nullopt;
    card.framed = teacher == highlighted;
    if (role == StoreCardRole)
        return QVariant::fromValue(card);
    // Display and accessible text: title and subtitle, each isolated so mixed scripts keep their
    // order, joined on a right-to-left line.
    return textdir::rightToLeftLine(textdir::isolated(card.title) + QStringLiteral(" - ") + textdir::isolated(card.subtitle));
}
