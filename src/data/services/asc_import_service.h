#pragma once

#include "data/asc/asc_timetable_models.h"
#include "data/models/lesson.h"
#include "data/models/school.h"
#include "data/services/asc_import_repository.h"
#include "data/services/lessons_repository.h"
#include "data/services/resources_repository.h"
#include "data/services/teachers_repository.h"
#include "data/services/timetable_repository.h"

struct Repositories;

#include <QCoroTask>

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

class BackendClient;

// What an item's row says beside its mark, besides imported or not.
struct AscRowNote {
    enum class Kind {
        MergedInFile,  // one row with an earlier item of the file of the same name (`name`)
        LinkedByName,  // linked to the school's row of the same name (`name`)
        KeptApart,     // a class of the same name as another of the file, stored as a class of its own
        Renamed,       // named `name` in the file and `storedName` in the school; the stored name kept
        LineChanged,   // a plan line the file changed since (`changed`); the stored line kept
    };
    Kind kind = Kind::Renamed;
    QString name;
    QString storedName;
    QStringList changed;  // LineChanged: each change, as the row says it (numbers and words, no names)
};

// Which database row each export id became (or was linked to) during one visit of the import screen, and
// the names the file gives its items.
struct AscIdMaps {
    QHash<QString, QString> subjects;
    QHash<QString, QString> teachers;
    QHash<QString, QString> classes;
    QHash<QString, QString> classrooms;
    QHash<QString, QString> lessons;
    // "<kind>|<export id>" → the item's normalised name in the file read last (kinds: subject, class,
    // classroom, teacher), and for "lesson|<export id>" what the plan line links (lessonLinks).
    QHash<QString, QString> fileNames;
    // "<kind>|<export id>" (kinds as above, and lesson) → what its row says beside "تم": how it was linked
    // or kept apart by name at its import.
    QHash<QString, AscRowNote> notes;
    // The same keys → what the file changed since the item was imported, left as stored (noteChangesSince
    // makes it anew from the rows as they are read).
    QHash<QString, AscRowNote> changes;
    // The school's import secret (AscImportRepository::fetchImportSecret) and the school it is of: every
    // row id the import makes carries it. Read at the first import of a visit.
    QString secret;
    QString secretOf;
    // The plan lines of the files read (the first of an id, the latest file's), and how many files were read:
    // the service links what an earlier import of the file stored once per file read (linkedAt).
    QHash<QString, AscLesson> fileLessons;
    int filesRead = 0;
    QString linkedAt;
    // Notes the names of the export's items (the first of an id). Where the file's ids are positional
    // ("*1"), an id noted before under another name (a plan line: linking otherwise) is another item: its
    // entry above goes, so that a second file of the visit takes only the same items for imported. Other
    // ids are the export's own: a renamed item is the same item.
    void readFile(const AscTimetableData& file);
};

// The rows the school holds that the import compares with the file (lower-case ids): the names of its
// subjects, classes, classrooms and teachers, and the lessons of the active version.
struct AscStoredRows {
    QHash<QString, QString> names;
    QHash<QString, Lesson> lessons;
};

// A write the backend refused: which item (its place in the list; for cards the first card of the
// refused block, with the block's number of cards), and the failure's text as messages show it.
struct AscItemFailure {
    int index = 0;
    int count = 1;
    QString reason;
};

// A card left out of the timetable that the timetable tab names: where it stands in the file, and why.
struct AscCardLeftOut {
    enum class Why {
        Teacher,    // a stored row of another lesson (not one of the file's cards) holds its teacher there
        Class,      // ... one of its classes
        Room,       // ... its room, at its limit
        OverCount,  // its lesson holds its weekly periods elsewhere in the timetable
        Moved,      // the file moved it: its lesson holds its weekly periods where an earlier import put them
    };
    int index = 0;  // in the file's list of cards
    int day = 0;
    int period = 0;
    Why why = Why::OverCount;
    QString heldBy;  // the lesson row holding the cell (Teacher, Class, Room)
};

