#pragma once

#include "data/models/slot_row.h"
#include "utils/json.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// The teacher id of the row that holds vacant lessons (lessons without a teacher).
inline const QString kUnassignedTeacherId = QStringLiteral("__unassigned__");

// Vacant lessons of different classes may share a period, and a row holds one lesson per cell: they
// stand in as many vacant rows as the busiest period needs. Row n (from 1) is "__unassigned__" for 1,
// then "__unassigned__2", "__unassigned__3", …
QString vacantRowId(int n);
// The row's number (from 1) when the id is a vacant row's, else 0.
int vacantRowNumber(const QString& teacherId);
inline bool isVacantRowId(const QString& teacherId) { return vacantRowNumber(teacherId) > 0; }

// The lesson as slot entries embed it: the lesson row (with `id`, `subject` and `classes`) plus the
// fields the editor reads on every status check, taken from the decoded row. Never changed after it is
// made, so entries, copies and the history share one instance.
struct SlotLesson {
    Json map;  // the lesson row as stored or as Lesson::toJson builds it, with subject and classes
    QString id;
    std::optional<QString> teacherId;         // as stored: null for a vacant lesson
    std::optional<QString> partnerTeacherId;  // null or non-empty
    std::optional<QList<int>> partnerLessonIndices;  // read as readPartnerLessonIndices does
    QStringList classIdsStored;  // `class_ids` as text
    QList<SlotClassRef> classes;
    QSet<QString> classSet;  // ids of `classes`
    int duration = 1;
    QString subjectName;
    QString subjectColor;

    // The decoded lesson's fields; its row becomes `map` (the `classes` list taken when it holds one).
    static std::shared_ptr<const SlotLesson> fromRow(SlotRowLesson lesson);
    // A lesson map decoded by SlotRowLesson, then fromRow.
    static std::shared_ptr<const SlotLesson> fromMap(Json map) {
        return fromRow(SlotRowLesson::fromJson(std::move(map)));
    }
};
using SlotLessonPtr = std::shared_ptr<const SlotLesson>;

// A cell of one row: the slot key's three parts.
struct SlotKey {
    QString teacherId;
    int day = 0;
    int period = 0;

    QString toString() const;  // "t7_2_0"
    bool operator==(const SlotKey&) const = default;
};
size_t qHash(const SlotKey& key, size_t seed = 0) noexcept;

// One entry of the slot map: a loaded row, a placed period, or a partner view (display only).
struct SlotEntry {
    QString lessonId;
    QString teacherId;  // the row that holds it
    int dayIndex = 0;
    int periodIndex = 0;
    bool isPartnerView = false;
    // A stored row a load kept out of the grid (SlotMap::keptAside): it holds its classes and its
    // teacher's period all the same, but it is never moved; only removed.
    bool keptAside = false;
    SlotLessonPtr lesson;

    // Only on loaded entries and their partner views.
    bool loaded = false;
    Json id = nullptr;
    Json schoolId = nullptr;
    Json assignedRoomId = nullptr;
    Json scheduleVersion = nullptr;
    std::optional<Json> isLocked;  // none: a placed entry (saved unlocked)

    SlotKey key() const { return SlotKey{teacherId, dayIndex, periodIndex}; }
    bool isPrimary() const { return !isPartnerView; }
    // The slot lock as a truth value: only the boolean true, the text "true" or the integer 1.
    bool locked() const;
    // The entry as a map, keys in the order the entry kind has them.
    Json toJson() const;
};

// The insertion-ordered map from slot key to entry. Writing an existing key keeps its place; a key
// removed and written again goes to the end. Besides the key index it keeps, per cell (day, period),
// the keys of that cell in map order, so that class searches read one cell's entries only.
// Copies are plain value copies (the lesson maps are shared).
class SlotMap {
public:
    qsizetype size() const { return m_live; }
    bool isEmpty() const { return m_live == 0; }
    void clear();

    const SlotEntry* find(const SlotKey& key) const;
    const SlotEntry* find(const QString& teacherId, int day, int period) const {
        return find(SlotKey{teacherId, day, period});
    }
    bool contains(const SlotKey& key) const { return find(key) != nullptr; }
    // Writes the entry under its own key (teacherId, dayIndex, periodIndex).
    void insert(SlotEntry entry);
    bool remove(const SlotKey& key);
    // Removes every entry (partner views too) and kept-aside row of the lessons; answers how many stored
    // rows left: primary entries and kept-aside rows.
    int removeLessons(const QSet<QString>& lessonIds);
    // Removes one stored row of the lesson at the cell (day, period): a row kept aside there, the last one,
    // else its primary entry there with the partner views that stand for it. False when it holds none.
    bool removeOneRow(const QString& lessonId, int day, int period);

    // Every entry in map order.
    template <class F>
    void forEach(F&& f) const {
        for (const Item& item : m_items)
            if (item.alive)
                f(item.entry);
    }
    QList<const SlotEntry*> entries() const;
    QStringList keys() const;
    // The entries whose day and period are the given ones, in map order.
    QList<const SlotEntry*> entriesAt(int day, int period) const;

    // Rows of other lessons that a load found under a taken key (a teacher's second lesson in one
    // period): kept out of the grid, written back by the save so that nothing is lost.
    struct KeptAside {
        Json row;  // school_id, lesson_id, day_index, period_index, assigned_room_id, is_locked as stored
        SlotKey key;  // the row's teacher and cell
        QString lessonId;
        SlotLessonPtr lesson;
        SlotEntry entry;  // the row as an entry (keptAside set), for the searches and the views
    };
    QList<KeptAside> keptAside;
    // The kept-aside rows of a cell (day, period), in list order.
    QList<const SlotEntry*> keptAsideAt(int day, int period) const;
    // The kept-aside row under a key, or none.
    const SlotEntry* keptAsideAt(const SlotKey& key) const;

private:
    struct Item {
        SlotKey key;
        SlotEntry entry;
        bool alive = true;
    };
    static quint64 cellOf(int day, int period) {
        return (quint64(quint32(day)) << 32) | quint32(period);
    }
    void compact();

    std::vector<Item> m_items;
    QHash<SlotKey, qsizetype> m_index;
    QHash<quint64, QList<qsizetype>> m_byCell;  // positions in m_items, ascending
    qsizetype m_live = 0;
};
