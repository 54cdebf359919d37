#include "logic/timetable/slot_map.h"

#include <QHashFunctions>

QString vacantRowId(int n) {
    return n <= 1 ? kUnassignedTeacherId : kUnassignedTeacherId + QString::number(n);
}

int vacantRowNumber(const QString& teacherId) {
    if (!teacherId.startsWith(kUnassignedTeacherId))
        return 0;
    const QStringView rest = QStringView(teacherId).mid(kUnassignedTeacherId.size());
    if (rest.isEmpty())
        return 1;
    if (rest.front() == QLatin1Char('0'))
        return 0;
    for (const QChar c : rest)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    bool ok = false;
    const int n = rest.toInt(&ok);
    return ok && n >= 2 ? n : 0;
}

std::shared_ptr<const SlotLesson> SlotLesson::fromRow(SlotRowLesson lesson) {
    auto l = std::make_shared<SlotLesson>();
    l->id = std::move(lesson.id);
    l->teacherId = std::move(lesson.teacherId);
    l->partnerTeacherId = std::move(lesson.partnerTeacherId);
    l->partnerLessonIndices = std::move(lesson.partnerLessonIndices);
    l->classIdsStored = std::move(lesson.classIds);
    if (lesson.classes)
        for (SlotClassRef& ref : *lesson.classes) {
            l->classSet.insert(ref.id);
            l->classes.append(std::move(ref));
        }
    l->duration = lesson.duration;
    l->subjectName = std::move(lesson.subjectName);
    l->subjectColor = std::move(lesson.subjectColor);
    l->map = std::move(lesson.row);
    return l;
}

QString SlotKey::toString() const {
    return teacherId + QLatin1Char('_') + QString::number(day) + QLatin1Char('_') + QString::number(period);
}

size_t qHash(const SlotKey& key, size_t seed) noexcept {
    return qHashMulti(seed, key.teacherId, key.day, key.period);
}

bool SlotEntry::locked() const {
    if (!isLocked)
        return false;
    const Json& v = *isLocked;
    return (v.is_boolean() && v.get<bool>()) || (v.is_string() && v.get<std::string>() == "true") ||
           (json::isInteger(v) && json::intOf(v) == 1);
}

Json SlotEntry::toJson() const {
    Json out = Json::object();
    if (loaded) {
        out["id"] = id;
        out["school_id"] = schoolId;
        out["lesson_id"] = lessonId.toStdString();
        out["day_index"] = dayIndex;
        out["period_index"] = periodIndex;
        out["assigned_room_id"] = assignedRoomId;
        out["schedule_version"] = scheduleVersion;
        out["is_locked"] = isLocked.value_or(Json(nullptr));
        out["teacher_id"] = teacherId.toStdString();
        if (isPartnerView)
            out["is_partner_view"] = true;
    } else {
        out["lesson_id"] = lessonId.toStdString();
        out["teacher_id"] = teacherId.toStdString();
        out["day_index"] = dayIndex;
        out["period_index"] = periodIndex;
        if (isPartnerView)
            out["is_partner_view"] = true;
    }
    out["lesson"] = lesson ? lesson->map : Json(nullptr);
    return out;
}

void SlotMap::clear() {
    m_items.clear();
    m_index.clear();
    m_byCell.clear();
    m_live = 0;
    keptAside.clear();
}

int SlotMap::removeLessons(const QSet<QString>& lessonIds) {
    if (lessonIds.isEmpty())
        return 0;
    int rows = 0;
    QList<SlotKey> keys;
    forEach([&](const SlotEntry& e) {
        if (lessonIds.contains(e.lessonId)) {
            keys.append(e.key());
            rows += e.isPartnerView ? 0 : 1;
        }
    });
    for (const SlotKey& key : keys)
        remove(key);
    rows += int(keptAside.removeIf([&](const KeptAside& a) { return lessonIds.contains(a.lessonId); }));
    return rows;
}

