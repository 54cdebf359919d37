#pragma once

#include "data/models/classroom_model.h"
#include "data/models/lesson.h"
#include "data/models/teacher.h"
#include "logic/engine/engine_ids.h"
#include "logic/engine/occupancy_index.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

// A lesson as the engine's tests read it: its ids normalised and interned once, so that every test
// on a position is a few array lookups.
struct EngineLesson {
    Lesson lesson;
    int key = -1;           // the lesson's id as stored, interned
    QString teacherId;      // normalised; "" for a lesson without a teacher
    int teacher = -1;       // interned teacherId; -1 when it is ""
    int teacherRecord = -1;  // the teacher in the run's teachers by id, -1 when absent
    // The partner teacher the engine keeps busy with every period of the lesson (see
    // enginePartnerId); -1 for none.
    int partner = -1;
    int partnerRecord = -1;  // the partner in the run's teachers by id, -1 when absent
    QStringList classIds;   // normalised, empty ones dropped; shared by the slots of a block
    EngineKeys classes;     // interned classIds, same order
    std::optional<QString> roomId;  // specificRoomId normalised, none when empty
    int room = -1;
    QString subjectKey;
    int subject = -1;           // interned subjectKey
    EngineKeys subjectClasses;  // subject-class key of each entry of classes

    const QString& id() const { return lesson.id; }
    int duration() const { return lesson.duration; }
    int weeklyLessons() const { return lesson.weeklyLessons; }
};

// The partner teacher (normalised) whom the engine keeps busy in every period of the lesson; ""
// for none. Which blocks the partner teaches depends on their order in the week, which changes
// while the engine moves blocks, so a partner of some blocks is kept free in all of them: never a
// clash whatever the final order. An empty list of blocks means no partner; a partner who is the
// lesson's own teacher adds nothing.
QString enginePartnerId(const Lesson& lesson);

// The day name of a day index: the run's name, else the fixed week for 0 … 6, else Sunday.
QString engineDayName(const QStringList& dayNames, int day);

// The lessons (keys, -1 where free) holding the lesson's teacher, its partner and then each of its
// classes at the cell, as the index's grids name them.
QVarLengthArray<int, 8> holdersOf(const Idx& index, const EngineLesson& lesson, int day, int period);

// The lookup maps of one run (teachers, classrooms and lessons by id, teachers' main subjects), the
// id tables its indexes share, and the run's lessons prepared for the tests. Built once per run and
// shared by its attempts; the fill operations build their own.
class EngineContext {
public:
    EngineContext(const QList<Lesson>& lessons, const QList<Teacher>& teachers,
                  const QList<ClassroomModel>& classrooms, int days, int periods, const QList<int>& breaks,
                  const QStringList& dayNames);

    int days() const { return m_days; }
    int periods() const { return m_periods; }
    const QList<int>& breaks() const { return m_breaks; }
    EngineIds& ids() { return *m_ids; }
    const std::shared_ptr<EngineIds>& sharedIds() const { return m_ids; }

    // A new empty occupancy index of the run's size that shares the run's id tables.
    Idx newIndex() const { return Idx(m_days, m_periods, m_ids); }

    // The run's lessons in input order.
    const std::vector<EngineLesson>& lessons() const { return m_lessons; }
    // Lessons by id as stored; a later lesson with the same id replaces an earlier one.
    const EngineLesson* lessonById(const QString& id) const;
    const EngineLesson* lessonByKey(int lessonKey) const;
    // Any lesson (also one outside the run's list) prepared against the run's maps.
    EngineLesson prepare(const Lesson& lesson);

    // Normalised teacher id to main subject id, for teachers that have a non-empty one.
    const QHash<QString, QString>& teacherMainSubject() const { return m_teacherMainSubject; }
    // Normalised teacher id to the teacher; normalised classroom id to the classroom.
    const Teacher* teacherById(const QString& normalizedId) const;
    const ClassroomModel* classroomById(const QString& normalizedId) const;
    const std::vector<Teacher>& teacherRecords() const { return m_teachers; }
    const std::vector<ClassroomModel>& classroomRecords() const { return m_classrooms; }

    // The teacher record of an interned teacher id looked up exactly; -1 when it is not a key.
    int teacherRecordOfKey(int teacherKey) const;
    const Teacher& teacherRecord(int record) const { return m_teachers[record]; }
    // Teacher::isAvailable for the day's run name; precomputed for the run's grid.
    bool teacherAvailable(int record, int day, int period) const;
    // The room limit of an interned room id looked up by its normalised form; noRoom when the id
    // is not a classroom of the run.
    static constexpr int noRoom = std::numeric_limits<int>::min();
    int roomLimitOfKey(int roomKey) const;
    // The interned normalised form of an interned class id.
    int normalizedClassKey(int classKey) const
    {
        if (classKey >= 0 && classKey < static_cast<int>(m_normalizedClassOfKey.size()))
            return m_normalizedClassOfKey[classKey];
        return extendNormalizedClassKeys(classKey);
    }

    int internSubjectKey(const QString& subjectKey) { return m_ids->subjects.intern(subjectKey); }

private:
    int extendNormalizedClassKeys(int classKey) const;

    int m_days;
    int m_periods;
    QList<int> m_breaks;
    QStringList m_dayNames;
    std::shared_ptr<EngineIds> m_ids;
    std::vector<Teacher> m_teachers;
    QHash<QString, int> m_teacherByNormId;
    std::vector<ClassroomModel> m_classrooms;
    QHash<QString, int> m_classroomByNormId;
    QHash<QString, QString> m_teacherMainSubject;
    std::vector<EngineLesson> m_lessons;
    std::vector<int> m_lessonByKey;
    std::vector<quint8> m_available;  // record × day × period
    // Filled lazily: ids interned after the context was built (slots added from outside) get theirs
    // on first use.
    mutable std::vector<int> m_teacherRecordOfKey;
    mutable std::vector<int> m_roomLimitOfKey;
    mutable std::vector<int> m_normalizedClassOfKey;
};
