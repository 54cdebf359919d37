#include "logic/settings/school_settings_rules.h"

#include "utils/latin_digits.h"
#include "utils/week_days.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

[[noreturn]] void refuse(const char* key, const char* expected) {
    throw FormatError(std::string("schedule_versions_config: ") + key + " is not " + expected);
}

OrderedMap<QString, QString> textMapOf(const Json& object, const char* key) {
    OrderedMap<QString, QString> out;
    if (!object.contains(key))
        return out;
    const Json& v = object.at(key);
    if (!v.is_object())
        refuse(key, "an object of texts");
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (!it.value().is_string())
            refuse(key, "an object of texts");
        out.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value().get<std::string>()));
    }
    return out;
}

Json textMapJson(const OrderedMap<QString, QString>& map) {
    Json out = Json::object();
    for (const auto& [k, v] : map)
        out[k.toStdString()] = v.toStdString();
    return out;
}

Json textListJson(const QStringList& list) {
    Json out = Json::array();
    for (const QString& s : list)
        out.push_back(s.toStdString());
    return out;
}

Json intListJson(const QList<int>& list) {
    Json out = Json::array();
    for (int i : list)
        out.push_back(i);
    return out;
}

std::optional<QString> trimmedOrNull(const QString& text) {
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

Json textOrNull(const std::optional<QString>& text) {
    return text ? Json(text->toStdString()) : Json(nullptr);
}

void putVersionColumns(Json& row, const VersionConfig& c) {
    row["work_days"] = textListJson(c.workDays);
    row["periods_count"] = c.periodsCount;
    row["periods_timings"] = textMapJson(c.periodsTimings);
    row["breaks_count"] = c.breaksCount;
    row["breaks_timings"] = textMapJson(c.breaksTimings);
    row["breaks_after_periods"] = intListJson(c.breaksAfterPeriods);
}

const VersionConfig& activeConfig(int activeVersion, const VersionConfigs& configs) {
    static const VersionConfig fallback = VersionConfig::defaults();
    const auto it = configs.find(activeVersion);
    return it == configs.end() ? fallback : it->second;
}

}  // namespace

VersionConfig VersionConfig::defaults() {
    VersionConfig c;
    c.workDays = defaultWorkDays();
    return c;
}

VersionConfig VersionConfig::fromMap(const Json& object, const QStringList& weekDays) {
    VersionConfig c = defaults();
    if (object.contains("work_days")) {
        const Json& days = object.at("work_days");
        if (!days.is_array())
            refuse("work_days", "a list");
        QStringList kept;
        for (const Json& d : days) {
            const QString name = json::textOf(d).value_or(QString());
            if (weekDays.contains(name))
                kept.append(name);  // repeats stay, as stored
        }
        if (!kept.isEmpty())
            c.workDays = kept;
    }
    if (object.contains("periods_count") && json::isInteger(object.at("periods_count")))
        c.periodsCount = static_cast<int>(object.at("periods_count").get<long long>());
    c.periodsTimings = textMapOf(object, "periods_timings");
    if (object.contains("breaks_count") && json::isInteger(object.at("breaks_count")))
        c.breaksCount = static_cast<int>(object.at("breaks_count").get<long long>());
    c.breaksTimings = textMapOf(object, "breaks_timings");
    if (object.contains("breaks_after_periods")) {
        const Json& list = object.at("breaks_after_periods");
        if (!list.is_array())
            refuse("breaks_after_periods", "a list of integers");
        for (const Json& p : list) {
            if (!json::isInteger(p))
                refuse("breaks_after_periods", "a list of integers");
            c.breaksAfterPeriods.append(static_cast<int>(p.get<long long>()));
        }
    }
    return c;
}

Json VersionConfig::toJson() const {
    Json out = Json::object();
    putVersionColumns(out, *this);
    return out;
}

VersionConfigs resolveVersionConfigs(const School& school) {
    VersionConfigs configs;
    if (school.scheduleVersionsConfig && school.scheduleVersionsConfig->is_object()) {
        const Json& doc = *school.scheduleVersionsConfig;
        for (int v = 1; v <= 3; ++v) {
            const std::string key = std::to_string(v);
            if (doc.contains(key) && doc.at(key).is_object())
                configs[v] = VersionConfig::fromMap(doc.at(key), arabicWeekDays());
        }
    }
    if (configs.size() < 3) {
        VersionConfig top;
        top.workDays = normalizeWorkDays(school.workDays);
        top.periodsCount = school.periodsCount;
        top.periodsTimings = school.periodsTimings;
        top.breaksCount = school.breaksCount;
        top.breaksTimings = school.breaksTimings;
        top.breaksAfterPeriods = school.breaksAfterPeriods;
        for (int v = 1; v <= 3; ++v)
            if (!configs.count(v))
                configs[v] = top;
    }
    return configs;
}

