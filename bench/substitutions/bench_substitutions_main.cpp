// tavro-bench-substitutions: the cover look-ups of a school loaded by tavro-load-school and generated,
// with 50 to 800 substitute assignments and lesson swaps seeded into it, one size after the other.
//
//   tavro-bench-substitutions --url URL --anon-key KEY --email E --password P [--date yyyy-MM-dd]
//
// For each size it prints the requests and the time of: the slots needing a substitute on the date
// (ten absent teachers) with every cell's candidates, the busy substitutes of the date, the slot
// details of every swap; then what the tabs read: the cover tab's display dates and slot details, the
// statistics tab's load and the date's swaps report. The seeded rows stay in the school (use a copy made
// for benchmarking).
#include "bench_account.h"

#include "data/services/repositories.h"
#include "utils/substitution_labels.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

std::string s(const QString& v) {
    return v.toStdString();
}

// Inserts `rows` into `table` in batches of 400, one request each, asking back only the ids, and
// answers the stored rows in insert order; 850 rows go as batches of 400, 400 and 50, three
// requests, and an empty `rows` sends none and answers an empty array.
Json insertRows(BackendClient& client, const QString& table, const Json& rows) {
    Json stored = Json::array();
    for (size_t start = 0; start < rows.size(); start += 400) {
        Json batch = Json::array();
        for (size_t i = start; i < std::min(rows.size(), start + 400); ++i)
            batch.push_back(rows[i]);
        const Json page = runTask(client.from(table).insert(batch).select(QStringLiteral("id")).exec());
        for (const Json& r : page)
            stored.push_back(r);
    }
    return stored;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bench::Account account(args);
    const QDate date = QDate::fromString(bench::option(args, "--date", "2026-03-08"), Qt::ISODate);
    // An unreadable --date gives an invalid QDate, so a bad date takes the usage path with exit
    // code 2, as a missing account option does.
    if (!account.complete() || !date.isValid())
        return bench::usage("tavro-bench-substitutions", "[--date yyyy-MM-dd]");
    bench::AccountClient connection(account);
    BackendClient& client = connection.client;
    try {
        const QString schoolId = connection.signInToSchool(account);
        const Repositories repositories(client);
        const SubstitutionsRepository& db = repositories.substitutions;
        const School settings = runTask(repositories.school.fetchSchoolData(schoolId));
        // The date must fall on one of the school's work days; its index there is the day the slot
        // look-ups below ask about.
        const std::optional<int> day = substitutionlabels::dayIndexOfDate(date, settings.workDays);
        if (!day)
            throw std::runtime_error("the date is no work day of the school");
        const ScheduleSlotRows allSlots = runTask(db.fetchAllScheduleSlots(schoolId));
        // These slots are the pool every seeded assignment and swap is drawn from, indexed modulo
        // their count below, so an empty pool stops the run here.
        if (allSlots.isEmpty())
            throw std::runtime_error("the school's active version has no slots: generate its timetable first");

        // Ten absent teachers on the date: the teachers of the date's first slots.
        QStringList absent;
        // Walks the slots in the order fetched, taking each new teacher of a slot on the date's
        // day, until ten are found; a day with fewer teachers gives fewer absences.
        for (const Json& slot : allSlots) {
            const QString teacher = json::textOf(json::member(json::member(slot, "lesson"), "teacher_id")).value_or("");
            if (substitutionlabels::slotDayIndex(slot) == *day && !teacher.isEmpty() && !absent.contains(teacher))
                absent << teacher;
            if (absent.size() == 10)
                break;
        }
        Json absences = Json::array();
        for (const QString& t : absent)
            absences.push_back(Json{{"school_id", s(schoolId)}, {"teacher_id", s(t)},
                                    {"absence_date", s(date.toString(Qt::ISODate))}, {"absence_type", "full"},
                                    {"affected_periods", Json::array()}, {"status", "confirmed"}});
        const Json absenceIds = insertRows(client, "teacher_absences", absences);
        // Earlier dates' absences for the older assignments.
        Json earlier = Json::array();
        // Forty weekly absences of the first absent teacher, 7, 14 and so on up to 280 days before
        // the date, so most seeded assignments point at absences outside the benchmarked day.
        for (int w = 1; w <= 40; ++w)
            earlier.push_back(Json{{"school_id", s(schoolId)}, {"teacher_id", s(absent.first())},
                                   {"absence_date", s(date.addDays(-7 * w).toString(Qt::ISODate))},
                                   {"absence_type", "full"}, {"affected_periods", Json::array()}, {"status", "confirmed"}});
        const Json earlierIds = insertRows(client, "teacher_absences", earlier);

        // Installed after seeding: from here the backend's request lines are counted and kept off
        // the terminal, and each measure below starts its count from zero.
        bench::RequestCounter counter;
        counter.install();

        std::printf("%6s | %-38s | %-24s | %-24s\n", "size", "needing + candidates (req, ms, slots)",
                    "busy substitutes (req, ms)", "swap slot details (req, ms)");
        // Rows seeded for smaller sizes stay, so each size only adds indices from `seeded` up to
        // `size`: the 100 round adds 50 to 99, leaving 100 assignments and 100 swaps in all.
        int seeded = 0;
        for (int size : {50, 100, 200, 400, 800}) {
            Json assignments = Json::array();
            Json swaps = Json::array();
            for (int i = seeded; i < size; ++i) {
                // Both slots cycle through the pool; with 120 slots, i = 2 takes slot 2 as the
                // covered one and slot 17 as the substitute's slot and swap partner.
                const Json& slot = allSlots.at(i % allSlots.size());
                const Json& other = allSlots.at((i * 7 + 3) % allSlots.size());
                // One in ten belongs to the benchmark date; the rest to earlier weeks.
                const Json& absenceId = i % 10 == 0 ? absenceIds[i / 10 % absenceIds.size()]["id"]
                                                    : earlierIds[i % earlierIds.size()]["id"];
                // Every tenth index takes a date absence, number i / 10 modulo their count, so i =
                // 30 uses the fourth; the others take earlier absence i modulo 40. Every fifth
                // assignment is seeded cancelled.
                assignments.push_back(Json{{"school_id", s(schoolId)}, {"absence_id", absenceId},
                                           {"original_teacher_id", slot["lesson"]["teacher_id"]},
                                           {"substitute_teacher_id", other["lesson"]["teacher_id"]},
                                           {"slot_id", slot["id"]}, {"status", i % 5 == 0 ? "cancelled" : "confirmed"}});
                // Swap dates spread over the date and the 59 days before it (i % 60), so only
                // indices divisible by 60 fall on the date itself.
                swaps.push_back(Json{{"school_id", s(schoolId)}, {"first_slot_id", slot["id"]},
                                     {"second_slot_id", other["id"]},
                                     {"swap_date", s(date.addDays(-(i % 60)).toString(Qt::ISODate))},
                                     {"status", "confirmed"}});
            }
            insertRows(client, "substitute_assignments", assignments);
            insertRows(client, "lesson_swaps", swaps);
            seeded = size;

            int found = 0;
            // The cover look-up as timed: the slots needing a substitute with their absences, then
            // the slots of every distinct period those occupy on the day, which give the
            // candidates, then the date's busy substitutes; `found` keeps the count of slots
            // needing one.
            const bench::Measure needing = bench::measure([&] {
                const auto slotsNeeding = runTask(db.fetchSlotsNeedingSubstituteWithAbsences(schoolId, date));
                found = slotsNeeding.size();
                QList<int> periods;
                for (const auto& n : slotsNeeding)
                    if (!periods.contains(substitutionlabels::slotPeriodIndex(n.slot)))
                        periods << substitutionlabels::slotPeriodIndex(n.slot);
                runTask(db.fetchScheduleSlotsOfPeriods(schoolId, *day, periods));
                runTask(db.fetchBusySubstitutesByCell(schoolId, date));
            });
            // The busy-substitutes read alone, the same call the look-up above ends with.
            const bench::Measure busy = bench::measure([&] { runTask(db.fetchBusySubstitutesByCell(schoolId, date)); });
            const bench::Measure details = bench::measure([&] {
                // Each swap adds both its slot ids with duplicates kept, all passed to the one
                // details call.
                const QList<LessonSwap> all = runTask(db.fetchLessonSwapsStrict(schoolId));
                QStringList ids;
                for (const LessonSwap& w : all)
                    ids << w.firstSlotId << w.secondSlotId;
                runTask(db.fetchSlotDetailsMany(ids));
            });
            std::printf("%6d | %3d req %6lld ms %5d slots          | %3d req %6lld ms        | %3d req %6lld ms\n",
                        size, needing.requests, static_cast<long long>(needing.ms), found, busy.requests,
                        static_cast<long long>(busy.ms), details.requests, static_cast<long long>(details.ms));
            // What the tabs read: the cover tab's display dates and slot details of every assignment, the
            // statistics tab's lists and every counted record's slots, the swaps report of the date.
            const bench::Measure coverTab = bench::measure([&] {
                // Assignments without an absence id add none; both id lists are deduplicated
                // before the two batch reads.
                const QList<SubstituteAssignment> all = runTask(db.fetchSubstituteAssignmentsStrict(schoolId));
                QStringList absences, slotIds;
                for (const SubstituteAssignment& a : all) {
                    if (a.absenceId)
                        absences << *a.absenceId;
                    slotIds << a.slotId;
                }
                absences.removeDuplicates();
                slotIds.removeDuplicates();
                runTask(db.fetchAbsencesByIdsStrict(absences));
                runTask(db.fetchSlotDetailsMany(slotIds));
            });
            const bench::Measure statistics = bench::measure([&] {
                const QList<SubstituteAssignment> all = runTask(db.fetchSubstituteAssignmentsStrict(schoolId));
                // Slot ids of every swap and every assignment are joined and deduplicated into one
                // details request.
                const QList<LessonSwap> swapList = runTask(db.fetchLessonSwapsStrict(schoolId));
                QStringList slotIds;
                for (const LessonSwap& w : swapList)
                    slotIds << w.firstSlotId << w.secondSlotId;
                for (const SubstituteAssignment& a : all)
                    slotIds << a.slotId;
                slotIds.removeDuplicates();
                runTask(db.fetchSlotDetailsMany(slotIds));
            });
            const bench::Measure swapsReport = bench::measure([&] {
                const QList<LessonSwap> swapList = runTask(db.fetchLessonSwapsStrict(schoolId));
                QStringList slotIds;
                // Only swaps whose date part equals the benchmark date give slot ids; when none
                // do, an empty list is passed.
                for (const LessonSwap& w : swapList)
                    if (w.swapDate.date() == date)
                        slotIds << w.firstSlotId << w.secondSlotId;
                runTask(db.fetchSlotDetailsMany(slotIds));
            });
            std::printf("       | cover tab %3d req %6lld ms | statistics %3d req %6lld ms | swaps report %3d req %6lld ms\n",
                        coverTab.requests, static_cast<long long>(coverTab.ms), statistics.requests,
                        static_cast<long long>(statistics.ms), swapsReport.requests,
                        static_cast<long long>(swapsReport.ms));
        }
    } catch (const std::exception& e) {
        // Any failure ends the run with exit code 1; the rows seeded so far are not removed.
        std::fprintf(stderr, "tavro-bench-substitutions: %s\n", qPrintable(errorText(e)));
        return 1;
    }
    // Success after all five sizes; the seeded absences, assignments and swaps remain in the
    // school.
    return 0;
}
