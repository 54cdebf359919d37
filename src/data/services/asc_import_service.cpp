#include "data/services/asc_import_service.h"

#include "data/services/repositories.h"

#include "data/models/lesson.h"
#include "data/models/name_length.h"
#include "data/models/teacher.h"
#include "platform/backend_error.h"
#include "utils/schedule_entity_ids.h"
#include "utils/teacher_pin_hash.h"
#include "utils/week_days.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QUuid>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// The key of one placed period of a lesson.
QString cellKey(const QString& lessonId, int day, int period) {
    return normalizeLessonIdForSchedule(lessonId) + QLatin1Char('|') + QString::number(day) + QLatin1Char('|') +
           QString::number(period);
}

// Whether a card stands in the week (from 0): a card without a mask stands in every week.
bool standsInWeek(const AscCard& card, int week) {
    return card.weeksMask.isEmpty() || (week < card.weeksMask.size() && card.weeksMask.at(week) == QLatin1Char('1'));
}

// Whether an insert under an id made here was refused for that id: the row is stored already, from an
// earlier send of the same insert whose answer was lost on the way, or from an earlier import of the same
// export.
bool storedBefore(const std::exception& error) {
    const auto* refusal = dynamic_cast<const BackendError*>(&error);
    return refusal && refusal->code() == QLatin1String("23505") && refusal->message().contains(QLatin1String("_pkey"));
}

}  // namespace

void AscIdMaps::readFile(const AscTimetableData& file) {
    // Under a positional id, another name (or a plan line linking otherwise) is another item: what the id
    // was imported as is not taken for it. The export's own ids stay the same item whatever the name.
    const auto note = [&](const QString& kind, const auto& items, QHash<QString, QString>& imported) {
        QSet<QString> seen;
        for (const auto& item : items) {
            if (seen.contains(item.id))
                continue;
            seen.insert(item.id);
            const QString key = kind + QLatin1Char('|') + item.id;
            const QString name = AscImportService::_normName(item.name);
            if (const auto before = fileNames.constFind(key);
                before != fileNames.cend() && *before != name && AscImportService::positionalId(item.id)) {
                imported.remove(item.id);
                notes.remove(key);
            }
            fileNames.insert(key, name);
        }
    };
    note(QStringLiteral("subject"), file.subjects, subjects);
    note(QStringLiteral("class"), file.classes, classes);
    note(QStringLiteral("classroom"), file.classrooms, classrooms);
    note(QStringLiteral("teacher"), file.teachers, teachers);
    QSet<QString> seenLessons;
    fileLessons.clear();
    for (const AscLesson& lesson : file.lessons) {
        const QString key = QStringLiteral("lesson|") + lesson.id;
        const QString links = AscImportService::lessonLinks(lesson, *this);
        if (const auto before = fileNames.constFind(key);
            before != fileNames.cend() && *before != links && AscImportService::positionalId(lesson.id)) {
            lessons.remove(lesson.id);
            notes.remove(key);
        }
        fileNames.insert(key, links);
        if (!seenLessons.contains(lesson.id)) {
            seenLessons.insert(lesson.id);
            fileLessons.insert(lesson.id, lesson);
        }
    }
    ++filesRead;
}

namespace {

// The namespace of the ids an import made before schools had a secret (a name-based UUID of its own).
const QUuid legacyIdSpace(QStringLiteral("{3b0e8f52-6a1d-4c57-9e2a-b7d4c61f0a93}"));

// The parts of an id as one text: a JSON array, so that no two lists of parts give one text.
QByteArray partsText(const QStringList& parts) {
    return QJsonDocument(QJsonArray::fromStringList(parts)).toJson(QJsonDocument::Compact);
}

QString legacyRowId(const QStringList& parts) {
    return QUuid::createUuidV5(legacyIdSpace, partsText(parts)).toString(QUuid::WithoutBraces);
}

// A row id keyed by the school's secret: the first 128 bits of an HMAC-SHA256 of the parts, marked as a
// UUID of version 8 (made by its application).
QString madeRowId(const QString& secret, const QStringList& parts) {
    QByteArray bytes =
        QMessageAuthenticationCode::hash(partsText(parts), secret.toUtf8(), QCryptographicHash::Sha256).left(16);
    bytes[6] = char((uchar(bytes[6]) & 0x0F) | 0x80);
    bytes[8] = char((uchar(bytes[8]) & 0x3F) | 0x80);
    return QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces);
}

}  // namespace

bool AscImportService::positionalId(const QString& exportId) { return exportId.startsWith(QLatin1Char('*')); }

QString AscImportService::rowIdOf(const QString& secret, const QString& schoolId, const QString& kind,
                                  const QString& exportId, const QString& name) {
    QStringList parts{schoolId.toLower(), kind, exportId};
    if (positionalId(exportId))
        parts << name;
    return madeRowId(secret, parts);
}

QString AscImportService::legacyRowIdOf(const QString& schoolId, const QString& kind, const QString& exportId,
                                        const QString& name) {
    return legacyRowId({schoolId.toLower(), kind, exportId, name});
}

QString AscImportService::lessonLinks(const AscLesson& item, const AscIdMaps& maps) {
    QStringList parts;
    const auto linked = [&](const QString& kind, const QStringList& ids) {
        QStringList out;
        for (const QString& id : ids)
            out << id << maps.fileNames.value(kind + QLatin1Char('|') + id);
        parts << QString::fromUtf8(partsText(out));
    };
    linked(QStringLiteral("subject"), {item.subjectId});
    linked(QStringLiteral("class"), item.classIds);
    linked(QStringLiteral("teacher"), item.teacherIds);
    return QString::fromUtf8(partsText(parts));
}

QString AscImportService::lessonRowId(const QString& secret, const QString& schoolId, const AscLesson& item,
                                      const AscIdMaps& maps, int version) {
    QStringList parts{schoolId.toLower(), QStringLiteral("lesson"), QString::number(version), item.id};
    if (positionalId(item.id))
        parts << lessonLinks(item, maps);
    return madeRowId(secret, parts);
}

QString AscImportService::legacyLessonRowId(const QString& schoolId, const AscLesson& item, const AscIdMaps& maps,
                                            int version) {
    return legacyLessonRowIdFromLinks(schoolId, item.id, lessonLinks(item, maps), version);
}

QString AscImportService::legacyLessonRowIdFromLinks(const QString& schoolId, const QString& exportId,
                                                     const QString& links, int version) {
    return legacyRowId({schoolId.toLower(), QStringLiteral("lesson"), QString::number(version), exportId, links});
}