// What became of an export's cards: the slots written, why the others were left out, and what the backend
// refused. A lesson's consecutive cards on one day (as many as its periods per block) make one block,
// written or left out whole.
struct AscCardImport {
    int written = 0;         // stored by this import (also those a send whose answer was lost stored)
    int importedBefore = 0;  // stored by an earlier import of the same export (its slot's row is there)
    int withoutLesson = 0;   // the card's plan line was not imported
    int outsideDays = 0;     // no marked day among the school's work days
    int outsidePeriods = 0;  // in a block with a period the school's day does not have
    int repeated = 0;        // the same plan line, day and period as an earlier card of the file
    int alreadyPlaced = 0;   // that period of the plan line is already in the timetable
    int otherWeek = 0;       // a card of another week of an alternating-week timetable than its lesson's kept one
    int beyondWeekly = 0;    // in a block that would take the lesson past its weekly periods (placed elsewhere)
    int moved = 0;           // moved in the file, its lesson kept where an earlier import stored it
    int cellTaken = 0;       // in a block whose teacher, class or room a stored row of another lesson holds
    // Each card counted in the three above, in file order, and the lessons holding their cells (by row id,
    // as far as they could be read).
    QList<AscCardLeftOut> named;
    QHash<QString, Lesson> holders;
    // Cards of blocks the backend refused for what they hold (named in `failures`); not left out by the
    // import's rules.
    int refused = 0;
    QList<AscItemFailure> failures;
    // The failure that ended the import before every block was stored (the server busy or out of reach),
    // and the cards not stored: the same import again sends them. A request that got no answer is looked
    // up before it is counted here: rows it stored count as written.
    std::optional<QString> stoppedBy;
    int notSent = 0;
    // Cards sent whose answer was lost and whose slots could not be read after it: stored or not, nobody
    // knows until the import is pressed again (never counted as not sent).
    int unknown = 0;
    // Export ids of the lessons a block of which was left out for the day's number of periods, in file order.
    QStringList incompleteLessons;

