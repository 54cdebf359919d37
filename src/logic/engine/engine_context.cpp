/*
 * Builds the lookup state that the engine's placement tests read for one run: teachers and
 * classrooms deduplicated by normalised id, a teacher availability grid, and each input lesson
 * prepared with its ids interned into tables shared with the occupancy indexes. The constructor
 * fills the records, main subjects and availability before it prepares any lesson, because prepare
 * reads the teacher map and the main subjects. Lookups by interned key fill small mutable caches
 * on first use, so keys interned after construction still resolve. The free helpers give the day
 * name, the partner rule and a cell's holders, which the same tests use.
 */
#include "logic/engine/engine_context.h"

#include "logic/engine/timetable_solver.h"
#include "utils/schedule_entity_ids.h"

QString engineDayName(const QStringList& dayNames, int day)
{
    // The run's names come first; a day beyond them but within 0 … 6 takes the fixed week's name,
    // and any other day, negative ones included, falls back to the first entry of arabicWeekDays.
    if (day >= 0 && day < dayNames.size())
        return dayNames.at(day);
    if (day >= 0 && day <= 6)
        return arabicWeekDays().at(day);
    return arabicWeekDays().at(0);
}

QVarLengthArray<int, 8> holdersOf(const Idx& index, const EngineLesson& lesson, int day, int period)
{
    QVarLengthArray<int, 8> holders;
    // The order is teacher, partner, then the classes in the lesson's order; a missing teacher or
    // partner shortens the list instead of leaving a gap, so the class entries move forward.
    if (lesson.teacher >= 0)
        holders.append(index.teacherCell(lesson.teacher, day, period));
    if (lesson.partner >= 0)
        holders.append(index.teacherCell(lesson.partner, day, period));
    for (int c : lesson.classes)
        holders.append(index.classCell(c, day, period));
    return holders;
}

QString enginePartnerId(const Lesson& lesson)
{
    const QString partner = normalizeScheduleEntityId(lesson.partnerTeacherId);
    // A partner list that is present but empty cancels the partner, while an absent list leaves
    // the partner in force for every block.
    if (partner.isEmpty() || (lesson.partnerLessonIndices && lesson.partnerLessonIndices->isEmpty()))
        return {};
    if (partner == normalizeScheduleEntityId(lesson.teacherId))
        return {};
    return partner;
}

EngineContext::EngineContext(const QList<Lesson>& lessons, const QList<Teacher>& teachers,
                             const QList<ClassroomModel>& classrooms, int days, int periods,
                             const QList<int>& breaks, const QStringList& dayNames)
    : m_days(std::max(0, days)),
      m_periods(std::max(0, periods)),
      m_breaks(breaks),
      m_dayNames(dayNames),
      m_ids(std::make_shared<EngineIds>())
{
    for (const Teacher& t : teachers) {
        const QString id = normalizeScheduleEntityId(t.id);
        // A teacher whose id normalises to empty is dropped completely: it gets no record, no
        // interned key and no main subject.
        if (id.isEmpty())
            continue;
        // A later duplicate with an empty subject leaves the earlier teacher's main subject in
        // place.
        if (t.subjectsId && !t.subjectsId->isEmpty())
            m_teacherMainSubject.insert(id, *t.subjectsId);
        const auto it = m_teacherByNormId.constFind(id);
        if (it != m_teacherByNormId.cend()) {
            m_teachers[*it] = t;  // a later teacher with the same id replaces the earlier one
        } else {
            // A new id gets the next record index; a duplicate keeps the position of the first
            // teacher with that id.
            m_teacherByNormId.insert(id, static_cast<int>(m_teachers.size()));
            m_teachers.push_back(t);
        }
        m_ids->teachers.intern(id);
    }
    for (const ClassroomModel& c : classrooms) {
        const QString id = normalizeScheduleEntityId(c.id);
        if (id.isEmpty())
            continue;
        const auto it = m_classroomByNormId.constFind(id);
        if (it != m_classroomByNormId.cend()) {
            m_classrooms[*it] = c;
        } else {
            m_classroomByNormId.insert(id, static_cast<int>(m_classrooms.size()));
            m_classrooms.push_back(c);
        }
    }

    // Availability only changes with the day names, so it is read once per teacher and cell.
    const size_t cells = static_cast<size_t>(m_days) * m_periods;
    // Every cell starts as available, and only teachers with unavailable slots are read. A cell
    // sits at record × cells + day × periods + period: with 5 days and 7 periods, record 2 at day
    // 1, period 3 is 2 × 35 + 7 + 3 = 80.
    m_available.assign(m_teachers.size() * cells, 1);
    for (size_t r = 0; r < m_teachers.size(); ++r) {
        const Teacher& t = m_teachers[r];
        if (t.unavailableSlots.isEmpty())
            continue;
        for (int d = 0; d < m_days; ++d) {
            const QString name = engineDayName(m_dayNames, d);
            for (int p = 0; p < m_periods; ++p)
                m_available[r * cells + d * m_periods + p] = t.isAvailable(name, p) ? 1 : 0;
        }
    }

    m_lessons.reserve(lessons.size());
    for (const Lesson& l : lessons) {
        m_lessons.push_back(prepare(l));
        const int key = m_lessons.back().key;
        // Keys grow in interning order, so the table is resized to cover the new key, with -1 for
        // keys that have no lesson. A repeated id points to its last lesson, while m_lessons keeps
        // both.
        if (key >= static_cast<int>(m_lessonByKey.size()))
            m_lessonByKey.resize(key + 1, -1);
        m_lessonByKey[key] = static_cast<int>(m_lessons.size() - 1);
    }
}