bool SlotMap::removeOneRow(const QString& lessonId, int day, int period) {
    for (qsizetype i = keptAside.size() - 1; i >= 0; --i) {
        const KeptAside& a = keptAside.at(i);
        if (a.lessonId == lessonId && a.key.day == day && a.key.period == period) {
            keptAside.removeAt(i);
            return true;
        }
    }
    QList<SlotKey> keys;
    bool primary = false;
    for (const SlotEntry* e : entriesAt(day, period)) {
        if (e->lessonId != lessonId || (e->isPrimary() && primary))
            continue;
        primary = primary || e->isPrimary();
        keys.append(e->key());
    }
    if (!primary)
        return false;
    for (const SlotKey& key : keys)
        remove(key);
    return true;
}

const SlotEntry* SlotMap::find(const SlotKey& key) const {
    const auto it = m_index.constFind(key);
    return it == m_index.cend() ? nullptr : &m_items[size_t(*it)].entry;
}

void SlotMap::insert(SlotEntry entry) {
    SlotKey key = entry.key();
    const auto it = m_index.constFind(key);
    if (it != m_index.cend()) {
        // Same key, same cell: the place in the order and in the cell list stay.
        m_items[size_t(*it)].entry = std::move(entry);
        return;
    }
    const qsizetype pos = qsizetype(m_items.size());
    m_byCell[cellOf(key.day, key.period)].append(pos);
    m_index.insert(key, pos);
    m_items.push_back(Item{std::move(key), std::move(entry), true});
    ++m_live;
}

bool SlotMap::remove(const SlotKey& key) {
    const auto it = m_index.find(key);
    if (it == m_index.end())
        return false;
    const qsizetype pos = *it;
    m_index.erase(it);
    Item& item = m_items[size_t(pos)];
    item.alive = false;
    const quint64 cell = cellOf(key.day, key.period);
    auto cellIt = m_byCell.find(cell);
    if (cellIt != m_byCell.end()) {
        cellIt->removeOne(pos);
        if (cellIt->isEmpty())
            m_byCell.erase(cellIt);
    }
    --m_live;
    if (m_items.size() > 64 && qsizetype(m_items.size()) > 2 * m_live)
        compact();
    return true;
}

void SlotMap::compact() {
    std::vector<Item> items;
    items.reserve(size_t(m_live));
    for (Item& item : m_items)
        if (item.alive)
            items.push_back(std::move(item));
    m_items = std::move(items);
    m_index.clear();
    m_byCell.clear();
    for (qsizetype i = 0; i < qsizetype(m_items.size()); ++i) {
        const SlotKey& key = m_items[size_t(i)].key;
        m_index.insert(key, i);
        m_byCell[cellOf(key.day, key.period)].append(i);
    }
}

QList<const SlotEntry*> SlotMap::entries() const {
    QList<const SlotEntry*> out;
    out.reserve(m_live);
    forEach([&](const SlotEntry& e) { out.append(&e); });
    return out;
}

QStringList SlotMap::keys() const {
    QStringList out;
    out.reserve(m_live);
    for (const Item& item : m_items)
        if (item.alive)
            out.append(item.key.toString());
    return out;
}

QList<const SlotEntry*> SlotMap::entriesAt(int day, int period) const {
    QList<const SlotEntry*> out;
    const auto it = m_byCell.constFind(cellOf(day, period));
    if (it == m_byCell.cend())
        return out;
    out.reserve(it->size());
    for (qsizetype pos : *it)
        out.append(&m_items[size_t(pos)].entry);
    return out;
}

QList<const SlotEntry*> SlotMap::keptAsideAt(int day, int period) const {
    QList<const SlotEntry*> out;
    for (const KeptAside& a : keptAside)
        if (a.key.day == day && a.key.period == period)
            out.append(&a.entry);
    return out;
}

const SlotEntry* SlotMap::keptAsideAt(const SlotKey& key) const {
    for (const KeptAside& a : keptAside)
        if (a.key == key)
            return &a.entry;
    return nullptr;
}