    int leftOut() const {
        return withoutLesson + outsideDays + outsidePeriods + repeated + alreadyPlaced + otherWeek + beyondWeekly +
               moved + cellTaken;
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
// caller's AscIdMaps which export id became which row.
//
// Each row is written under an id made from the school's import secret and the item's export id (rowIdOf,
// lessonRowId, slotRowId; the name too where the file's ids are positional): the same item of the same
// export always comes to the same row of the school, whatever the visit and whatever it is named now, and a
// send repeated (by the transport after a lost answer, by an import pressed again, on a later visit) is
// refused on that key and taken as the row stored once the id is read back among the school's own rows.
// Another account cannot make these ids (it has not the secret), so it can neither block the school's
// import nor learn from a refusal what the school holds. Rows made elsewhere (by hand, another export)
// have other ids and are never taken for the export's items. The maps are shared with the caller so that an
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
    // None when the line misses its subject or classes (lessonGap); a refused write throws.
    QCoro::Task<std::optional<QString>> importLesson(AscLesson item, QString schoolId, std::shared_ptr<AscIdMaps> maps,
                                                     School school);
    // Writes one slot per card into the active version (the slot's id made by slotRowId), a lesson's block (its consecutive cards on one
    // day, as many as its periods per block) whole or not at all: a block with a period the school's day
    // does not have is left out whole and its lesson named. Requests hold whole blocks, at most 400 rows,
    // each moving the version's revision as it stores them; a request refused for what it holds is sent
    // again block by block so that only the refused blocks stay out, and a failure that is not about the
    // rows (the server busy or out of reach) ends the import, the rest counted as not sent. A card whose
    // lesson already holds that day and period in the version is not written again, nor one whose slot is
    // stored already (importedBefore). A lesson gets no more
    // slots than its weekly periods: where the file has several weeks (alternating weeks place a lesson's
    // block once in each), only the cards of one week of the lesson are taken, the week that holds most of
    // them. Answers the slots written and, by reason, the cards left out or refused.
    QCoro::Task<AscCardImport> importAllScheduleCards(QList<AscCard> cards, QString schoolId, std::shared_ptr<AscIdMaps> maps,
                                            School school);

    // Reads the school's import secret into `maps` unless it holds it already. Throws.
    QCoro::Task<> ensureSecret(QString schoolId, std::shared_ptr<AscIdMaps> maps);
    // Records in `maps` the items of the file read last (AscIdMaps::readFile) whose rows the school holds
    // from an earlier import of the same export, under the ids their import makes now or made before the
    // school had a secret (with the name the file gives, or, for the export's own ids, the name the stored
    // row has: a renamed item is the same item); with a version, also its plan lines of that version.
    // Every import of an item links first, once per file read, so that whoever calls takes the rows stored
    // before for imported. Answers how many it linked. Throws.
    QCoro::Task<int> linkEarlierImport(QString schoolId, std::shared_ptr<AscIdMaps> maps,
                                       std::optional<int> version);
    // The plan lines of the version that an import of an export made (under an id from the school's
    // secret or from before it) and the file read last has not (so they stay as stored), with the periods
    // the timetable holds of each: lesson row id → periods. Throws.
    QCoro::Task<QHash<QString, int>> earlierLinesNotInFile(QString schoolId, std::shared_ptr<AscIdMaps> maps,
                                                           int version);

    // Whether the file's ids are positional ("*1", "*2": the place in the file, not the item's own id).
    static bool positionalId(const QString& exportId);
    // The id of the row an item of an export is stored under in the school: made from the school's secret,
    // the school, the item's kind ("subject", "class", "classroom", "teacher") and its export id, and its
    // normalised name only where the id is positional; nothing else of the file (a file saved again from
    // aSc has other colours and numbers).
    static QString rowIdOf(const QString& secret, const QString& schoolId, const QString& kind,
                           const QString& exportId, const QString& name);
    // What a plan line links, as the file names it: its subject, classes and teachers, each id with the
    // name noted in `maps.fileNames`, in the file's order.
    static QString lessonLinks(const AscLesson& item, const AscIdMaps& maps);
    // The same for a plan line of a schedule version: its export id, and what it links only where the id
    // is positional.
    static QString lessonRowId(const QString& secret, const QString& schoolId, const AscLesson& item,
                               const AscIdMaps& maps, int version);
    // The slot of a card: its plan line's export id, day and period in the version, whatever the line's row
    // and names are now: a card imported before is never placed again.
    static QString slotRowId(const QString& secret, const QString& schoolId, int version,
                             const QString& lessonExportId, int day, int period);
    // The ids an import made before the school had a secret (from the school, kind, export id and name),
    // so that what it stored is still taken as imported.
    static QString legacyRowIdOf(const QString& schoolId, const QString& kind, const QString& exportId,
                                 const QString& name);
    static QString legacyLessonRowId(const QString& schoolId, const AscLesson& item, const AscIdMaps& maps, int version);
    // The same from what the line linked then (lessonLinks' form).
    static QString legacyLessonRowIdFromLinks(const QString& schoolId, const QString& exportId, const QString& links,
                                              int version);
    static QString legacySlotRowId(const QString& lessonRowId, int day, int period);
    // Notes in `maps.notes` what the file changed since its items and plan lines were imported (their
    // rows as `stored` holds them, left as they are): a name, a line's weekly periods, periods per block,
    // classes or teachers. Merge notes made at import stay.
    static void noteChangesSince(const AscTimetableData& file, AscIdMaps& maps, const AscStoredRows& stored,
                                 const std::optional<School>& school);
    // The plan line the file gives, as the import writes it (no id): none when it misses its subject or
    // classes.
    static std::optional<Lesson> lessonFromFile(const AscLesson& item, const AscIdMaps& maps, const School& school);

    // The week whose cards each lesson keeps (its export id to the week, counted from 0): the week in
    // which most of its cards stand, the first of equals; lessons whose cards give one week or none are
    // left out. A card without a weeks mask stands in every week.
    static QHash<QString, int> keptWeekOfLessons(const QList<AscCard>& cards);
    // Whether a failed write was refused for what the item holds (a rule or reference of the database),
    // so that the other items may still be written; false for failures that concern every write alike:
    // no answer, the server busy or failing, the session refused.
    static bool refusedForTheItem(const std::exception& error);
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
    // linkEarlierImport once per file read, school and version.
    QCoro::Task<> ensureLinked(QString schoolId, std::shared_ptr<AscIdMaps> maps, std::optional<int> version);

    const ResourcesRepository m_resources;  // subjects, classes, classrooms
    const TeachersRepository m_teachers;
    const LessonsRepository m_lessons;
    const TimetableRepository m_timetable;  // the cards' slots
    const AscImportRepository m_import;     // the secret, and the reads of ids refused on their key
};

// An insert refused on the key of an id the import made, that is not one of the school's own rows: never
// taken as stored (a clear refusal of that item; the others go on).
class AscIdTakenError : public std::runtime_error {
public:
    AscIdTakenError() : std::runtime_error("تعذّر الحفظ: معرّف هذا العنصر مستخدم لسجل ليس من سجلات مدرستك") {}
};