Json versionsDocument(const VersionConfigs& configs) {
    Json doc = Json::object();
    for (const auto& [version, config] : configs)  // std::map: version order
        doc[std::to_string(version)] = config.toJson();
    return doc;
}

Timeline buildTimeline(int periods, int breaks, const std::optional<QList<int>>& positions) {
    Timeline out;
    int next = 1;
    const auto placeBreaks = [&](qsizetype count) {
        for (qsizetype i = 0; i < count && next <= breaks; ++i)
            out.append({TimelineItem::Break, next++});
    };
    if (positions)
        placeBreaks(positions->count(0));
    for (int p = 1; p <= periods; ++p) {
        out.append({TimelineItem::Period, p});
        if (positions)
            placeBreaks(positions->count(p));
    }
    while (next <= breaks)
        out.append({TimelineItem::Break, next++});
    return out;
}

QList<int> breakPositions(const Timeline& timeline) {
    QList<int> out;
    int lastPeriod = 0;
    for (const TimelineItem& item : timeline) {
        if (item.kind == TimelineItem::Period)
            lastPeriod = item.number;
        else
            out.append(lastPeriod);
    }
    return out;
}

Timeline movedTimelineRow(const Timeline& timeline, int from, int to) {
    if (from < 0 || from >= timeline.size() || to < 0 || to > timeline.size())
        return timeline;
    Timeline out = timeline;
    const TimelineItem item = out.takeAt(from);
    out.insert(from < to ? to - 1 : to, item);
    return out;
}

// --- SchoolSettingsForm

void SchoolSettingsForm::apply(const VersionConfig& config) {
    m_periodsCount = config.periodsCount;
    m_breaksCount = config.breaksCount;
    m_workDays = config.workDays;
    m_periodTexts.clear();
    m_breakTexts.clear();
    for (int p = 1; p <= maxPeriods; ++p)
        m_periodTexts.insert(p, config.periodsTimings.value(QString::number(p)));
    for (int b = 1; b <= maxBreaks; ++b)
        m_breakTexts.insert(b, config.breaksTimings.value(QString::number(b)));
    m_timeline = buildTimeline(m_periodsCount, m_breaksCount, config.breaksAfterPeriods);
}

VersionConfig SchoolSettingsForm::capture() const {
    VersionConfig c;
    c.workDays = m_workDays;
    c.periodsCount = m_periodsCount;
    c.periodsTimings = periodsTimings();
    c.breaksCount = m_breaksCount;
    c.breaksTimings = breaksTimings();
    c.breaksAfterPeriods = breakPositions(m_timeline);
    return c;
}

OrderedMap<QString, QString> SchoolSettingsForm::periodsTimings() const {
    OrderedMap<QString, QString> out;
    for (int p = 1; p <= m_periodsCount; ++p)
        out.insert(QString::number(p), m_periodTexts.value(p));
    return out;
}

OrderedMap<QString, QString> SchoolSettingsForm::breaksTimings() const {
    OrderedMap<QString, QString> out;
    for (int b = 1; b <= m_breaksCount; ++b)
        out.insert(QString::number(b), m_breakTexts.value(b));
    return out;
}

namespace {

// Minutes from midnight of both ends of a "hh:mm - hh:mm" timing, or none.
std::optional<std::pair<int, int>> timingRange(const QString& typed) {
    const QString text = latinDigits(typed);
    static const QRegularExpression range(
        QStringLiteral("^\\s*(\\d{1,2}):(\\d{2})\\s*[-\u2013\u2014]\\s*(\\d{1,2}):(\\d{2})\\s*$"));
    const QRegularExpressionMatch m = range.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int sh = m.captured(1).toInt(), sm = m.captured(2).toInt(), eh = m.captured(3).toInt(),
              em = m.captured(4).toInt();
    if (sh > 23 || eh > 23 || sm > 59 || em > 59)
        return std::nullopt;
    const int start = sh * 60 + sm, end = eh * 60 + em;
    if (end <= start)
        return std::nullopt;
    return std::make_pair(start, end);
}

}  // namespace

