// tavro-bench-slot-writes: how many slot rows each whole-timetable write touches when one lesson of a
// 1,000-slot timetable has moved. The three writes keep the row of every slot whose lesson, day and period
// stay, so each should touch a handful of rows (the moved slot deleted, its new cell inserted), not the
// whole version.
//
//   tavro-bench-slot-writes --url URL --anon-key KEY --email E --password P [--version 3] [--slots 1000]
//
// It seeds a subject and lessons into the given schedule version of the account's school (which must be
// empty there: use a version the school does not use, or a copy made for benchmarking), then for each write
// prints the rows the database function says it wrote, the rows found changed by comparing the version
// before and after (ids gone, ids new, rooms or locks changed in place), the requests and the time. The
// version is emptied again at the end.
#include "bench_account.h"

#include "data/models/schedule_slot.h"
#include "data/services/lessons_repository.h"
#include "data/services/save_schedule_stats.h"
#include "data/services/timetable_repository.h"

#include <QCoreApplication>
#include <QMap>

#include <cstdio>

namespace {

std::string s(const QString& v) {
    return v.toStdString();
}

constexpr int kDays = 5;
constexpr int kPeriods = 8;

struct Slot {
    QString lesson;
    int day = 0;
    int period = 0;
    Json room;
    Json locked;
};

// The version's rows by id.
QMap<QString, Slot> readVersion(const TimetableRepository& timetable, const QString& schoolId, int version) {
    QMap<QString, Slot> out;
    for (const Json& row : runTask(timetable._pagedSelectScheduleSlots(schoolId, version, "*")))
        out.insert(QString::fromStdString(row["id"]),
                   Slot{QString::fromStdString(row["lesson_id"]), row["day_index"].get<int>(),
                        row["period_index"].get<int>(), row["assigned_room_id"], row["is_locked"]});
    return out;
}

struct Diff {
    int deleted = 0, inserted = 0, updated = 0;
    int total() const { return deleted + inserted + updated; }
};

Diff compare(const QMap<QString, Slot>& before, const QMap<QString, Slot>& after) {
    Diff d;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const auto found = after.constFind(it.key());
        if (found == after.cend())
            ++d.deleted;
        else if (found->lesson != it->lesson || found->day != it->day || found->period != it->period ||
                 found->room != it->room || found->locked != it->locked)
            ++d.updated;
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (!before.contains(it.key()))
            ++d.inserted;
    return d;
}

// The version's slots as save rows, with the first slot of `lesson` moved to the first free cell of its day.
Json rowsWithOneMove(const QMap<QString, Slot>& version, const QString& lesson) {
    QSet<QString> taken;
    for (const Slot& slot : version)
        if (slot.lesson == lesson)
            taken.insert(QString::number(slot.day) + "_" + QString::number(slot.period));
    Json rows = Json::array();
    bool moved = false;
    for (const Slot& slot : version) {
        Json row{{"lesson_id", s(slot.lesson)}, {"day_index", slot.day}, {"period_index", slot.period},
                 {"assigned_room_id", slot.room}, {"is_locked", slot.locked}};
        if (!moved && slot.lesson == lesson) {
            for (int p = 0; p < kPeriods; ++p)
                if (!taken.contains(QString::number(slot.day) + "_" + QString::number(p))) {
                    row["period_index"] = p;
                    moved = true;
                    break;
                }
        }
        rows.push_back(row);
    }
    return rows;
}

void report(const char* what, const QString& functionSays, const Diff& found, const bench::Measure& m, qsizetype size) {
    std::printf("%-16s | %-40s | %3d deleted %3d inserted %3d updated = %4d of %lld | %3d req %5lld ms\n", what,
                qPrintable(functionSays), found.deleted, found.inserted, found.updated, found.total(),
                static_cast<long long>(size), m.requests, static_cast<long long>(m.ms));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bench::Account account(args);
    const int version = bench::option(args, "--version", "3").toInt();
    const int slotCount = bench::option(args, "--slots", "1000").toInt();
    if (!account.complete() || version < 1 || version > 3 || slotCount < 1)
        return bench::usage("tavro-bench-slot-writes", "[--version 1..3] [--slots N]");
    bench::AccountClient connection(account);
    BackendClient& client = connection.client;
    QString schoolId;
    const TimetableRepository timetable(client);
    const LessonsRepository plan(client);
    try {
        schoolId = connection.signInToSchool(account);
        if (!readVersion(timetable, schoolId, version).isEmpty() ||
            !runTask(client.from("lessons").select("id").eq("school_id", schoolId).eq("schedule_version", version).exec())
                 .empty())
            throw std::runtime_error("the version already holds lessons or slots: choose an empty one");

        // Lessons of 20 slots each, on distinct cells of a 5-day, 8-period week.
        const Json subject = runTask(client.from("subjects")
                                         .insert(Json{{"school_id", s(schoolId)}, {"name", "مادة القياس"}})
                                         .select("id")
                                         .single()
                                         .exec());
        const int perLesson = 20;
        const int lessonCount = (slotCount + perLesson - 1) / perLesson;
        Json lessonRows = Json::array();
        for (int l = 0; l < lessonCount; ++l)
            lessonRows.push_back(Json{{"school_id", s(schoolId)}, {"subject_id", subject["id"]}, {"periods_count", perLesson},
                                      {"duration", 1}, {"schedule_version", version}, {"class_ids", Json::array()}});
        const Json lessons = runTask(client.from("lessons").insert(lessonRows).select("id").exec());
        Json slotRows = Json::array();
        for (int i = 0; i < slotCount; ++i) {
            const int l = i / perLesson, k = i % perLesson;
            const int cell = (k * 2 + l) % (kDays * kPeriods);
            slotRows.push_back(Json{{"school_id", s(schoolId)}, {"lesson_id", lessons[l]["id"]},
                                    {"day_index", cell / kPeriods}, {"period_index", cell % kPeriods},
                                    {"schedule_version", version}});
        }
        for (size_t start = 0; start < slotRows.size(); start += 400) {
            Json batch = Json::array();
            for (size_t i = start; i < std::min(slotRows.size(), start + 400); ++i)
                batch.push_back(slotRows[i]);
            runTask(client.from("schedule_slots").insert(batch).exec());
        }

        bench::RequestCounter counter;
        counter.install();
        std::printf("version %d of school %s: %d slots of %d lessons; each write moves one lesson\n", version,
                    qPrintable(schoolId), slotCount, lessonCount);

        // Manual save: the master timetable's rows with one lesson moved.
        QMap<QString, Slot> before = readVersion(timetable, schoolId, version);
        const QString movedLesson = QString::fromStdString(lessons[0]["id"]);
        Json rows = rowsWithOneMove(before, movedLesson);
        Json written;
        const bench::Measure manual = bench::measure([&] {
            written = runTask(client.rpc("replace_schedule_slots", Json{{"p_school_id", s(schoolId)},
                                                                      {"p_schedule_version", version},
                                                                      {"p_rows", rows}})
                                  .exec());
        });
        QMap<QString, Slot> after = readVersion(timetable, schoolId, version);
        report("manual save", "rows written " + QString::number(written.get<long long>()), compare(before, after),
               manual, before.size());

        // Generated save: the engine's result is the timetable with another lesson moved, nothing locked.
        before = after;
        const Json engineRows = rowsWithOneMove(before, QString::fromStdString(lessons[1]["id"]));
        Json answer;
        const bench::Measure generated = bench::measure([&] {
            answer = runTask(client.rpc("save_generated_schedule", Json{{"p_school_id", s(schoolId)},
                                                                       {"p_schedule_version", version},
                                                                       {"p_rows", engineRows}})
                                 .exec());
        });
        after = readVersion(timetable, schoolId, version);
        const auto says = [](const Json& a) {
            return QStringLiteral("%1 deleted %2 inserted %3 updated")
                .arg(a["rows_deleted"].get<long long>())
                .arg(a["rows_inserted"].get<long long>())
                .arg(a["rows_updated"].get<long long>());
        };
        report("generated save", says(answer), compare(before, after), generated, before.size());

        // Snapshot restore: a copy saved now, a third lesson moved by a manual save, then the copy restored.
        const std::optional<QString> snapshot =
            runTask(timetable.saveScheduleSnapshot(schoolId, version, "قياس", std::nullopt));
        if (!snapshot)
            throw std::runtime_error("the snapshot could not be saved");
        runTask(client.rpc("replace_schedule_slots",
                           Json{{"p_school_id", s(schoolId)}, {"p_schedule_version", version},
                                {"p_rows", rowsWithOneMove(after, QString::fromStdString(lessons[2]["id"]))}})
                    .exec());
        before = readVersion(timetable, schoolId, version);
        const bench::Measure restore = bench::measure([&] {
            answer = runTask(client.rpc("restore_schedule_snapshot",
                                        Json{{"p_school_id", s(schoolId)}, {"p_snapshot_id", s(*snapshot)}})
                                 .exec());
        });
        after = readVersion(timetable, schoolId, version);
        report("snapshot restore", says(answer), compare(before, after), restore, before.size());

        runTask(timetable.deleteScheduleSnapshot(*snapshot, schoolId));
        runTask(plan.deleteAllLessonsAndSlotsForScheduleVersion(schoolId, version));
        runTask(client.from("subjects").remove().eq("id", QString::fromStdString(subject["id"])).exec());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
}
