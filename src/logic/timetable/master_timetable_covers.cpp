// The look at the covers: a period that a substitute covers today or later keeps its cover where it was, so
// a save or a kick-out that moves or takes it off names the cover and asks first.
#include "logic/timetable/master_timetable_state.h"

#include "data/services/substitutions_repository.h"
#include "logic/providers/teachers_provider.h"
#include "logic/timetable/covered_periods.h"
#include "logic/timetable/timetable_failure_text.h"
#include "utils/json.h"

#include <QHash>
#include <QPointer>

QHash<QString, SlotEntry> MasterTimetableState::loadedPeriods() const {
    QHash<QString, SlotEntry> loaded;
    m_editor->loadedSlotMap().forEach([&](const SlotEntry& e) {
        if (!e.isPartnerView)
            loaded.insert(coveredperiods::periodKey(e.lessonId, e.dayIndex, e.periodIndex), e);
    });
    for (const SlotMap::KeptAside& a : m_editor->loadedSlotMap().keptAside)
        loaded.insert(coveredperiods::periodKey(a.lessonId, a.key.day, a.key.period), a.entry);
    return loaded;
}

QCoro::Task<bool> MasterTimetableState::_confirmMovingCovers(QList<Json> rows) {
    // The periods the save would no longer hold, each with the loaded entry that names it.
    QHash<QString, SlotEntry> leaving = loadedPeriods();
    for (const Json& row : rows) {
        const QString lesson = json::textOf(json::member(row, "lesson_id")).value_or(QString());
        const int day = int(json::intOf(json::member(row, "day_index")).value_or(-1));
        const int period = int(json::intOf(json::member(row, "period_index")).value_or(-1));
        leaving.remove(coveredperiods::periodKey(lesson, day, period));
    }
    const bool goOn = co_await _confirmLeavingCovers(std::move(leaving), CoveredPeriodsWrite::Save);
    co_return goOn;
}

QCoro::Task<bool> MasterTimetableState::_confirmKickingOutCovers(QList<LessonCell> cells) {
    // Only stored periods carry covers: a cell placed since the load is not one.
    const QHash<QString, SlotEntry> loaded = loadedPeriods();
    QHash<QString, SlotEntry> leaving;
    for (const LessonCell& c : cells) {
        const QString key = coveredperiods::periodKey(c.lessonId, c.day, c.period);
        if (const auto entry = loaded.constFind(key); entry != loaded.constEnd())
            leaving.insert(key, *entry);
    }
    const bool goOn = co_await _confirmLeavingCovers(std::move(leaving), CoveredPeriodsWrite::KickOut);
    co_return goOn;
}

QCoro::Task<bool> MasterTimetableState::_confirmLeavingCovers(QHash<QString, SlotEntry> leaving,
                                                              CoveredPeriodsWrite write) {
    QPointer<MasterTimetableState> self(this);
    if (!m_inputs.substitutions || !m_scheduleVersion || leaving.isEmpty())
        co_return true;

    const SubstitutionsRepository substitutions = *m_inputs.substitutions;
    QList<CoveredPeriod> covers;
    std::optional<QString> failure;
    try {
        covers = co_await coveredperiods::fetchFrom(substitutions, m_schoolId, QDate::currentDate());
    } catch (const std::exception& e) {
        failure = timetableFailureText(e);
    }
    if (!self)
        co_return false;
    if (failure) {
        show((write == CoveredPeriodsWrite::Save
                  ? QStringLiteral("❌ فشل الحفظ: تعذّرت قراءة حصص الاحتياط المسجلة، فلم يُحفظ شيء: ")
                  : QStringLiteral("❌ لم تُوضع الحصة: تعذّرت قراءة حصص الاحتياط المسجلة، فلم يتغير شيء: ")) +
                 *failure,
             PromptTone::Failure, 6000);
        co_return false;
    }
    QHash<QString, QString> teacherNames;
    for (const Teacher& t : m_inputs.teachers->teachers())
        teacherNames.insert(t.id, t.name);
    const QStringList& days = m_editor->days();
    QStringList lines;
    for (const CoveredPeriod& c : covers) {
        const auto entry = leaving.constFind(coveredperiods::periodKey(c.lessonId, c.dayIndex, c.periodIndex));
        if (entry == leaving.constEnd())
            continue;
        const QString day = c.dayIndex >= 0 && c.dayIndex < days.size() ? days.at(c.dayIndex)
                                                                          : QStringLiteral("يوم %1").arg(c.dayIndex + 1);
        lines << lessonLabel(*entry, teacherNames) + QStringLiteral(" : ") + day + QStringLiteral("، الحصة ") +
                     QString::number(c.periodIndex + 1) + QStringLiteral(" — يغطيها ") +
                     shownName(teacherName(c.cover.substituteTeacherId)) + QStringLiteral(" يوم ") +
                     c.date.toString(QStringLiteral("yyyy-MM-dd"));
    }
    if (lines.isEmpty() || !m_prompts)
        co_return true;
    const bool goOnAnyway = co_await m_prompts->confirmMovingCoveredPeriods(lines, write);
    co_return self && goOnAnyway;
}
