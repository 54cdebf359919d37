#include "logic/timetable/covered_periods.h"

#include "data/services/substitutions_repository.h"
#include "logic/substitutions/record_card_texts.h"
#include "logic/substitutions/record_rules.h"
#include "utils/json.h"
#include "utils/substitution_labels.h"

namespace coveredperiods {

QString periodKey(const QString& lessonId, int dayIndex, int periodIndex) {
    return recordtexts::idKey(lessonId) + QLatin1Char('@') + QString::number(dayIndex) + QLatin1Char('.') +
           QString::number(periodIndex);
}

QCoro::Task<QList<CoveredPeriod>> fetchFrom(const SubstitutionsRepository& substitutions, QString schoolId,
                                            QDate from) {
    const QList<SubstituteAssignment> assignments = co_await substitutions.fetchSubstituteAssignmentsStrict(schoolId);
    QList<SubstituteAssignment> live;
    QStringList absenceIds;
    for (const SubstituteAssignment& a : assignments) {
        if (a.status == recordstatus::cancelled)
            continue;
        live.append(a);
        if (a.absenceId)
            absenceIds.append(*a.absenceId);
    }
    QList<CoveredPeriod> out;
    if (live.isEmpty())
        co_return out;
    QHash<QString, TeacherAbsence> absences;
    if (!absenceIds.isEmpty())
        absences = co_await substitutions.fetchAbsencesByIdsStrict(absenceIds);
    QList<SubstituteAssignment> coming;
    QList<QDate> dates;
    for (const SubstituteAssignment& a : live) {
        const QDate date = recordrules::coverDisplayDate(a, absences);
        if (date >= from) {
            coming.append(a);
            dates.append(date);
        }
    }
    if (coming.isEmpty())
        co_return out;
    const QHash<QString, ScheduleSlotRow> coveredSlots = co_await substitutions.fetchCoveredSlotsStrict(coming);
    for (qsizetype i = 0; i < coming.size(); ++i) {
        const Json slot = coveredSlots.value(recordtexts::idKey(coming.at(i).slotId), Json(nullptr));
        const std::optional<QString> lesson = json::textOf(json::member(slot, "lesson_id"));
        if (!slot.is_object() || !lesson)
            continue;
        out.append(CoveredPeriod{coming.at(i), dates.at(i), *lesson, substitutionlabels::slotDayIndex(slot),
                                 substitutionlabels::slotPeriodIndex(slot)});
    }
    co_return out;
}

}  // namespace coveredperiods
