// The look at the covers: a period that a substitute covers today or later keeps its cover where it was, so
// a save or a kick-out that moves or takes it off names the cover and asks first.
#include "logic/timetable/master_timetable_state.h"

#include "data/services/substitutions_repository.h"
#include "logic/providers/teachers_provider.h"
#include "logic/timetable/covered_periods.h"
#include "logic/timetable/timetable_failure_text.h"
#include "utils/json.h"

#include <QHash>
#include <QSet>
#include <QPointer>

#include <optional>

bool MasterTimetableState::asksAboutCovers() const {
    return m_inputs.substitutions && m_scheduleVersion;
}

QHash<QString, SlotEntry> MasterTimetableState::leavingPeriods(const SlotMap& saved) const {
    QHash<QString, SlotEntry> leaving;
    if (!asksAboutCovers())
        return leaving;
    // A loaded period still standing where it was, under the same row with the same lesson, is saved: that
    // answers almost every period of a save at one lookup each. Only a period not found so is looked for
    // among every saved period, by the key the covers use (its case, another row).
    std::optional<QSet<QString>> savedKeys;
    const auto isSaved = [&](const QString& lessonId, int day, int period) {
        if (!savedKeys) {
            savedKeys.emplace();
            savedKeys->reserve(saved.size() + saved.keptAside.size());
            saved.forEach([&](const SlotEntry& e) {
                if (!e.isPartnerView)
                    savedKeys->insert(coveredperiods::periodKey(e.lessonId, e.dayIndex, e.periodIndex));
            });
            for (const SlotMap::KeptAside& a : saved.keptAside)
                savedKeys->insert(coveredperiods::periodKey(
                    json::textOf(json::member(a.row, "lesson_id")).value_or(QString()),
                    int(json::intOf(json::member(a.row, "day_index")).value_or(-1)),
                    int(json::intOf(json::member(a.row, "period_index")).value_or(-1))));
        }
        return savedKeys->contains(coveredperiods::periodKey(lessonId, day, period));
    };
    const SlotMap& loaded = m_editor->loadedSlotMap();
    loaded.forEach([&](const SlotEntry& e) {
        if (e.isPartnerView)
            return;
        if (const SlotEntry* now = saved.find(e.key()); now && !now->isPartnerView && now->lessonId == e.lessonId)
            return;
        if (!isSaved(e.lessonId, e.dayIndex, e.periodIndex))
            leaving.insert(coveredperiods::periodKey(e.lessonId, e.dayIndex, e.periodIndex), e);
    });
    for (const SlotMap::KeptAside& a : loaded.keptAside) {
        if (const SlotEntry* now = saved.keptAsideAt(a.key); now && now->lessonId == a.lessonId)
            continue;
        if (!isSaved(a.lessonId, a.key.day, a.key.period))
            leaving.insert(coveredperiods::periodKey(a.lessonId, a.key.day, a.key.period), a.entry);
    }
    return leaving;
}

QCoro::Task<bool> MasterTimetableState::_confirmMovingCovers(const SlotMap& saved) {
    return _confirmLeavingCovers(leavingPeriods(saved), CoveredPeriodsWrite::Save);
}

QCoro::Task<bool> MasterTimetableState::_confirmKickingOutCovers(QList<LessonCell> cells) {
    // Only stored periods carry covers: a cell placed since the load is not one. Each cell's loaded entry is
    // looked up in its own cell of the loaded map (the last of its lesson there, a row kept aside before an
    // entry).
    QHash<QString, SlotEntry> leaving;
    if (asksAboutCovers()) {
        const SlotMap& loaded = m_editor->loadedSlotMap();
        for (const LessonCell& c : cells) {
            const QString key = coveredperiods::periodKey(c.lessonId, c.day, c.period);
            const SlotEntry* found = nullptr;
            for (const SlotEntry* e : loaded.entriesAt(c.day, c.period))
                if (!e->isPartnerView && coveredperiods::periodKey(e->lessonId, c.day, c.period) == key)
                    found = e;
            for (const SlotEntry* e : loaded.keptAsideAt(c.day, c.period))
                if (coveredperiods::periodKey(e->lessonId, c.day, c.period) == key)
                    found = e;
            if (found)
                leaving.insert(key, *found);
        }
    }
    const bool goOn = co_await _confirmLeavingCovers(std::move(leaving), CoveredPeriodsWrite::KickOut);
    co_return goOn;
}

QCoro::Task<bool> MasterTimetableState::_confirmLeavingCovers(QHash<QString, SlotEntry> leaving,
                                                              CoveredPeriodsWrite write) {
    QPointer<MasterTimetableState> self(this);
    if (!asksAboutCovers() || leaving.isEmpty())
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