QString AscImportService::slotRowId(const QString& secret, const QString& schoolId, int version,
                                    const QString& lessonExportId, int day, int period) {
    return madeRowId(secret, {schoolId.toLower(), QStringLiteral("slot"), QString::number(version), lessonExportId,
                              QString::number(day), QString::number(period)});
}

QString AscImportService::legacySlotRowId(const QString& lessonRowId, int day, int period) {
    return legacyRowId({normalizeLessonIdForSchedule(lessonRowId), QStringLiteral("slot"), QString::number(day),
                        QString::number(period)});
}

AscImportService::AscImportService(const Repositories& repositories)
    : m_resources(repositories.resources), m_teachers(repositories.teachers), m_lessons(repositories.lessons),
      m_timetable(repositories.timetable), m_import(repositories.ascImport) {}

QCoro::Task<> AscImportService::ensureSecret(QString schoolId, std::shared_ptr<AscIdMaps> maps) {
    if (!maps->secret.isEmpty() && maps->secretOf == schoolId)
        co_return;
    const AscImportRepository repository = m_import;
    const QString secret = co_await repository.fetchImportSecret(schoolId);
    maps->secret = secret;
    maps->secretOf = schoolId;
}

namespace {

// What a link was made for: the school, the file read and the version (none: the items only).
QString linkKey(const QString& schoolId, const AscIdMaps& maps, std::optional<int> version) {
    return schoolId.toLower() + QLatin1Char('|') + QString::number(maps.filesRead) + QLatin1Char('|') +
           (version ? QString::number(*version) : QString());
}

}  // namespace

QCoro::Task<int> AscImportService::linkEarlierImport(QString schoolId, std::shared_ptr<AscIdMaps> maps,
                                                     std::optional<int> version) {
    co_await ensureSecret(schoolId, maps);
    const QString at = linkKey(schoolId, *maps, version);
    const AscImportRepository repository = m_import;
    const QString secret = maps->secret;
    int linked = 0;
    // The kinds of named items: their map, their key in fileNames, their table.
    struct Kind {
        QHash<QString, QString>* map;
        QString key;
        QString table;
    };
    const QList<Kind> kinds{{&maps->subjects, QStringLiteral("subject"), QStringLiteral("subjects")},
                            {&maps->classes, QStringLiteral("class"), QStringLiteral("classes")},
                            {&maps->classrooms, QStringLiteral("classroom"), QStringLiteral("classrooms")},
                            {&maps->teachers, QStringLiteral("teacher"), QStringLiteral("teachers")}};
    QHash<QString, QString> storedNames;  // every named row of the school: lower-case id → name
    for (const Kind& kind : kinds) {
        const QHash<QString, QString> names = co_await repository.storedNames(kind.table, schoolId);
        // The file's items of this kind (fileNames: "<kind>|<export id>" → name).
        const QString prefix = kind.key + QLatin1Char('|');
        for (auto it = maps->fileNames.cbegin(); it != maps->fileNames.cend(); ++it) {
            if (!it.key().startsWith(prefix))
                continue;
            const QString exportId = it.key().mid(prefix.size());
            const QString name = it.value();
            if (name.isEmpty() || kind.map->contains(exportId))
                continue;
            QString row = rowIdOf(secret, schoolId, kind.key, exportId, name);
            if (!names.contains(row))
                row = legacyRowIdOf(schoolId, kind.key, exportId, name);
            // Before the secret an id was made from the export id and the name the item had then, which the
            // stored row still has: under the export's own ids, a renamed item is found by it.
            if (!names.contains(row) && !positionalId(exportId)) {
                row.clear();
                for (auto stored = names.cbegin(); stored != names.cend() && row.isEmpty(); ++stored)
                    if (legacyRowIdOf(schoolId, kind.key, exportId, _normName(stored.value())) == stored.key())
                        row = stored.key();
            }
            if (row.isEmpty() || !names.contains(row))
                continue;
            kind.map->insert(exportId, row);
            ++linked;
        }
        storedNames.insert(names);
    }
    if (!version) {
        maps->linkedAt = at;
        co_return linked;
    }
    // Plan lines: an earlier line's id names what it links with the names its items had then, which are
    // the names their stored rows have.
    const auto linksAsStored = [&](const AscLesson& item) {
        QStringList parts;
        const auto part = [&](const QString& kind, const QHash<QString, QString>& map, const QStringList& ids) {
            QStringList out;
            for (const QString& id : ids) {
                QString name = maps->fileNames.value(kind + QLatin1Char('|') + id);
                if (const auto row = map.constFind(id); row != map.cend())
                    if (const auto stored = storedNames.constFind(row->toLower()); stored != storedNames.cend())
                        name = _normName(*stored);
                out << id << name;
            }
            parts << QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(out)).toJson(QJsonDocument::Compact));
        };
        part(QStringLiteral("subject"), maps->subjects, {item.subjectId});
        part(QStringLiteral("class"), maps->classes, item.classIds);
        part(QStringLiteral("teacher"), maps->teachers, item.teacherIds);
        return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(parts)).toJson(QJsonDocument::Compact));
    };
    QHash<QString, QStringList> candidates;  // export id → the ids its row may have, in order
    QStringList all;
    for (auto it = maps->fileLessons.cbegin(); it != maps->fileLessons.cend(); ++it) {
        if (maps->lessons.contains(it.key()))
            continue;
        const AscLesson& item = it.value();
        QStringList ids{lessonRowId(secret, schoolId, item, *maps, *version),
                        legacyLessonRowId(schoolId, item, *maps, *version)};
        if (!positionalId(item.id))
            ids << legacyLessonRowIdFromLinks(schoolId, item.id, linksAsStored(item), *version);
        ids.removeDuplicates();
        candidates.insert(item.id, ids);
        all += ids;
    }
    QSet<QString> stored;
    if (!all.isEmpty())
        stored = co_await repository.ownRowsAmong(QStringLiteral("lessons"), schoolId, all);
    for (auto it = candidates.cbegin(); it != candidates.cend(); ++it)
        for (const QString& id : it.value())
            if (stored.contains(id.toLower())) {
                maps->lessons.insert(it.key(), id);
                ++linked;
                break;
            }
    maps->linkedAt = at;
    co_return linked;
}

QCoro::Task<> AscImportService::ensureLinked(QString schoolId, std::shared_ptr<AscIdMaps> maps,
                                             std::optional<int> version) {
    const QString at = linkKey(schoolId, *maps, version);
    // Linked with a version, the items are linked too.
    if (maps->linkedAt == at || (!version && maps->linkedAt.startsWith(at)))
        co_return;
    co_await linkEarlierImport(schoolId, maps, version);
}

