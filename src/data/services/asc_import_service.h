#pragma once

#include "data/asc/asc_timetable_models.h"
#include "data/models/school.h"
#include "data/services/lessons_repository.h"
#include "data/services/resources_repository.h"
#include "data/services/teachers_repository.h"
#include "data/services/timetable_repository.h"

struct Repositories;

#include <QCoroTask>

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class BackendClient;

// Which database row each export id became (or was linked to) during one visit of the import screen.
struct AscIdMaps {
    QHash<QString, QString> subjects;
    QHash<QString, QString> teachers;
    QHash<QString, QString> classes;
    QHash<QString, QString> classrooms;
    QHash<QString, QString> lessons;
};

// What became of an export's cards: the slots written, and why the others were left out.
struct AscCardImport {
    int written = 0;
    int withoutLesson = 0;   // the card's plan line was not imported
    int outsideDays = 0;     // no marked day among the school's work days
    int outsidePeriods = 0;  // a period the school's day does not have
    int repeated = 0;        // the same plan line, day and period as an earlier card of the file
    int alreadyPlaced = 0;   // that period of the plan line is already in the timetable
    int otherWeek = 0;       // a card of another week of an alternating-week timetable than its lesson's kept one
    int beyondWeekly = 0;    // the lesson already holds its weekly periods
    int refused = 0;         // the backend refused the slot

    int leftOut() const {
        return withoutLesson + outsideDays + outsidePeriods + repeated + alreadyPlaced + otherWeek + beyondWeekly +
               refused;
    }
};

// Why a plan line writes no lesson, in the order the import looks: none when it can be written.
enum class AscLessonGap {
    None,
    NoSubjectInFile,     // the line names no subject
    SubjectNotImported,  // its subject was not imported
    NoClassesInFile,     // the line names no class
    ClassesNotImported,  // none of its classes was imported
};

// Normalised name (or phone) → row id of the school's existing rows; the service adds what it inserts.
using AscLookupMap = QHash<QString, QString>;

// Writes the items of a parsed aSc export into the school, one item per call, remembering in the
// caller's AscIdMaps which export id became which row. The maps are shared with the caller so that an
// import still running when the screen goes away never writes into freed memory. It writes through the
// repositories of the items' features, made over the client it is given.
class AscImportService {
public:
    // Over the application's repositories (copies: each holds only the client).
    explicit AscImportService(const Repositories& repositories);

    QCoro::Task<std::optional<QString>> importSubject(AscSubject item, QString schoolId, std::shared_ptr<AscIdMaps> maps,
                                                      std::shared_ptr<AscLookupMap> byName);
    QCoro::Task<std::optional<QString>> importClass(AscClass item, QString schoolId, std::shared_ptr<AscIdMaps> maps,
                                                    std::shared_ptr<AscLookupMap> byName);
    QCoro::Task<std::optional<QString>> importClassroom(AscClassroom item, QString schoolId,
                                                        std::shared_ptr<AscIdMaps> maps,
                                                        std::shared_ptr<AscLookupMap> byName);
    // A teacher whose number is taken (in this school's map, or refused by the backend's unique number
    // index) is written without a number.
    QCoro::Task<std::optional<QString>> importTeacher(AscTeacher item, QString schoolId, std::shared_ptr<AscIdMaps> maps,
                                                      std::shared_ptr<AscLookupMap> byPhone);
    QCoro::Task<std::optional<QString>> importLesson(AscLesson item, QString schoolId, std::shared_ptr<AscIdMaps> maps,
                                                     School school);
    // Writes one slot per card into the active version, in requests of at most 400 rows; a refused
    // request is sent again row by row so that only the bad cards are left out. A card whose lesson
    // already holds that day and period in the version is not written again. A lesson gets no more
    // slots than its weekly periods: where the file has several weeks (alternating weeks place a
    // lesson's block once in each), only the cards of one week of the lesson are taken, the week that
    // holds most of them. Answers the slots written and, by reason, the cards left out.
    QCoro::Task<AscCardImport> importAllScheduleCards(QList<AscCard> cards, QString schoolId, std::shared_ptr<AscIdMaps> maps,
                                            School school);

    // The week whose cards each lesson keeps (its export id to the week, counted from 0): the week in
    // which most of its cards stand, the first of equals; lessons whose cards give one week or none are
    // left out. A card without a weeks mask stands in every week.
    static QHash<QString, int> keptWeekOfLessons(const QList<AscCard>& cards);
    // What keeps the plan line from being written with the rows imported so far (None: nothing).
    static AscLessonGap lessonGap(const AscLesson& item, const AscIdMaps& maps);
    // The first marked day among the first min(mask length, work days) characters; none otherwise.
    static std::optional<int> ascDaysToDayIndex(const QString& daysMask, const QStringList& workDays);
    // Trimmed, every run of white space inside made one blank.
    static QString _normName(const QString& text);
    static std::optional<QString> _phoneFromAscTeacher(const AscTeacher& teacher);
    // Blocks per week: weekly periods ÷ duration rounded half away from zero, at least 1.
    static int blocksPerWeek(double periodsPerWeek, int duration);

private:
    const ResourcesRepository m_resources;  // subjects, classes, classrooms
    const TeachersRepository m_teachers;
    const LessonsRepository m_lessons;
    const TimetableRepository m_timetable;  // the cards' slots
};
