#pragma once

#include "data/models/ordered_map.h"
#include "data/models/school.h"
#include "utils/json.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

// The rules of the school settings screen without widgets: one schedule version's settings, the
// three versions as stored in `schools.schedule_versions_config`, the day timeline of periods and
// breaks, and the form that edits one version at a time.

// One schedule version's days, periods and breaks. A value: capturing the form makes a new one.
struct VersionConfig {
    QStringList workDays;
    int periodsCount = 7;
    OrderedMap<QString, QString> periodsTimings;
    int breaksCount = 0;
    OrderedMap<QString, QString> breaksTimings;
    QList<int> breaksAfterPeriods;

    // Sunday to Thursday, 7 periods, no breaks, no timings.
    static VersionConfig defaults();
    // One version's settings object. Day names not among `weekDays` are dropped (repeats stay); none
    // left: Sunday to Thursday. A count that is not an integer takes its default. Throws FormatError
    // when work_days is not a list, a timing map is not an object of texts, or a break position is
    // not an integer.
    static VersionConfig fromMap(const Json& object, const QStringList& weekDays);
    // The six keys in stored order.
    Json toJson() const;

    bool operator==(const VersionConfig&) const = default;
};

// Schedule version (1 to 3) to its settings.
using VersionConfigs = std::map<int, VersionConfig>;

// The three versions of a school row: those of the stored document that are objects, and the
// top-level columns (work days normalised) for every version the document lacks. Throws FormatError
// for a version object that cannot be read.
VersionConfigs resolveVersionConfigs(const School& school);

// The document of every version held, keyed "1" to "3" in version order.
Json versionsDocument(const VersionConfigs& configs);

// One row of the day timeline.
struct TimelineItem {
    enum Kind { Period, Break };
    Kind kind = Period;
    int number = 1;  // from 1

    bool operator==(const TimelineItem&) const = default;
};
using Timeline = QList<TimelineItem>;

// Periods 1..periods in order with the breaks placed after the periods that `positions` name (0:
// before the first period); breaks not placed that way follow the last period. Without positions
// every break follows the last period.
Timeline buildTimeline(int periods, int breaks, const std::optional<QList<int>>& positions = std::nullopt);
// For each break in timeline order, the number of the nearest period before it (0 when none).
QList<int> breakPositions(const Timeline& timeline);
// The timeline with the row at `from` taken out and put in at `to` (both places before the move; a
// row moved down lands at to - 1). Places out of range leave it as it is.
Timeline movedTimelineRow(const Timeline& timeline, int from, int to);

// The form of the days-and-periods section: the shown version's settings and the timing texts typed
// so far. The timing texts of periods up to 10 and breaks up to 6 exist whatever the counts, so a
// count lowered and raised again brings a period's timing back.
class SchoolSettingsForm {
public:
    static constexpr int maxPeriods = 10;
    static constexpr int maxBreaks = 6;

    // Shows a version's settings: the counts, a copy of its days, the timings of periods 1..10 and
    // breaks 1..6, and the timeline with its stored break places.
    void apply(const VersionConfig& config);
    // The version's settings as the form holds them: timings for periods 1..count and breaks 1..count
    // only, break places from the timeline.
    VersionConfig capture() const;

    const QStringList& workDays() const { return m_workDays; }
    int periodsCount() const { return m_periodsCount; }
    int breaksCount() const { return m_breaksCount; }
    const Timeline& timeline() const { return m_timeline; }

    // Each returns whether anything changed. A count change rebuilds the timeline without break places.
    bool addPeriod();      // up to 10
    bool removePeriod();   // down to 1; the removed period's timing is kept
    bool addBreak();       // up to 6
    bool removeBreak();    // down to 0; the highest break's timing is dropped
    // Ticking appends the day at the end of the work days; clearing removes its first occurrence.
    bool setDaySelected(const QString& day, bool selected);
    // Moves a break row; other rows do not move.
    bool moveTimelineRow(int from, int to);

    QString periodTiming(int number) const { return m_periodTexts.value(number); }
    QString breakTiming(int number) const { return m_breakTexts.value(number); }
    void setPeriodTiming(int number, const QString& text) { m_periodTexts.insert(number, text); }
    void setBreakTiming(int number, const QString& text) { m_breakTexts.insert(number, text); }

    // The timing maps as written: "1".."count" to the typed text, "" when none.
    OrderedMap<QString, QString> periodsTimings() const;
    OrderedMap<QString, QString> breaksTimings() const;

private:
    QStringList m_workDays = VersionConfig::defaults().workDays;
    int m_periodsCount = 7;
    int m_breaksCount = 0;
    QMap<int, QString> m_periodTexts;
    QMap<int, QString> m_breakTexts;
    Timeline m_timeline = buildTimeline(7, 0);
};

// Two rows of the day whose timings share some minutes ("11:25 - 12:10" then "11:55 - 12:40"), in the
// day's order.
struct TimingOverlap {
    TimelineItem first;
    QString firstTiming;
    TimelineItem second;
    QString secondTiming;
};
// The first two rows of the form's day (periods and breaks, in the timeline's order) whose timings overlap.
// A timing is read as "hh:mm - hh:mm" (Arabic-Indic digits too); a free text that is no such range, or a
// range that does not end after it starts (a 12-hour "12:40 - 01:25"), is passed over. Rows that only
// touch ("08:00 - 08:45", "08:45 - 09:30") do not overlap.
std::optional<TimingOverlap> firstTimingOverlap(const SchoolSettingsForm& form);

// The school's basic data as the settings screen edits it.
struct SchoolBasicData {
    QString name;
    QString districtName;
    QString educationalStage;
    QString principalName;
    QString viceName;
    QString logoUrl;       // as typed; trimmed and null when empty on writing
    QString stateLogoUrl;
    bool showTeacherScheduleInApp = true;
};

// The save's update of the school row: the 16 settings keys in their order, the active version's
// settings in the top-level columns and every version in the document.
Json schoolSettingsSaveRow(const SchoolBasicData& basic, int activeVersion, const VersionConfigs& configs);
// A version switch's update: the new active version, its settings in the top-level columns and the
// document of every version. The basic data is not written.
Json versionSwitchRow(int activeVersion, const VersionConfigs& configs);

// The save's row of a school as stored: what the settings screen writes when saved straight after loading
// the row (the stage "ثانوي" when empty, each version as the form captures it).
Json storedSettingsSaveRow(const School& school);

// A save over another machine's change of the settings: what the user changed, from `baseline` (the
// screen's row as it loaded) to `edited` (its row now), applied onto `stored` (storedSettingsSaveRow of
// the row as stored now), each version's days, periods and breaks field by field inside the document
// (timings timing by timing); the top-level day and period columns follow the document's entry of the
// active version. Answers only the keys whose value differs from `stored`: what the user did not change
// stays as the other machine stored it.
Json settingsSaveOverRow(const Json& baseline, const Json& edited, const Json& stored);

// The four educational stages offered, in order.
const QStringList& educationalStages();