QCoro::Task<QHash<QString, int>> AscImportService::earlierLinesNotInFile(QString schoolId,
                                                                         std::shared_ptr<AscIdMaps> maps,
                                                                         int version) {
    co_await ensureLinked(schoolId, maps, version);
    // The rows of the file read last only: a line an earlier file of the visit had is not in this one.
    QSet<QString> inFile;
    for (auto it = maps->lessons.cbegin(); it != maps->lessons.cend(); ++it)
        if (maps->fileLessons.contains(it.key()))
            inFile.insert(it.value().toLower());
    const LessonsRepository lessons = m_lessons;
    const QList<Lesson> stored = co_await lessons.fetchAllLessonsStrict(schoolId, version);
    QHash<QString, int> out;
    for (const Lesson& lesson : stored) {
        // The import's ids are made (version 8) or name-based (version 5); the school's own lines are random.
        // (QUuid::version() knows no version 8: the field is read as it stands.)
        const int kind = QUuid::fromString(lesson.id).data3 >> 12;
        if ((kind == 8 || kind == 5) && !inFile.contains(lesson.id.toLower()))
            out.insert(lesson.id.toLower(), 0);
    }
    if (out.isEmpty())
        co_return out;
    const TimetableRepository timetable = m_timetable;
    const ScheduleSlotRows placedRows = co_await timetable._pagedSelectScheduleSlots(schoolId, version, QStringLiteral("id,lesson_id"));
    for (const Json& row : placedRows)
        if (const auto it = out.find(json::textOf(json::member(row, "lesson_id")).value_or(QString()).toLower());
            it != out.end())
            ++*it;
    out.removeIf([](const QHash<QString, int>::iterator it) { return it.value() == 0; });
    co_return out;
}

QString AscImportService::_normName(const QString& text) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // A file's name longer than the database holds is cut.
    return text.trimmed().replace(blanks, QStringLiteral(" ")).left(kMaxNameLength).trimmed();
}

std::optional<QString> AscImportService::_phoneFromAscTeacher(const AscTeacher& teacher) {
    if (!teacher.mobile)
        return std::nullopt;
    const QString trimmed = teacher.mobile->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return normalizePhoneForTeacherPin(trimmed);
}

std::optional<int> AscImportService::ascDaysToDayIndex(const QString& daysMask, const QStringList& workDays) {
    if (daysMask.isEmpty() || workDays.isEmpty())
        return std::nullopt;
    const int n = int(std::min(daysMask.size(), workDays.size()));
    for (int i = 0; i < n; ++i)
        if (daysMask.at(i) == QLatin1Char('1'))
            return i;
    return std::nullopt;
}

int AscImportService::blocksPerWeek(double periodsPerWeek, int duration) {
    const double blocks = periodsPerWeek / std::max(1, duration);
    if (!std::isfinite(blocks))
        return 1;
    return std::max(1, int(std::round(blocks)));  // std::round: halves away from zero
}

