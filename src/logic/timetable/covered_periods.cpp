/*
 * Turns the school's coming covers into the lesson, day and period each covers. fetchFrom reads
 * the dated covers, then fetches all their covered slots in one read, and keeps only the covers
 * whose slot is an object with a lesson id. periodKey gives the key that matches these periods to
 * timetable rows.
 */
#include "logic/timetable/covered_periods.h"

#include "data/services/substitutions_repository.h"
#include "logic/substitutions/record_card_texts.h"
#include "utils/json.h"
#include "utils/substitution_labels.h"

namespace coveredperiods {

// The lesson id goes through the same idKey used to look up slots; day 2, period 3 ends the key
// with "@2.3".
QString periodKey(const QString& lessonId, int dayIndex, int periodIndex) {
    return recordtexts::idKey(lessonId) + QLatin1Char('@') + QString::number(dayIndex) + QLatin1Char('.') +
           QString::number(periodIndex);
}

QCoro::Task<QList<CoveredPeriod>> fetchFrom(const SubstitutionsRepository& substitutions, QString schoolId,
                                            QDate from) {
    const QList<SubstitutionsRepository::DatedCover> dated = co_await substitutions.fetchCoversFromStrict(schoolId, from);
    QList<CoveredPeriod> out;
    // With no covers, the second read is skipped.
    if (dated.isEmpty())
        co_return out;
    QList<SubstituteAssignment> covers;
    for (const SubstitutionsRepository::DatedCover& d : dated)
        covers.append(d.cover);
    const QHash<QString, ScheduleSlotRow> coveredSlots = co_await substitutions.fetchCoveredSlotsStrict(covers);
    for (const SubstitutionsRepository::DatedCover& d : dated) {
        // A missing slot becomes a null Json, which the check below drops.
        const Json slot = coveredSlots.value(recordtexts::idKey(d.cover.slotId), Json(nullptr));
        const std::optional<QString> lesson = json::textOf(json::member(slot, "lesson_id"));
        if (!slot.is_object() || !lesson)
            continue;
        // The output keeps the order in which the covers were read.
        out.append(CoveredPeriod{d.cover, d.date, *lesson, substitutionlabels::slotDayIndex(slot),
                                 substitutionlabels::slotPeriodIndex(slot)});
    }
    co_return out;
}

}  // namespace coveredperiods