std::optional<TimingOverlap> firstTimingOverlap(const SchoolSettingsForm& form) {
    struct Timed {
        TimelineItem item;
        QString text;
        std::pair<int, int> range;
    };
    QList<Timed> timed;
    for (const TimelineItem& item : form.timeline()) {
        const QString text =
            item.kind == TimelineItem::Period ? form.periodTiming(item.number) : form.breakTiming(item.number);
        if (const auto range = timingRange(text))
            timed.append({item, text, *range});
    }
    for (qsizetype j = 1; j < timed.size(); ++j)
        for (qsizetype i = 0; i < j; ++i)
            if (timed[i].range.first < timed[j].range.second && timed[j].range.first < timed[i].range.second)
                return TimingOverlap{timed[i].item, timed[i].text, timed[j].item, timed[j].text};
    return std::nullopt;
}

bool SchoolSettingsForm::addPeriod() {
    if (m_periodsCount >= maxPeriods)
        return false;
    ++m_periodsCount;
    if (!m_periodTexts.contains(m_periodsCount))
        m_periodTexts.insert(m_periodsCount, QString());
    m_timeline = buildTimeline(m_periodsCount, m_breaksCount);
    return true;
}

bool SchoolSettingsForm::removePeriod() {
    if (m_periodsCount <= 1)
        return false;
    --m_periodsCount;
    m_timeline = buildTimeline(m_periodsCount, m_breaksCount);
    return true;
}

bool SchoolSettingsForm::addBreak() {
    if (m_breaksCount >= maxBreaks)
        return false;
    ++m_breaksCount;
    if (!m_breakTexts.contains(m_breaksCount))
        m_breakTexts.insert(m_breaksCount, QString());
    m_timeline = buildTimeline(m_periodsCount, m_breaksCount);
    return true;
}

bool SchoolSettingsForm::removeBreak() {
    if (m_breaksCount <= 0)
        return false;
    m_breakTexts.remove(m_breaksCount);
    --m_breaksCount;
    m_timeline = buildTimeline(m_periodsCount, m_breaksCount);
    return true;
}

bool SchoolSettingsForm::setDaySelected(const QString& day, bool selected) {
    if (selected) {
        if (m_workDays.contains(day))
            return false;
        m_workDays.append(day);
        return true;
    }
    return m_workDays.removeOne(day);
}

bool SchoolSettingsForm::moveTimelineRow(int from, int to) {
    if (from < 0 || from >= m_timeline.size() || m_timeline.at(from).kind != TimelineItem::Break)
        return false;
    const Timeline moved = movedTimelineRow(m_timeline, from, to);
    if (moved == m_timeline)
        return false;
    m_timeline = moved;
    return true;
}

// --- Rows

Json schoolSettingsSaveRow(const SchoolBasicData& basic, int activeVersion, const VersionConfigs& configs) {
    Json row = Json::object();
    row["name"] = basic.name.toStdString();
    row["district_name"] = basic.districtName.toStdString();
    row["educational_stage"] = basic.educationalStage.toStdString();
    row["principal_name"] = basic.principalName.toStdString();
    row["vice_principal_name"] = basic.viceName.toStdString();
    const VersionConfig& active = activeConfig(activeVersion, configs);
    row["work_days"] = textListJson(active.workDays);
    row["periods_count"] = active.periodsCount;
    row["periods_timings"] = textMapJson(active.periodsTimings);
    row["breaks_count"] = active.breaksCount;
    row["breaks_timings"] = textMapJson(active.breaksTimings);
    row["breaks_after_periods"] = intListJson(active.breaksAfterPeriods);
    row["active_schedule_version"] = activeVersion;
    row["schedule_versions_config"] = versionsDocument(configs);
    row["logo_url"] = textOrNull(trimmedOrNull(basic.logoUrl));
    row["state_logo_url"] = textOrNull(trimmedOrNull(basic.stateLogoUrl));
    row["show_teacher_schedule_in_app"] = basic.showTeacherScheduleInApp;
    return row;
}

Json versionSwitchRow(int activeVersion, const VersionConfigs& configs) {
    Json row = Json::object();
    row["active_schedule_version"] = activeVersion;
    putVersionColumns(row, activeConfig(activeVersion, configs));
    row["schedule_versions_config"] = versionsDocument(configs);
    return row;
}