EngineLesson EngineContext::prepare(const Lesson& lesson)
{
    EngineLesson e;
    e.lesson = lesson;
    // The lesson id is interned as stored, not normalised, so ids that differ only in spelling get
    // different keys.
    e.key = m_ids->lessons.intern(lesson.id);
    e.teacherId = normalizeScheduleEntityId(lesson.teacherId);
    if (!e.teacherId.isEmpty()) {
        e.teacher = m_ids->teachers.intern(e.teacherId);
        // The record stays -1 when the teacher is not in the run's list, but the id is still
        // interned.
        e.teacherRecord = m_teacherByNormId.value(e.teacherId, -1);
    }
    if (const QString partner = enginePartnerId(lesson); !partner.isEmpty()) {
        e.partner = m_ids->teachers.intern(partner);
        e.partnerRecord = m_teacherByNormId.value(partner, -1);
    }
    // This is written even when the partner is -1, so preparing a lesson clears any partner that
    // an earlier lesson with the same key set in the shared tables.
    m_ids->setLessonPartner(e.key, e.partner);
    for (const QString& c : lesson.classIds) {
        const QString n = normalizeScheduleEntityId(c);
        if (n.isEmpty())
            continue;
        e.classIds.append(n);
        e.classes.append(m_ids->classes.intern(n));
    }
    if (lesson.specificRoomId) {
        const QString room = normalizeScheduleEntityId(*lesson.specificRoomId);
        if (!room.isEmpty()) {
            e.roomId = room;
            e.room = m_ids->rooms.intern(room);
        }
    }
    // The subject key depends on the teachers' main subjects, which the constructor filled before
    // preparing any lesson.
    e.subjectKey = TimetableSolver::_schedSubjectKey(lesson, m_teacherMainSubject);
    e.subject = m_ids->subjects.intern(e.subjectKey);
    for (int c : e.classes)
        e.subjectClasses.append(m_ids->subjectClassKey(e.subject, c));
    return e;
}

const EngineLesson* EngineContext::lessonById(const QString& id) const
{
    return lessonByKey(m_ids->lessons.find(id));
}

const EngineLesson* EngineContext::lessonByKey(int lessonKey) const
{
    if (lessonKey < 0 || lessonKey >= static_cast<int>(m_lessonByKey.size()) || m_lessonByKey[lessonKey] < 0)
        return nullptr;
    return &m_lessons[m_lessonByKey[lessonKey]];
}

const Teacher* EngineContext::teacherById(const QString& normalizedId) const
{
    const auto it = m_teacherByNormId.constFind(normalizedId);
    return it == m_teacherByNormId.cend() ? nullptr : &m_teachers[*it];
}

const ClassroomModel* EngineContext::classroomById(const QString& normalizedId) const
{
    const auto it = m_classroomByNormId.constFind(normalizedId);
    return it == m_classroomByNormId.cend() ? nullptr : &m_classrooms[*it];
}

int EngineContext::teacherRecordOfKey(int teacherKey) const
{
    if (teacherKey < 0)
        return -1;
    // Fills the cache for every key up to the requested one and looks each key's text up exactly,
    // so a teacher key interned in unnormalised form finds no record.
    while (static_cast<int>(m_teacherRecordOfKey.size()) <= teacherKey) {
        const int k = static_cast<int>(m_teacherRecordOfKey.size());
        m_teacherRecordOfKey.push_back(m_teacherByNormId.value(m_ids->teachers.text(k), -1));
    }
    return m_teacherRecordOfKey[teacherKey];
}

bool EngineContext::teacherAvailable(int record, int day, int period) const
{
    if (day >= 0 && day < m_days && period >= 0 && period < m_periods) {
        const size_t cells = static_cast<size_t>(m_days) * m_periods;
        return m_available[record * cells + day * m_periods + period] != 0;
    }
    // Cells outside the grid are not precomputed, so the teacher is asked directly under the
    // resolved day name.
    return m_teachers[record].isAvailable(engineDayName(m_dayNames, day), period);
}

int EngineContext::roomLimitOfKey(int roomKey) const
{
    if (roomKey < 0)
        return noRoom;
    while (static_cast<int>(m_roomLimitOfKey.size()) <= roomKey) {
        const int k = static_cast<int>(m_roomLimitOfKey.size());
        // Unlike teacher keys, room texts are normalised before the lookup, so a room key interned
        // unnormalised still finds its classroom.
        const ClassroomModel* room = classroomById(normalizeScheduleEntityId(m_ids->rooms.text(k)));
        m_roomLimitOfKey.push_back(room ? room->maxConcurrentLessons : noRoom);
    }
    return m_roomLimitOfKey[roomKey];
}

int EngineContext::extendNormalizedClassKeys(int classKey) const
{
    while (static_cast<int>(m_normalizedClassOfKey.size()) <= classKey) {
        const int k = static_cast<int>(m_normalizedClassOfKey.size());
        // Interning the normalised text may add a new class key; that key lies beyond the cached
        // range and is resolved by its own later call.
        m_normalizedClassOfKey.push_back(m_ids->classes.intern(normalizeScheduleEntityId(m_ids->classes.text(k))));
    }
    return m_normalizedClassOfKey[classKey];
}
