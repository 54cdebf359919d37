/*
 * Reads a school's settings row into a School value and writes it back. fromJson needs `id` and
 * `name`, and lets every other column fall back to the struct's default when it is missing. It
 * checks the work days and the two timing maps itself and throws FormatError through refuse on a
 * wrong type. toJson writes every settings column except `id` and `schedule_versions_config`.
 * defaultSchool is a School with only its id set.
 */
#include "data/models/school.h"

#include "data/models/row_fields.h"
#include "utils/week_days.h"

using namespace rowfields;

namespace {

// A missing or null column gives an empty map. Any other non-object, or any entry whose value is
// not text, throws. Entries are inserted in the order the object yields them.
OrderedMap<QString, QString> textMap(const Json& row, const char* key)
{
    OrderedMap<QString, QString> out;
    const Json& v = json::member(row, key);
    if (v.is_null())
        return out;
    if (!v.is_object())
        refuse(key, "an object of texts");
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (!it.value().is_string())
            refuse(key, "an object of texts");
        out.insert(QString::fromStdString(it.key()),
                   QString::fromStdString(it.value().get_ref<const std::string&>()));
    }
    return out;
}

// An empty map is written as {} and not null, so a saved row always carries an object here.
Json textMapJson(const OrderedMap<QString, QString>& map)
{
    Json out = Json::object();
    for (const auto& [k, v] : map)
        out[k.toStdString()] = v.toStdString();
    return out;
}

}  // namespace

const QStringList& School::defaultWorkDays()
{
    // The global-scope prefix is needed because, inside the class, the bare name is this member,
    // which would then call itself.
    return ::defaultWorkDays();
}

School School::defaultSchool(const QString& id)
{
    School s;
    s.id = id;
    return s;
}

School School::fromJson(const Json& row)
{
    requireObject(row, "school");
    School s;
    s.id = requiredText(row, "id");
    s.name = requiredText(row, "name");
    s.logoUrl = optionalText(row, "logo_url");
    s.stateLogoUrl = optionalText(row, "state_logo_url");
    // With an empty default, a missing or null name reads as "", so toJson later writes "" and not
    // null for these three names.
    s.principalName = textOr(row, "principal_name", QString());
    s.vicePrincipalName = textOr(row, "vice_principal_name", QString());
    s.districtName = textOr(row, "district_name", QString());
    s.educationalStage = textOr(row, "educational_stage", s.educationalStage);

    // Only a missing or null list takes the default days; an empty list stays empty.
    const Json& days = json::member(row, "work_days");
    if (!days.is_null()) {
        if (!days.is_array())
            refuse("work_days", "a list");
        // workDays starts with the default days, so without this clear the stored days would be
        // appended after them.
        s.workDays.clear();
        for (const Json& d : days)
            // Kept in place even when odd, so that day indexes of stored slots still line up.
            s.workDays.append(json::textOf(d).value_or(QStringLiteral("null")));
    }

    s.periodsCount = intOr(row, "periods_count", s.periodsCount);
    s.brandingColor = textOr(row, "branding_color", s.brandingColor);
    s.periodsTimings = textMap(row, "periods_timings");
    s.breaksCount = intOr(row, "breaks_count", s.breaksCount);
    s.breaksTimings = textMap(row, "breaks_timings");
    s.breaksAfterPeriods = intListOr(row, "breaks_after_periods");
    s.activeScheduleVersion = intOr(row, "active_schedule_version", s.activeScheduleVersion);
    // A row without the flag shows teacher schedules in the app.
    s.showTeacherScheduleInApp = boolOr(row, "show_teacher_schedule_in_app", true);

    const Json& config = json::member(row, "schedule_versions_config");
    if (!config.is_null()) {
        if (!config.is_object())
            refuse("schedule_versions_config", "an object or null");
        // Kept as stored; toJson never writes it back.
        s.scheduleVersionsConfig = config;
    }
    return s;
}

Json School::toJson() const
{
    Json out = Json::object();
    out["name"] = name.toStdString();
    out["logo_url"] = textOrNull(logoUrl);
    out["state_logo_url"] = textOrNull(stateLogoUrl);
    out["principal_name"] = principalName.toStdString();
    out["vice_principal_name"] = vicePrincipalName.toStdString();
    out["district_name"] = districtName.toStdString();
    out["educational_stage"] = educationalStage.toStdString();
    out["work_days"] = textList(workDays);
    out["periods_count"] = periodsCount;
    out["branding_color"] = brandingColor.toStdString();
    out["periods_timings"] = textMapJson(periodsTimings);
    out["breaks_count"] = breaksCount;
    out["breaks_timings"] = textMapJson(breaksTimings);
    // Written in stored order as a plain list of integers; an empty list stays [].
    Json breaks = Json::array();
    for (int p : breaksAfterPeriods)
        breaks.push_back(p);
    out["breaks_after_periods"] = std::move(breaks);
    out["active_schedule_version"] = activeScheduleVersion;
    out["show_teacher_schedule_in_app"] = showTeacherScheduleInApp;
    return out;
}