const QStringList& educationalStages() {
    static const QStringList stages{QStringLiteral("رياض أطفال"), QStringLiteral("ابتدائي"),
                                    QStringLiteral("متوسط"), QStringLiteral("ثانوي")};
    return stages;
}

Json storedSettingsSaveRow(const School& school) {
    SchoolBasicData basic;
    basic.name = school.name;
    basic.districtName = school.districtName;
    basic.educationalStage = school.educationalStage.isEmpty() ? QStringLiteral("ثانوي") : school.educationalStage;
    basic.principalName = school.principalName;
    basic.viceName = school.vicePrincipalName;
    basic.logoUrl = school.logoUrl.value_or(QString());
    basic.stateLogoUrl = school.stateLogoUrl.value_or(QString());
    basic.showTeacherScheduleInApp = school.showTeacherScheduleInApp;
    VersionConfigs versions = resolveVersionConfigs(school);
    const int active = school.activeScheduleVersion;
    if (active >= 1 && active <= 3) {
        const auto it = versions.find(active);
        SchoolSettingsForm form;
        form.apply(it == versions.end() ? VersionConfig::defaults() : it->second);
        versions[active] = form.capture();
    }
    return schoolSettingsSaveRow(basic, active, versions);
}

namespace {

const QStringList& versionColumns() {
    static const QStringList columns{QStringLiteral("work_days"),       QStringLiteral("periods_count"),
                                     QStringLiteral("periods_timings"), QStringLiteral("breaks_count"),
                                     QStringLiteral("breaks_timings"),  QStringLiteral("breaks_after_periods")};
    return columns;
}

// `onto` with what changed from `from` to `to`: objects key by key, anything else whole.
Json withChanges(Json onto, const Json& from, const Json& to, bool deep) {
    if (!to.is_object() || !onto.is_object())
        return from == to ? onto : to;
    for (auto it = to.begin(); it != to.end(); ++it) {
        const Json& before = json::member(from, it.key().c_str());
        if (before == it.value())
            continue;
        if (deep && it.value().is_object() && onto.contains(it.key()) && onto.at(it.key()).is_object())
            onto[it.key()] = withChanges(onto.at(it.key()), before, it.value(), false);
        else
            onto[it.key()] = it.value();
    }
    return onto;
}

}  // namespace

Json settingsSaveOverRow(const Json& baseline, const Json& edited, const Json& stored) {
    Json merged = stored.is_object() ? stored : Json::object();
    const std::string docKey = "schedule_versions_config";
    for (auto it = edited.begin(); it != edited.end(); ++it) {
        const Json& before = json::member(baseline, it.key().c_str());
        if (before == it.value() || versionColumns().contains(QString::fromStdString(it.key())))
            continue;
        if (it.key() != docKey) {
            merged[it.key()] = it.value();
            continue;
        }
        // Version by version, field by field: a version's entry is then read and written as the form
        // would, so that its timings and break places fit its counts.
        Json doc = json::member(merged, docKey.c_str());
        if (!doc.is_object())
            doc = Json::object();
        for (auto v = it.value().begin(); v != it.value().end(); ++v) {
            Json entry = json::member(doc, v.key().c_str());
            entry = entry.is_object() ? withChanges(entry, json::member(before, v.key().c_str()), v.value(), true)
                                      : v.value();
            try {
                SchoolSettingsForm form;
                form.apply(VersionConfig::fromMap(entry, arabicWeekDays()));
                doc[v.key()] = form.capture().toJson();
            } catch (const std::exception&) {
                doc[v.key()] = v.value();
            }
        }
        merged[docKey] = doc;
    }
    // The top-level columns mirror the active version's entry; without one, each is what the user changed.
    const Json& active = json::member(merged, "active_schedule_version");
    const Json& entry = json::member(json::member(merged, docKey.c_str()),
                                     active.is_number_integer() ? std::to_string(active.get<int>()).c_str() : "");
    for (const QString& column : versionColumns()) {
        const std::string key = column.toStdString();
        if (entry.is_object() && entry.contains(key))
            merged[key] = entry.at(key);
        else if (edited.contains(key) && json::member(baseline, key.c_str()) != edited.at(key))
            merged[key] = edited.at(key);
    }
    Json changes = Json::object();
    for (auto it = merged.begin(); it != merged.end(); ++it)
        if (json::member(stored, it.key().c_str()) != it.value() && (edited.contains(it.key()) || stored.contains(it.key())))
            changes[it.key()] = it.value();
    return changes;
}