namespace {

// An insert under an id the import made. Refused on that key, the row is taken as stored before (an earlier
// send whose answer was lost, an earlier import of the export) only once the id is read back among the
// school's own rows; otherwise the key is another's, and the item is refused (AscIdTakenError).
QCoro::Task<> insertUnderOwnId(AscImportRepository repository, QString table, QString schoolId, QString id,
                               std::function<QCoro::Task<>()> insert) {
    bool onKey = false;
    try {
        co_await insert();
    } catch (const std::exception& e) {
        if (!storedBefore(e))
            throw;
        onKey = true;
    }
    if (!onKey)
        co_return;
    QStringList ids;
    ids << id;
    const QSet<QString> own = co_await repository.ownRowsAmong(table, schoolId, ids);
    if (!own.contains(id.toLower()))
        throw AscIdTakenError();
}

// What a row linked by name says: merged with another item of the file, or linked to a row the school had.
AscRowNote mergeNote(const QString& rowName, bool fromFile) {
    AscRowNote note;
    note.kind = fromFile ? AscRowNote::Kind::MergedInFile : AscRowNote::Kind::LinkedByName;
    note.name = rowName;
    return note;
}

// Whether the row is one another export id of the file became.
bool rowOfAnotherItem(const QHash<QString, QString>& imported, const QString& exportId, const QString& rowId) {
    for (auto it = imported.cbegin(); it != imported.cend(); ++it)
        if (it.key() != exportId && it.value().compare(rowId, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

}  // namespace

QCoro::Task<std::optional<QString>> AscImportService::importSubject(AscSubject item, QString schoolId,
                                                                    std::shared_ptr<AscIdMaps> maps,
                                                                    std::shared_ptr<AscLookupMap> byName) {
    co_await ensureLinked(schoolId, maps, std::nullopt);
    if (const auto it = maps->subjects.constFind(item.id); it != maps->subjects.constEnd())
        co_return *it;
    const QString name = _normName(item.name);
    if (name.isEmpty())
        co_return std::nullopt;
    const QString noteKey = QStringLiteral("subject|") + item.id;
    if (const auto it = byName->constFind(name); it != byName->constEnd()) {
        maps->notes.insert(noteKey, mergeNote(name, rowOfAnotherItem(maps->subjects, item.id, *it)));
        maps->subjects.insert(item.id, *it);
        co_return *it;
    }
    co_await ensureSecret(schoolId, maps);
    const QString id = rowIdOf(maps->secret, schoolId, QStringLiteral("subject"), item.id, name);
    Json row = Json::object();
    row["id"] = json::toStd(id);
    row["school_id"] = json::toStd(schoolId);
    row["name"] = json::toStd(name);
    row["default_color"] = "#FF5733";
    const ResourcesRepository resources = m_resources;
    std::function<QCoro::Task<>()> insert = [resources, row]() -> QCoro::Task<> {
        co_await resources.insertSubject(SubjectList::School, row);
    };
    co_await insertUnderOwnId(m_import, QStringLiteral("subjects"), schoolId, id, insert);
    maps->subjects.insert(item.id, id);
    byName->insert(name, id);
    co_return id;
}

QCoro::Task<std::optional<QString>> AscImportService::importClass(AscClass item, QString schoolId,
                                                                  std::shared_ptr<AscIdMaps> maps,
                                                                  std::shared_ptr<AscLookupMap> byName) {
    co_await ensureLinked(schoolId, maps, std::nullopt);
    if (const auto it = maps->classes.constFind(item.id); it != maps->classes.constEnd())
        co_return *it;
    const QString name = _normName(item.name);
    if (name.isEmpty())
        co_return std::nullopt;
    const QString noteKey = QStringLiteral("class|") + item.id;
    if (const auto it = byName->constFind(name); it != byName->constEnd()) {
        // A class the school had is linked; another class of this file keeps its own row.
        if (!rowOfAnotherItem(maps->classes, item.id, *it)) {
            maps->notes.insert(noteKey, mergeNote(name, false));
            maps->classes.insert(item.id, *it);
            co_return *it;
        }
        AscRowNote apart;
        apart.kind = AscRowNote::Kind::KeptApart;
        apart.name = name;
        maps->notes.insert(noteKey, apart);
    }
    co_await ensureSecret(schoolId, maps);
    const QString id = rowIdOf(maps->secret, schoolId, QStringLiteral("class"), item.id, name);
    Json row = Json::object();
    row["id"] = json::toStd(id);
    row["school_id"] = json::toStd(schoolId);
    row["name"] = json::toStd(name);
    const ResourcesRepository resources = m_resources;
    std::function<QCoro::Task<>()> insert = [resources, row]() -> QCoro::Task<> { co_await resources.insertClass(row); };
    co_await insertUnderOwnId(m_import, QStringLiteral("classes"), schoolId, id, insert);
    maps->classes.insert(item.id, id);
    if (!byName->contains(name))
        byName->insert(name, id);
    co_return id;
}

QCoro::Task<std::optional<QString>> AscImportService::importClassroom(AscClassroom item, QString schoolId,
                                                                      std::shared_ptr<AscIdMaps> maps,
                                                                      std::shared_ptr<AscLookupMap> byName) {
    co_await ensureLinked(schoolId, maps, std::nullopt);
    if (const auto it = maps->classrooms.constFind(item.id); it != maps->classrooms.constEnd())
        co_return *it;
    const QString name = _normName(item.name);
    if (name.isEmpty())
        co_return std::nullopt;
    const QString noteKey = QStringLiteral("classroom|") + item.id;
    if (const auto it = byName->constFind(name); it != byName->constEnd()) {
        maps->notes.insert(noteKey,
                           mergeNote(name, rowOfAnotherItem(maps->classrooms, item.id, *it)));
        maps->classrooms.insert(item.id, *it);
        co_return *it;
    }
    co_await ensureSecret(schoolId, maps);
    const QString id = rowIdOf(maps->secret, schoolId, QStringLiteral("classroom"), item.id, name);
    Json row = Json::object();
    row["id"] = json::toStd(id);
    row["name"] = json::toStd(name);
    row["room_type"] = "normal";
    row["max_concurrent_lessons"] = 999;
    row["school_id"] = json::toStd(schoolId);
    const ResourcesRepository resources = m_resources;
    std::function<QCoro::Task<>()> insert = [resources, row]() -> QCoro::Task<> {
        co_await resources.insertClassroom(row);
    };
    co_await insertUnderOwnId(m_import, QStringLiteral("classrooms"), schoolId, id, insert);
    maps->classrooms.insert(item.id, id);
    byName->insert(name, id);
    co_return id;
}

QCoro::Task<std::optional<QString>> AscImportService::importTeacher(AscTeacher item, QString schoolId,
                                                                    std::shared_ptr<AscIdMaps> maps,
                                                                    std::shared_ptr<AscLookupMap> byPhone) {
    co_await ensureLinked(schoolId, maps, std::nullopt);
    if (const auto it = maps->teachers.constFind(item.id); it != maps->teachers.constEnd())
        co_return *it;
    const QString name = _normName(item.name);
    if (name.isEmpty() || name == QStringLiteral("(بدون اسم)"))
        co_return std::nullopt;
    co_await ensureSecret(schoolId, maps);
    std::optional<QString> phone = _phoneFromAscTeacher(item);
    if (phone && byPhone->contains(*phone))
        phone.reset();
    Teacher teacher;
    teacher.id = rowIdOf(maps->secret, schoolId, QStringLiteral("teacher"), item.id, name);
    teacher.name = name;
    teacher.color = item.color && item.color->startsWith(QLatin1Char('#')) ? *item.color : QStringLiteral("#FFFFFF");
    teacher.targetPeriods = 24;
    teacher.maxPeriodsPerDay = 6;
    teacher.phone = phone;
    Json row = teacher.toJson();
    row["school_id"] = json::toStd(schoolId);
    const TeachersRepository teachers = m_teachers;
    bool numberTaken = false;
    {
        std::function<QCoro::Task<>()> insert = [teachers, row]() -> QCoro::Task<> { co_await teachers.insertTeacher(row); };
        try {
            co_await insertUnderOwnId(m_import, QStringLiteral("teachers"), schoolId, teacher.id, insert);
        } catch (const BackendError& e) {
            // The number belongs to a teacher of another school (the unique index spans them all): the
            // teacher comes in without it, as one whose number this school already has.
            if (!phone || e.code() != QLatin1String("23505"))
                throw;
            numberTaken = true;
        }
    }
    if (numberTaken) {
        phone.reset();
        row["phone"] = nullptr;
        std::function<QCoro::Task<>()> insert = [teachers, row]() -> QCoro::Task<> { co_await teachers.insertTeacher(row); };
        co_await insertUnderOwnId(m_import, QStringLiteral("teachers"), schoolId, teacher.id, insert);
    }
    maps->teachers.insert(item.id, teacher.id);
    if (phone)
        byPhone->insert(*phone, teacher.id);
    co_return teacher.id;
}

std::optional<Lesson> AscImportService::lessonFromFile(const AscLesson& item, const AscIdMaps& maps, const School& school) {
    if (lessonGap(item, maps) != AscLessonGap::None)
        return std::nullopt;
    QStringList classIds;
    for (const QString& id : item.classIds)
        if (const auto it = maps.classes.constFind(id); it != maps.classes.constEnd())
            classIds << *it;
    std::optional<QString> teacherId;
    std::optional<QString> partnerId;
    if (!item.teacherIds.isEmpty())
        if (const auto it = maps.teachers.constFind(item.teacherIds.at(0)); it != maps.teachers.constEnd())
            teacherId = *it;
    if (item.teacherIds.size() >= 2)
        if (const auto it = maps.teachers.constFind(item.teacherIds.at(1)); it != maps.teachers.constEnd())
            partnerId = *it;
    // The file's numbers are taken only within the school's week: a block no longer than a day, and no more
    // periods than the week holds (an unbounded number would make a lesson that nothing can place).
    const int periodsPerDay = std::max(1, school.periodsCount);
    const int weekPeriods = periodsPerDay * int(normalizeWorkDays(school.workDays).size());
    const int duration = std::clamp(item.periodsPerCard, 1, periodsPerDay);
    const double weekly = item.periodsPerWeek > 0 && std::isfinite(item.periodsPerWeek)
                              ? std::min(item.periodsPerWeek, double(weekPeriods))
                              : double(duration);
    LessonArgs args;
    args.subjectId = maps.subjects.value(item.subjectId);
    args.teacherId = teacherId;
    args.classIds = classIds;
    args.isMergedClasses = classIds.size() >= 2;
    args.periodsCount = blocksPerWeek(weekly, duration);
    args.duration = duration;
    args.requiredRoomType = QStringLiteral("normal");
    args.partnerTeacherId = partnerId;
    args.scheduleVersion = school.activeScheduleVersion;
    return Lesson(args);
}

QCoro::Task<std::optional<QString>> AscImportService::importLesson(AscLesson item, QString schoolId,
                                                                   std::shared_ptr<AscIdMaps> maps, School school) {
    co_await ensureLinked(schoolId, maps, school.activeScheduleVersion);
    if (const auto it = maps->lessons.constFind(item.id); it != maps->lessons.constEnd())
        co_return *it;
    std::optional<Lesson> fromFile = lessonFromFile(item, *maps, school);
    if (!fromFile)
        co_return std::nullopt;
    co_await ensureSecret(schoolId, maps);
    Lesson lesson = *fromFile;
    lesson.id = lessonRowId(maps->secret, schoolId, item, *maps, school.activeScheduleVersion);
    const LessonsRepository lessons = m_lessons;
    const int version = school.activeScheduleVersion;
    std::function<QCoro::Task<>()> insert = [lessons, lesson, schoolId, version]() -> QCoro::Task<> {
        co_await lessons.addLessonStrict(lesson, schoolId, version);
    };
    co_await insertUnderOwnId(m_import, QStringLiteral("lessons"), schoolId, lesson.id, insert);
    maps->lessons.insert(item.id, lesson.id);
    co_return lesson.id;
}

void AscImportService::noteChangesSince(const AscTimetableData& file, AscIdMaps& maps, const AscStoredRows& stored,
                                        const std::optional<School>& school) {
    maps.changes.clear();
    const auto noteNamed = [&](const QString& kind, const auto& items, const QHash<QString, QString>& imported) {
        for (const auto& item : items) {
            const auto row = imported.constFind(item.id);
            if (row == imported.cend())
                continue;
            const auto storedName = stored.names.constFind(row->toLower());
            const QString name = _normName(item.name);
            if (storedName == stored.names.cend() || _normName(*storedName) == name)
                continue;
            maps.changes.insert(kind + QLatin1Char('|') + item.id, {AscRowNote::Kind::Renamed, name, *storedName, {}});
        }
    };
    noteNamed(QStringLiteral("subject"), file.subjects, maps.subjects);
    noteNamed(QStringLiteral("class"), file.classes, maps.classes);
    noteNamed(QStringLiteral("classroom"), file.classrooms, maps.classrooms);
    noteNamed(QStringLiteral("teacher"), file.teachers, maps.teachers);
    if (!school)
        return;
    const auto sameId = [](const std::optional<QString>& a, const std::optional<QString>& b) {
        return a.value_or(QString()).compare(b.value_or(QString()), Qt::CaseInsensitive) == 0;
    };
    const auto idSet = [](const QStringList& ids) {
        QSet<QString> out;
        for (const QString& id : ids)
            out.insert(id.toLower());
        return out;
    };
    for (const AscLesson& item : file.lessons) {
        const auto row = maps.lessons.constFind(item.id);
        if (row == maps.lessons.cend())
            continue;
        const auto kept = stored.lessons.constFind(row->toLower());
        if (kept == stored.lessons.cend())
            continue;
        const std::optional<Lesson> now = lessonFromFile(item, maps, *school);
        if (!now)
            continue;
        QStringList changed;
        const int weekly = now->periodsCount * now->duration;
        const int keptWeekly = kept->periodsCount * kept->duration;
        if (weekly != keptWeekly)
            changed << QStringLiteral("الحصص الأسبوعية ") + QString::number(weekly) + QStringLiteral(" (المحفوظ ") +
                           QString::number(keptWeekly) + QLatin1Char(')');
        if (now->duration != kept->duration)
            changed << QStringLiteral("الحصص المتصلة ") + QString::number(now->duration) + QStringLiteral(" (المحفوظ ") +
                           QString::number(kept->duration) + QLatin1Char(')');
        if (idSet(now->classIds) != idSet(kept->classIds))
            changed << QStringLiteral("الفصول");
        if (!sameId(now->teacherId, kept->teacherId))
            changed << QStringLiteral("المعلم");
        if (!sameId(now->partnerTeacherId, kept->partnerTeacherId))
            changed << QStringLiteral("المعلم الشريك");
        if (!changed.isEmpty())
            maps.changes.insert(QStringLiteral("lesson|") + item.id, {AscRowNote::Kind::LineChanged, {}, {}, changed});
    }
}

QHash<QString, int> AscImportService::keptWeekOfLessons(const QList<AscCard>& cards) {
    QHash<QString, int> weeks;  // the longest mask of each lesson's cards
    for (const AscCard& card : cards)
        weeks[card.lessonId] = std::max(weeks.value(card.lessonId, 0), int(card.weeksMask.size()));
    QHash<QString, int> kept;
    for (auto it = weeks.cbegin(); it != weeks.cend(); ++it) {
        if (it.value() < 2)
            continue;
        QList<int> count(it.value(), 0);
        for (const AscCard& card : cards)
            if (card.lessonId == it.key())
                for (int w = 0; w < it.value(); ++w)
                    count[w] += standsInWeek(card, w) ? 1 : 0;
        kept.insert(it.key(), int(std::max_element(count.cbegin(), count.cend()) - count.cbegin()));
    }
    return kept;
}

AscLessonGap AscImportService::lessonGap(const AscLesson& item, const AscIdMaps& maps) {
    if (item.subjectId.isEmpty())
        return AscLessonGap::NoSubjectInFile;
    if (!maps.subjects.contains(item.subjectId))
        return AscLessonGap::SubjectNotImported;
    if (item.classIds.isEmpty())
        return AscLessonGap::NoClassesInFile;
    for (const QString& id : item.classIds)
        if (maps.classes.contains(id))
            return AscLessonGap::None;
    return AscLessonGap::ClassesNotImported;
}

bool AscImportService::refusedForTheItem(const std::exception& error) {
    if (dynamic_cast<const AscIdTakenError*>(&error))
        return true;
    const auto* backend = dynamic_cast<const BackendError*>(&error);
    if (!backend)
        return false;
    const int status = backend->status();
    return status >= 400 && status < 500 && status != 401 && status != 403 && status != 404 && status != 408 &&
           status != 429;
}

namespace {

// One card as the import places it.
struct PlacedCard {
    int index = 0;          // in the file's list
    QString exportLesson;   // the card's lesson in the file
    QString lessonId;       // its row
    int day = 0;
    int period = 0;
    std::optional<QString> room;
};

// A lesson's block: cards of one lesson and day in consecutive periods, in period order.
using CardBlock = QList<PlacedCard>;

// The blocks of the cards, in the order of their first cards in the file: each lesson's cards of one day
// in runs of consecutive periods, a run cut into pieces of the lesson's periods per block (two doubles
// placed back to back are two blocks).
QList<CardBlock> blocksOf(const QList<PlacedCard>& cards, const QHash<QString, int>& durationOf) {
    QList<QString> groups;  // lesson and day, in order of first appearance
    QHash<QString, QList<PlacedCard>> byGroup;
    for (const PlacedCard& card : cards) {
        const QString group = normalizeLessonIdForSchedule(card.lessonId) + QLatin1Char('|') + QString::number(card.day);
        if (!byGroup.contains(group))
            groups.append(group);
        byGroup[group].append(card);
    }
    QList<CardBlock> blocks;
    for (const QString& group : groups) {
        QList<PlacedCard> day = byGroup.value(group);
        std::stable_sort(day.begin(), day.end(), [](const PlacedCard& a, const PlacedCard& b) { return a.period < b.period; });
        const int duration = std::max(1, durationOf.value(normalizeLessonIdForSchedule(day.first().lessonId), 1));
        CardBlock block;
        for (const PlacedCard& card : day) {
            if (!block.isEmpty() && (card.period != block.last().period + 1 || block.size() >= duration)) {
                blocks.append(block);
                block.clear();
            }
            block.append(card);
        }
        blocks.append(block);
    }
    const auto firstIndex = [](const CardBlock& b) {
        int first = b.first().index;
        for (const PlacedCard& c : b)
            first = std::min(first, c.index);
        return first;
    };
    std::stable_sort(blocks.begin(), blocks.end(),
                     [&](const CardBlock& a, const CardBlock& b) { return firstIndex(a) < firstIndex(b); });
    return blocks;
}

// What became of one request of slot rows.
struct SlotRowsSent {
    int stored = 0;                   // rows the version holds after it
    QList<SlotRowsInserted::LeftOut> leftOut;  // rows the backend left out beside what is stored
    std::optional<QString> refusal;   // refused for what the rows hold: none of them stored
    std::optional<QString> failure;   // no answer, or the server failing: `unsent` rows not stored
    int unsent = 0;
    int unknown = 0;                  // sent, the answer lost and the read after it too: stored or not
};

// The ids of the version's slots.
QCoro::Task<QSet<QString>> storedSlotIds(TimetableRepository timetable, QString schoolId, int version) {
    QSet<QString> ids;
    for (const Json& row : co_await timetable._pagedSelectScheduleSlots(schoolId, version, QStringLiteral("id")))
        ids.insert(json::textOf(json::member(row, "id")).value_or(QString()).toLower());
    co_return ids;
}

// A send whose answer never came whole: it may have been stored.
bool answerLost(const std::exception& error) {
    if (dynamic_cast<const FormatError*>(&error))
        return true;
    const auto* refusal = dynamic_cast<const BackendError*>(&error);
    return refusal && (refusal->status() == 0 || refusal->status() == 502 || refusal->status() == 504);
}

// Sends the rows (each with its id) in one request. When no answer comes, or the request is refused on a
// row's key, an earlier send of the same rows may have stored them (the transport sends a request whose
// connection closed unanswered again by itself, and an import goes on after a lost answer): the version's
// slots are read, the rows found there count as stored, and on a refusal the others are sent again. A key
// refusal that none of the rows read back explains is a key of another's row: the rows are refused.
QCoro::Task<SlotRowsSent> sendSlotRows(TimetableRepository timetable, QString schoolId, int version,
                                       ScheduleSlotRows rows, QStringList ownIds) {
    SlotRowsSent out;
    for (int attempt = 0;; ++attempt) {
        QString failure;
        bool onKeys = false;
        bool lost = false;
        try {
            const SlotRowsInserted inserted = co_await timetable.insertScheduleSlots(rows, ownIds);
            out.stored += inserted.inserted;
            out.leftOut += inserted.leftOut;
            co_return out;
        } catch (const std::exception& e) {
            logDiagnostic(QStringLiteral("Error inserting imported slots: ") + errorText(e));
            onKeys = storedBefore(e);
            lost = answerLost(e);
            failure = errorText(e);
            if (!onKeys && AscImportService::refusedForTheItem(e)) {
                out.refusal = failure;
                co_return out;
            }
        }
        std::optional<QSet<QString>> in;
        try {
            in = co_await storedSlotIds(timetable, schoolId, version);
        } catch (const std::exception& e) {
            logDiagnostic(QStringLiteral("Error reading the slots after a failed insert: ") + errorText(e));
        }
        if (!in) {
            out.failure = failure;
            // Refused on a key, the rows may be stored from an earlier send; with no answer, from this one.
            (lost || onKeys ? out.unknown : out.unsent) += int(rows.size());
            co_return out;
        }
        ScheduleSlotRows rest;
        for (const Json& row : rows) {
            if (in->contains(json::textOf(json::member(row, "id")).value_or(QString()).toLower()))
                ++out.stored;
            else
                rest.append(row);
        }
        if (rest.isEmpty())
            co_return out;
        if (onKeys && rest.size() == rows.size()) {
            out.refusal = QString::fromUtf8(AscIdTakenError().what());
            co_return out;
        }
        if (!onKeys || attempt >= 2) {
            out.failure = failure;
            out.unsent = int(rest.size());
            co_return out;
        }
        rows = std::move(rest);
    }
}

}  // namespace

QCoro::Task<AscCardImport> AscImportService::importAllScheduleCards(QList<AscCard> cards, QString schoolId,
                                                                    std::shared_ptr<AscIdMaps> maps, School school) {
    const int version = school.activeScheduleVersion;
    co_await ensureSecret(schoolId, maps);
    co_await ensureLinked(schoolId, maps, version);
    const QString secret = maps->secret;
    const TimetableRepository timetable = m_timetable;
    // The periods the version's lessons already hold, and the slots stored: an import pressed twice adds
    // nothing.
    QSet<QString> held;
    QSet<QString> storedIds;
    QHash<QString, int> placed;  // periods each lesson (normalised id) holds, what is written here included
    const ScheduleSlotRows stored = co_await timetable._pagedSelectScheduleSlots(
        schoolId, version, QStringLiteral("id,lesson_id,day_index,period_index"));
    struct StoredSlot {
        QString id;
        QString lessonId;
        int day = 0;
        int period = 0;
    };
    QList<StoredSlot> storedSlots;
    for (const Json& row : stored) {
        storedIds.insert(json::textOf(json::member(row, "id")).value_or(QString()).toLower());
        const QString lessonId = json::textOf(json::member(row, "lesson_id")).value_or(QString());
        const int day = int(json::intOf(json::member(row, "day_index")).value_or(-1));
        const int period = int(json::intOf(json::member(row, "period_index")).value_or(-1));
        storedSlots.append({json::textOf(json::member(row, "id")).value_or(QString()).toLower(), lessonId, day, period});
        const QString key = cellKey(lessonId, day, period);
        if (!held.contains(key))
            ++placed[normalizeLessonIdForSchedule(lessonId)];
        held.insert(key);
    }
    // The weekly periods and periods per block of the version's lessons: no lesson takes more slots than
    // its weekly periods, and its blocks are as long as it says.
    QHash<QString, int> weekly;
    QHash<QString, int> durationOf;
    const LessonsRepository lessons = m_lessons;
    const QList<Lesson> versionLessons = co_await lessons.fetchAllLessonsStrict(schoolId, version);
    QHash<QString, Lesson> lessonById;  // lower-case id: the lessons that may hold a card's cell
    for (const Lesson& l : versionLessons) {
        lessonById.insert(l.id.toLower(), l);
        weekly.insert(normalizeLessonIdForSchedule(l.id), l.weeklyLessons);
        durationOf.insert(normalizeLessonIdForSchedule(l.id), l.duration);
    }
    const QHash<QString, int> keptWeek = keptWeekOfLessons(cards);

    // The week as the timetables read it: the stored days in order, unknown and repeated ones left out,
    // the default week when none is left.
    const QStringList workDays = normalizeWorkDays(school.workDays);
    AscCardImport result;
    QSet<QString> fromFile;
    QList<PlacedCard> taken;
    QHash<QString, QStringList> ownIdsAt;  // "day|period" → the ids of the file's cards there
    QSet<QString> fileCells;               // cellKey of every card of the file
    for (int i = 0; i < cards.size(); ++i) {
        const AscCard& card = cards.at(i);
        const auto lesson = maps->lessons.constFind(card.lessonId);
        if (lesson == maps->lessons.constEnd()) {
            ++result.withoutLesson;
            continue;
        }
        const std::optional<int> day = ascDaysToDayIndex(card.daysMask, workDays);
        if (!day) {
            ++result.outsideDays;
            continue;
        }
        const int period = card.period - 1;
        if (period < 0) {
            ++result.outsidePeriods;
            continue;
        }
        const QString key = cellKey(*lesson, *day, period);
        // The file's own cards, whose stored rows are no other's (their overlaps are the export's).
        const QString cell = QString::number(*day) + QLatin1Char('|') + QString::number(period);
        ownIdsAt[cell] << slotRowId(secret, schoolId, version, card.lessonId, *day, period)
                       << legacySlotRowId(*lesson, *day, period);
        fileCells.insert(key);
        if (const auto week = keptWeek.constFind(card.lessonId); week != keptWeek.cend() && !standsInWeek(card, *week)) {
            ++result.otherWeek;
            continue;
        }
        if (fromFile.contains(key)) {
            ++result.repeated;
            continue;
        }
        fromFile.insert(key);
        std::optional<QString> room;
        if (!card.classroomIds.isEmpty())
            if (const auto it = maps->classrooms.constFind(card.classroomIds.at(0)); it != maps->classrooms.constEnd())
                room = *it;
        taken.append({i, card.lessonId, *lesson, *day, period, room});
    }

    // Lessons the file moved: a stored row under the id an import gave it (its lesson, day and period),
    // where the file no longer has that card.
    QHash<QString, QString> exportIdOfRow;
    for (auto it = maps->lessons.cbegin(); it != maps->lessons.cend(); ++it)
        exportIdOfRow.insert(normalizeLessonIdForSchedule(it.value()), it.key());
    QSet<QString> movedLessons;
    for (const StoredSlot& slot : std::as_const(storedSlots)) {
        const QString lessonKey = normalizeLessonIdForSchedule(slot.lessonId);
        const auto exportId = exportIdOfRow.constFind(lessonKey);
        if (exportId == exportIdOfRow.cend() || fileCells.contains(cellKey(slot.lessonId, slot.day, slot.period)))
            continue;
        if (slot.id == slotRowId(secret, schoolId, version, *exportId, slot.day, slot.period) ||
            slot.id == legacySlotRowId(slot.lessonId, slot.day, slot.period))
            movedLessons.insert(lessonKey);
    }
    const auto overCount = [&](const QString& lessonId) {
        return movedLessons.contains(normalizeLessonIdForSchedule(lessonId)) ? AscCardLeftOut::Why::Moved
                                                                            : AscCardLeftOut::Why::OverCount;
    };
    const auto countLeftOut = [&result](const AscCardLeftOut& card) {
        switch (card.why) {
        case AscCardLeftOut::Why::Moved:
            ++result.moved;
            break;
        case AscCardLeftOut::Why::OverCount:
            ++result.beyondWeekly;
            break;
        default:
            ++result.cellTaken;
        }
        result.named.append(card);
    };

    // What each block writes: its cells not yet in the timetable; a block is taken whole or not at all.
    struct Write {
        int firstIndex = 0;
        ScheduleSlotRows rows;
        QStringList cells;  // "day|period" of the rows
    };
    QHash<QString, PlacedCard> cardOfRow;  // row id → its card
    QList<Write> writes;
    for (const CardBlock& block : blocksOf(taken, durationOf)) {
        const bool fits = std::all_of(block.cbegin(), block.cend(),
                                      [&](const PlacedCard& c) { return c.period < school.periodsCount; });
        if (!fits) {
            result.outsidePeriods += int(block.size());
            if (!result.incompleteLessons.contains(block.first().exportLesson))
                result.incompleteLessons.append(block.first().exportLesson);
            continue;
        }
        Write write;
        write.firstIndex = block.first().index;
        for (const PlacedCard& c : block) {
            write.firstIndex = std::min(write.firstIndex, c.index);
            const QString key = cellKey(c.lessonId, c.day, c.period);
            const QString rowId = slotRowId(secret, schoolId, version, c.exportLesson, c.day, c.period);
            if (storedIds.contains(rowId) || storedIds.contains(legacySlotRowId(c.lessonId, c.day, c.period))) {
                ++result.importedBefore;
                continue;
            }
            if (held.contains(key)) {
                ++result.alreadyPlaced;
                continue;
            }
            Json row = Json::object();
            row["id"] = json::toStd(rowId);
            row["school_id"] = json::toStd(schoolId);
            row["lesson_id"] = json::toStd(c.lessonId);
            row["day_index"] = c.day;
            row["period_index"] = c.period;
            row["assigned_room_id"] = c.room ? Json(json::toStd(*c.room)) : Json(nullptr);
            row["schedule_version"] = version;
            write.rows.append(row);
            write.cells << QString::number(c.day) + QLatin1Char('|') + QString::number(c.period);
            cardOfRow.insert(rowId, c);
        }
        if (write.rows.isEmpty())
            continue;
        for (Json& row : write.rows)
            row["block"] = QString::number(write.firstIndex).toStdString();
        const QString lessonKey = normalizeLessonIdForSchedule(block.first().lessonId);
        const int after = placed.value(lessonKey) + int(write.rows.size());
        if (const auto limit = weekly.constFind(lessonKey); limit != weekly.cend() && after > *limit) {
            for (const Json& row : std::as_const(write.rows)) {
                const PlacedCard& c = cardOfRow.value(json::textOf(json::member(row, "id")).value_or(QString()));
                countLeftOut({c.index, c.day, c.period, overCount(c.lessonId), {}});
            }
            continue;
        }
        placed[lessonKey] = after;
        writes.append(std::move(write));
    }

    // Requests of whole blocks. A request refused for its rows goes again block by block; any other
    // failure ends the import with the rest not sent.
    const auto notSentFrom = [&writes](qsizetype from) {
        int n = 0;
        for (qsizetype i = from; i < writes.size(); ++i)
            n += int(writes.at(i).rows.size());
        return n;
    };
    // The file's own cards stored in the cells of the rows sent (those the timetable held, and those this
    // import sent before).
    const auto ownIdsFor = [&ownIdsAt, &storedIds](const QStringList& cells) {
        QStringList ids;
        QSet<QString> seen;
        for (const QString& cell : cells)
            if (!seen.contains(cell)) {
                seen.insert(cell);
                for (const QString& id : ownIdsAt.value(cell))
                    if (storedIds.contains(id))
                        ids << id;
            }
        ids.removeDuplicates();
        return ids;
    };
    const auto sentNow = [&storedIds](const ScheduleSlotRows& rows) {
        for (const Json& row : rows)
            storedIds.insert(json::textOf(json::member(row, "id")).value_or(QString()).toLower());
    };
    const auto noteLeftOut = [&](const QList<SlotRowsInserted::LeftOut>& rows) {
        for (const SlotRowsInserted::LeftOut& row : rows) {
            const auto card = cardOfRow.constFind(row.id);
            if (card == cardOfRow.cend())
                continue;
            using Reason = SlotRowsInserted::LeftOut::Reason;
            const AscCardLeftOut::Why why = row.reason == Reason::Teacher ? AscCardLeftOut::Why::Teacher
                                            : row.reason == Reason::Class ? AscCardLeftOut::Why::Class
                                            : row.reason == Reason::Room  ? AscCardLeftOut::Why::Room
                                                                          : overCount(card->lessonId);
            countLeftOut({card->index, card->day, card->period, why, row.heldBy.toLower()});
            if (!row.heldBy.isEmpty())
                if (const auto holder = lessonById.constFind(row.heldBy.toLower()); holder != lessonById.cend())
                    result.holders.insert(holder.key(), *holder);
        }
    };
    qsizetype next = 0;
    while (next < writes.size()) {
        qsizetype end = next;
        ScheduleSlotRows batch;
        QStringList cells;
        while (end < writes.size() &&
               (batch.isEmpty() || batch.size() + writes.at(end).rows.size() <= TimetableRepository::slotInsertBatchSize)) {
            batch += writes.at(end).rows;
            cells += writes.at(end).cells;
            ++end;
        }
        const QStringList own = ownIdsFor(cells);
        const SlotRowsSent sent = co_await sendSlotRows(timetable, schoolId, version, batch, own);
        sentNow(batch);
        result.written += sent.stored;
        noteLeftOut(sent.leftOut);
        if (sent.failure) {
            result.stoppedBy = sent.failure;
            result.unknown = sent.unknown;
            result.notSent = sent.unsent + notSentFrom(end);
            co_return result;
        }
        if (sent.refusal) {
            for (qsizetype i = next; i < end; ++i) {
                const Write& write = writes.at(i);
                const QStringList ownOfWrite = ownIdsFor(write.cells);
                const SlotRowsSent one = co_await sendSlotRows(timetable, schoolId, version, write.rows, ownOfWrite);
                sentNow(write.rows);
                result.written += one.stored;
                noteLeftOut(one.leftOut);
                if (one.failure) {
                    result.stoppedBy = one.failure;
                    result.unknown = one.unknown;
                    result.notSent = one.unsent + notSentFrom(i + 1);
                    co_return result;
                }
                if (one.refusal) {
                    result.refused += int(write.rows.size());
                    result.failures.append({write.firstIndex, int(write.rows.size()), *one.refusal});
                }
            }
        }
        next = end;
    }
    // A lesson that holds a cell and came after the lessons were read.
    bool unknownHolder = false;
    for (const AscCardLeftOut& card : std::as_const(result.named))
        unknownHolder = unknownHolder || (!card.heldBy.isEmpty() && !result.holders.contains(card.heldBy));
    if (unknownHolder) {
        try {
            const QList<Lesson> now = co_await lessons.fetchAllLessonsStrict(schoolId, version);
            for (const Lesson& l : now)
                for (const AscCardLeftOut& card : std::as_const(result.named))
                    if (card.heldBy == l.id.toLower())
                        result.holders.insert(card.heldBy, l);
        } catch (const std::exception& e) {
            logDiagnostic(QStringLiteral("Error reading the lessons that hold imported cards' cells: ") + errorText(e));
        }
    }
    co_return result;
}
