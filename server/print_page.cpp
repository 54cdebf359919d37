#include "print_page.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <unistd.h>

namespace printpage {

namespace {

// The school's settings, teachers, classes and subjects, and the version's slots with their lessons.
// Names and colours only: no telephone number, PIN or address leaves the database.
constexpr const char* kLoadSql = R"(
select json_build_object(
  'school', (select json_build_object('name', s.name, 'district_name', s.district_name,
                                      'principal_name', s.principal_name, 'vice_principal_name', s.vice_principal_name,
                                      'work_days', s.work_days, 'periods_count', s.periods_count,
                                      'report_style', s.report_style)
             from public.schools s where s.id = $1::uuid),
  'teachers', coalesce((select json_agg(json_build_object('id', t.id, 'name', t.name)
                                        order by t.display_order nulls last, t.name, t.id)
                        from public.teachers t where t.school_id = $1::uuid), '[]'),
  'classes', coalesce((select json_agg(json_build_object('id', c.id, 'name', c.name)
                                       order by c.display_order nulls last, c.name, c.id)
                       from public.classes c where c.school_id = $1::uuid), '[]'),
  'subjects', coalesce((select json_agg(json_build_object('id', j.id, 'name', j.name, 'color', j.default_color)
                                        order by j.display_order nulls last, j.name, j.id)
                        from public.subjects j where j.school_id = $1::uuid), '[]'),
  'lessons', coalesce((select json_agg(json_build_object('id', l.id, 'subject_id', l.subject_id,
                                                         'teacher_id', l.teacher_id, 'class_ids', l.class_ids,
                                                         'partner_teacher_id', case when l.partner_lesson_indices is null
                                                                                    then l.partner_teacher_id end))
                       from public.lessons l
                       where l.school_id = $1::uuid and l.id in (select x.lesson_id from public.schedule_slots x
                                                                  where x.school_id = $1::uuid
                                                                    and x.schedule_version = $2::int)), '[]'),
  'slots', coalesce((select json_agg(json_build_object('lesson_id', x.lesson_id, 'day', x.day_index,
                                                       'period', x.period_index)
                                     order by x.day_index, x.period_index)
                     from public.schedule_slots x
                     where x.school_id = $1::uuid and x.schedule_version = $2::int and x.lesson_id is not null), '[]')
))";

const Json& member(const Json& object, const char* key) {
    static const Json none;
    return object.is_object() && object.contains(key) ? object[key] : none;
}

std::string text(const Json& object, const char* key) {
    if (!object.is_object() || !object.contains(key) || !object[key].is_string())
        return {};
    return object[key].get<std::string>();
}

// A font family inside a CSS string: quotes, escapes and what could end the style sheet are left out.
std::string cssName(const std::string& s) {
    std::string out;
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x20 && std::string_view("\"'\\<>&{};()").find(c) == std::string_view::npos)
            out += c;
    return out.substr(0, 100);
}

bool isColour(const std::string& s) {
    static const std::regex hex("^#[0-9a-fA-F]{6}$");
    return std::regex_match(s, hex);
}

// A colour mixed with white, `share` of it kept: a cell's background under black text.
std::string tint(const std::string& colour, double share) {
    if (!isColour(colour))
        return "#ffffff";
    std::string out = "#";
    for (int i = 0; i < 3; ++i) {
        const int v = std::stoi(colour.substr(1 + 2 * i, 2), nullptr, 16);
        const int mixed = int(255 - (255 - v) * share + 0.5);
        static const char* digits = "0123456789abcdef";
        out += digits[mixed >> 4];
        out += digits[mixed & 15];
    }
    return out;
}

struct Area {
    std::string font = "BoutrosNewsH1";
    std::string colour = "#000000";
    int size = 0;
};

struct Style {
    Area title{.size = 14}, header{.size = 12}, table{.size = 11}, footer{.size = 10};
    bool coloured = true;
    int cellHeight = 25;
};

// The stored style of a report type (members missing, null or of another type keep their defaults).
Style styleOf(const Json& document, const std::string& type) {
    Style style;
    if (!document.is_object() || !document.contains(type) || !document[type].is_object())
        return style;
    const Json& s = document[type];
    const auto number = [&](const char* key, int& into) {
        if (s.contains(key) && s[key].is_number())
            into = int(std::clamp(s[key].get<double>(), 1.0, 100.0));
    };
    const auto area = [&](const char* name, Area& a) {
        const std::string prefix = name;
        if (const std::string font = text(s, (prefix + "Font").c_str()); !font.empty())
            a.font = font;
        if (const std::string colour = text(s, (prefix + "Color").c_str()); isColour(colour))
            a.colour = colour;
        number((prefix + "Size").c_str(), a.size);
    };
    area("title", style.title);
    area("header", style.header);
    area("table", style.table);
    area("footer", style.footer);
    if (s.contains("tableColored") && s["tableColored"].is_boolean())
        style.coloured = s["tableColored"].get<bool>();
    number("cellHeight", style.cellHeight);
    return style;
}

// The weight a family's name says (the bundled font of that weight stands in for it).
int weightOf(const std::string& family) {
    for (const char* heavy : {"Black", "Bold", "Heavy", "H1"})
        if (family.find(heavy) != std::string::npos && family.find("SemiBold") == std::string::npos)
            return 700;
    for (const char* middle : {"SemiBold", "Medium"})
        if (family.find(middle) != std::string::npos)
            return 600;
    return family.rfind("Baloo", 0) == 0 ? 700 : 400;
}

// The CSS of one area: its family where the machine has it (by family or by full name), else the bundled
// font of its weight (Baloo Bhaijaan for Baloo, with Cairo for what that lacks), else the system's Arabic.
std::string areaCss(const std::string& selector, const std::string& face, const Area& a) {
    const std::string family = cssName(a.font);
    const int weight = weightOf(a.font);
    std::string css = "@font-face { font-family: \"" + face + "\"; src: local(\"" + family + "\")";
    if (family.rfind("Baloo", 0) == 0)
        css += ", url(\"/print/fonts/baloo-bhaijaan-2-arabic-" + std::to_string(weight) + "-normal.woff2\") format(\"woff2\")";
    css += "; }\n";
    css += selector + " { font-family: \"" + family + "\", \"" + face + "\", \"tavro-cairo-" + std::to_string(weight) +
           "\", \"Noto Sans Arabic\", sans-serif; color: " + a.colour + "; font-size: " + std::to_string(a.size) +
           "pt; font-weight: normal; }\n";
    return css;
}

struct ReportType {
    const char* key;
    bool landscape;
};
constexpr std::array<ReportType, 6> kTypes = {{
    {"الجدول العام - طولي", false},
    {"الجدول العام - عرضي", true},
    {"جدول الفصول", false},
    {"جدول الفصول اليومي", false},
    {"جدول الأقسام", true},
    {"جدول المعلمين", false},
}};

struct Named {
    std::string id;
    std::string name;
};

struct Lesson {
    std::string subjectId, subject, colour;
    std::vector<std::string> teacherIds, teachers;  // the teacher, then the partner
    std::vector<std::string> classIds, classes;
};

struct Placed {
    int day = 0, period = 0;
    const Lesson* lesson = nullptr;
};

std::string joined(const std::vector<std::string>& parts, const std::string& between) {
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : between) + p;
    return out;
}

// A timetable's page being written.
class Page {
public:
    Page(const Json& data, int version) : m_version(version) {
        const Json& school = member(data, "school");
        m_school = text(school, "name");
        m_principal = text(school, "principal_name");
        if (school.contains("work_days") && member(school, "work_days").is_array())
            for (const Json& d : member(school, "work_days"))
                if (d.is_string())
                    m_days.push_back(d.get<std::string>());
        m_periods = school.contains("periods_count") && member(school, "periods_count").is_number_integer()
                        ? std::clamp(member(school, "periods_count").get<int>(), 1, 20)
                        : 7;
        m_styles = school.contains("report_style") ? member(school, "report_style") : Json();

        const auto names = [](const Json& list) {
            std::vector<Named> out;
            for (const Json& item : list)
                out.push_back({text(item, "id"), text(item, "name")});
            return out;
        };
        m_teachers = names(member(data, "teachers"));
        m_classes = names(member(data, "classes"));
        std::map<std::string, std::string> colours;
        for (const Json& s : member(data, "subjects")) {
            m_subjects.push_back({text(s, "id"), text(s, "name")});
            colours[text(s, "id")] = text(s, "color");
        }
        const auto nameOf = [](const std::vector<Named>& list, const std::string& id) -> const Named* {
            const auto found = std::find_if(list.begin(), list.end(), [&](const Named& n) { return n.id == id; });
            return found == list.end() ? nullptr : &*found;
        };
        std::map<std::string, const Lesson*> byId;
        for (const Json& l : member(data, "lessons")) {
            Lesson lesson;
            lesson.subjectId = text(l, "subject_id");
            if (const Named* s = nameOf(m_subjects, lesson.subjectId))
                lesson.subject = s->name;
            lesson.colour = colours[lesson.subjectId];
            for (const char* key : {"teacher_id", "partner_teacher_id"})
                if (const Named* t = nameOf(m_teachers, text(l, key))) {
                    lesson.teacherIds.push_back(t->id);
                    lesson.teachers.push_back(t->name);
                }
            if (l.contains("class_ids") && member(l, "class_ids").is_array())
                for (const Json& id : member(l, "class_ids"))
                    if (const Named* c = id.is_string() ? nameOf(m_classes, id.get<std::string>()) : nullptr) {
                        lesson.classIds.push_back(c->id);
                        lesson.classes.push_back(c->name);
                    }
            m_lessons.push_back(std::move(lesson));
            byId[text(l, "id")] = &m_lessons.back();
        }
        for (const Json& s : member(data, "slots")) {
            const auto found = byId.find(text(s, "lesson_id"));
            if (found == byId.end() || !member(s, "day").is_number_integer() || !member(s, "period").is_number_integer())
                continue;
            const Placed p{member(s, "day").get<int>(), member(s, "period").get<int>(), found->second};
            if (p.day < 0 || p.period < 0 || p.day > 30 || p.period > 30)
                continue;
            m_slots.push_back(p);
            m_periods = std::max(m_periods, p.period + 1);
            while (int(m_days.size()) <= p.day)
                m_days.push_back("يوم " + std::to_string(m_days.size() + 1));
        }
        if (m_days.empty())
            m_days = {"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس"};
    }

    bool empty() const { return m_slots.empty(); }

    std::string html() {
        std::string body;
        for (size_t t = 0; t < kTypes.size(); ++t) {
            m_type = t;
            m_style = styleOf(m_styles, kTypes[t].key);
            switch (t) {
            case 0:
                for (int day = 0; day < int(m_days.size()); ++day)
                    body += dayOfTeachers(day);
                break;
            case 1: body += weekOfTeachers(); break;
            case 2:
                for (const Named& c : m_classes)
                    body += weekOf(c, [&](const Lesson& l) { return has(l.classIds, c.id); },
                                   [](const Lesson& l) { return std::pair(l.subject, joined(l.teachers, "، ")); });
                break;
            case 3:
                for (int day = 0; day < int(m_days.size()); ++day)
                    body += dayOfClasses(day);
                break;
            case 4:
                for (const Named& s : m_subjects)
                    body += department(s);
                break;
            case 5:
                for (const Named& teacher : m_teachers)
                    body += weekOf(teacher, [&](const Lesson& l) { return has(l.teacherIds, teacher.id); },
                                   [](const Lesson& l) { return std::pair(joined(l.classes, "، "), l.subject); });
                break;
            }
        }
        std::string css;
        for (size_t t = 0; t < kTypes.size(); ++t) {
            const Style s = styleOf(m_styles, kTypes[t].key);
            const std::string n = "t" + std::to_string(t + 1);
            css += areaCss("." + n + " .title", n + "-title", s.title);
            css += areaCss("." + n + " th", n + "-header", s.header);
            css += areaCss("." + n + " td", n + "-table", s.table);
            css += areaCss("." + n + " .foot", n + "-footer", s.footer);
            css += "." + n + " td { height: " + std::to_string(s.cellHeight) + "pt; }\n";
        }
        return "<!doctype html>\n<html lang=\"ar\" dir=\"rtl\">\n<head>\n<meta charset=\"utf-8\">\n<title>طباعة الجدول - " +
               htmlEscape(m_school) + "</title>\n<style>\n" + baseCss() + css + "</style>\n</head>\n<body>\n" +
               "<div class=\"bar\"><button type=\"button\" onclick=\"window.print()\">طباعة</button> <span>" +
               htmlEscape(m_school) + " - النسخة " + std::to_string(m_version) + "</span></div>\n" + body +
               "</body>\n</html>\n";
    }

private:
    static bool has(const std::vector<std::string>& ids, const std::string& id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }

    static std::string baseCss() {
        std::string css;
        for (int w : {400, 600, 700})
            css += "@font-face { font-family: \"tavro-cairo-" + std::to_string(w) + "\"; src: url(\"/print/fonts/cairo-all-" +
                   std::to_string(w) + "-normal.woff\") format(\"woff\"); }\n";
        return css + R"(@page { size: A4 portrait; margin: 10mm; }
@page wide { size: A4 landscape; margin: 10mm; }
html { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
body { margin: 0; background: #e8e8e8; font-family: "tavro-cairo-400", "Noto Sans Arabic", sans-serif; }
.bar { padding: 8px 16px; background: #2e3b55; color: #ffffff; }
.bar button { font: inherit; padding: 4px 20px; }
.sheet { box-sizing: border-box; width: 210mm; min-height: 297mm; margin: 12px auto; padding: 10mm; background: #ffffff; }
.sheet.wide { width: 297mm; min-height: 210mm; page: wide; }
.head { display: flex; justify-content: space-between; align-items: baseline; margin-bottom: 4mm; }
.title { margin: 0; text-align: center; flex: 1; }
table { width: 100%; border-collapse: collapse; table-layout: fixed; }
th, td { border: 1px solid #000000; padding: 1pt 2pt; text-align: center; vertical-align: middle; overflow-wrap: anywhere; line-height: 1.2; }
th.name, td.name { width: 16%; }
td.name { font-weight: bold; }
.colored th { background: #dfe5ee; }
.colored td.name { background: #f2f4f8; }
td small { display: block; font-size: 0.8em; }
.week th.name, .week td.name { width: 11%; }
.week td { overflow-wrap: normal; padding: 0; }
.week .slot { white-space: nowrap; }
td .slot + .slot { border-top: 1px dotted #808080; }
.foot { display: flex; justify-content: space-between; margin-top: 4mm; }
@media print {
  body { background: none; }
  .bar { display: none; }
  .sheet { margin: 0; padding: 0; width: auto; min-height: 0; break-after: page; }
  .sheet.wide { width: auto; min-height: 0; }
  .sheet:last-of-type { break-after: auto; }
  thead { display: table-header-group; }
  tr { break-inside: avoid; }
}
)";
    }

    // A timetable's printed page, titled `heading` followed by whose timetable it is.
    std::string sheet(const std::string& name, const std::string& heading, const std::string& table) const {
        const ReportType& type = kTypes[m_type];
        std::string footer = "<span>" + htmlEscape(m_school) + "</span><span>النسخة " + std::to_string(m_version) + "</span>";
        if (!m_principal.empty())
            footer += "<span>مدير المدرسة: " + htmlEscape(m_principal) + "</span>";
        return "<section class=\"sheet t" + std::to_string(m_type + 1) + (m_style.coloured ? " colored" : "") +
               (type.landscape ? " wide" : "") + "\" data-type=\"" + htmlEscape(type.key) + "\" data-name=\"" +
               htmlEscape(name) + "\">\n<div class=\"head\"><h1 class=\"title\">" + htmlEscape(heading) +
               (name.empty() ? std::string() : "<bdi>" + htmlEscape(name) + "</bdi>") + "</h1></div>\n" + table + "<div class=\"foot\">" + footer + "</div>\n</section>\n";
    }

    // A cell: each lesson placed there as a first line and a smaller second one.
    template <typename Lines>
    std::string cell(int day, int period, const std::vector<const Lesson*>& lessons, Lines lines) const {
        std::string style;
        if (m_style.coloured && lessons.size() == 1)
            style = " style=\"background: " + tint(lessons.front()->colour, 0.3) + "\"";
        std::string out = "<td data-day=\"" + std::to_string(day) + "\" data-period=\"" + std::to_string(period) + "\"" +
                          style + ">";
        for (const Lesson* l : lessons) {
            const auto [first, second] = lines(*l);
            out += "<div class=\"slot\"><bdi>" + htmlEscape(first) + "</bdi>";
            if (!second.empty())
                out += "<small><bdi>" + htmlEscape(second) + "</bdi></small>";
            out += "</div>";
        }
        return out + "</td>";
    }

    std::vector<const Lesson*> at(int day, int period, const std::function<bool(const Lesson&)>& whose) const {
        std::vector<const Lesson*> out;
        for (const Placed& p : m_slots)
            if (p.day == day && p.period == period && whose(*p.lesson))
                out.push_back(p.lesson);
        return out;
    }

    bool any(const std::function<bool(const Lesson&)>& whose) const {
        return std::any_of(m_slots.begin(), m_slots.end(), [&](const Placed& p) { return whose(*p.lesson); });
    }

    std::string periodHeads() const {
        std::string out;
        for (int p = 0; p < m_periods; ++p)
            out += "<th>" + std::to_string(p + 1) + "</th>";
        return out;
    }

    // Rows of names by the periods of one day.
    std::string dayTable(int day, const std::string& corner, const std::vector<Named>& rows,
                         const std::function<bool(const Lesson&, const Named&)>& whose,
                         const std::function<std::pair<std::string, std::string>(const Lesson&)>& lines) const {
        std::string out = "<table>\n<thead><tr><th class=\"name\">" + corner + "</th>" + periodHeads() + "</tr></thead>\n<tbody>\n";
        for (const Named& row : rows) {
            const auto mine = [&](const Lesson& l) { return whose(l, row); };
            if (!any(mine))
                continue;
            out += "<tr data-row=\"" + htmlEscape(row.name) + "\"><td class=\"name\"><bdi>" + htmlEscape(row.name) + "</bdi></td>";
            for (int p = 0; p < m_periods; ++p)
                out += cell(day, p, at(day, p, mine), lines);
            out += "</tr>\n";
        }
        return out + "</tbody>\n</table>\n";
    }

    // Rows of teachers by every period of the week.
    std::string weekTable(const std::vector<Named>& teachers, const std::function<bool(const Named&)>& shown) const {
        std::string out = "<table class=\"week\">\n<thead><tr><th class=\"name\" rowspan=\"2\">المعلم</th>";
        for (const std::string& day : m_days)
            out += "<th colspan=\"" + std::to_string(m_periods) + "\">" + htmlEscape(day) + "</th>";
        out += "</tr><tr>";
        for (size_t d = 0; d < m_days.size(); ++d)
            out += periodHeads();
        out += "</tr></thead>\n<tbody>\n";
        for (const Named& t : teachers) {
            const auto mine = [&](const Lesson& l) { return has(l.teacherIds, t.id); };
            if (!shown(t) || !any(mine))
                continue;
            out += "<tr data-row=\"" + htmlEscape(t.name) + "\"><td class=\"name\"><bdi>" + htmlEscape(t.name) + "</bdi></td>";
            for (int d = 0; d < int(m_days.size()); ++d)
                for (int p = 0; p < m_periods; ++p)
                    out += cell(d, p, at(d, p, mine), [](const Lesson& l) { return std::pair(joined(l.classes, "، "), std::string()); });
            out += "</tr>\n";
        }
        return out + "</tbody>\n</table>\n";
    }

    std::string dayOfTeachers(int day) const {
        return sheet(m_days[size_t(day)], "الجدول العام - ",
                     dayTable(day, "المعلم", m_teachers, [](const Lesson& l, const Named& t) { return has(l.teacherIds, t.id); },
                              [](const Lesson& l) { return std::pair(joined(l.classes, "، "), l.subject); }));
    }

    std::string weekOfTeachers() const {
        return sheet({}, "الجدول العام", weekTable(m_teachers, [](const Named&) { return true; }));
    }

    std::string dayOfClasses(int day) const {
        return sheet(m_days[size_t(day)], "جدول الفصول - ",
                     dayTable(day, "الفصل", m_classes, [](const Lesson& l, const Named& c) { return has(l.classIds, c.id); },
                              [](const Lesson& l) { return std::pair(l.subject, joined(l.teachers, "، ")); }));
    }

    std::string department(const Named& subject) const {
        std::set<std::string> members;
        for (const Placed& p : m_slots)
            if (p.lesson->subjectId == subject.id)
                members.insert(p.lesson->teacherIds.begin(), p.lesson->teacherIds.end());
        if (members.empty())
            return {};
        return sheet(subject.name, "جدول قسم ",
                     weekTable(m_teachers, [&](const Named& t) { return members.count(t.id) > 0; }));
    }

    // One class's or teacher's week: days by periods.
    std::string weekOf(const Named& whom, const std::function<bool(const Lesson&)>& whose,
                       const std::function<std::pair<std::string, std::string>(const Lesson&)>& lines) const {
        if (!any(whose))
            return {};
        std::string table = "<table>\n<thead><tr><th class=\"name\">اليوم</th>" + periodHeads() + "</tr></thead>\n<tbody>\n";
        for (int d = 0; d < int(m_days.size()); ++d) {
            table += "<tr data-row=\"" + htmlEscape(m_days[size_t(d)]) + "\"><td class=\"name\">" + htmlEscape(m_days[size_t(d)]) + "</td>";
            for (int p = 0; p < m_periods; ++p)
                table += cell(d, p, at(d, p, whose), lines);
            table += "</tr>\n";
        }
        table += "</tbody>\n</table>\n";
        return sheet(whom.name, m_type == 2 ? "جدول الفصل: " : "جدول المعلم: ", table);
    }

    int m_version;
    std::string m_school, m_principal;
    std::vector<std::string> m_days;
    int m_periods;
    Json m_styles;
    std::vector<Named> m_teachers, m_classes, m_subjects;
    std::deque<Lesson> m_lessons;
    std::vector<Placed> m_slots;
    size_t m_type = 0;
    Style m_style;
};

std::filesystem::path assetsDir() {
    if (const char* env = std::getenv("TAVRO_ASSETS"); env && *env)
        return env;
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path().parent_path() / "assets";
}

}  // namespace

std::string htmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::optional<Json> load(Backend& backend, const std::string& school, int version) {
    auto lease = backend.admin->acquire();
    const PgResult r = lease->execPrepared(kLoadSql, {school, std::to_string(version)});
    if (r.rows() != 1 || r.isNull(0, 0))
        return std::nullopt;
    Json data = Json::parse(r.value(0, 0));
    if (member(data, "school").is_null())
        return std::nullopt;
    return data;
}

std::string render(const Json& data, int version) {
    Page page(data, version);
    if (page.empty())
        return messagePage("لا يوجد جدول في النسخة " + std::to_string(version),
                           "لم تُوزَّع أي حصة في هذه النسخة من جدول " + text(member(data, "school"), "name") +
                               " بعد. أنشئ الجدول أو افتح صفحة الطباعة للنسخة النشطة.");
    return page.html();
}

std::string messagePage(const std::string& heading, const std::string& line) {
    return "<!doctype html>\n<html lang=\"ar\" dir=\"rtl\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
           htmlEscape(heading) +
           "</title>\n<style>body { font-family: \"Noto Sans Arabic\", sans-serif; margin: 15vh auto; max-width: 36em; "
           "text-align: center; color: #222222; } h1 { font-size: 1.5em; }</style>\n</head>\n<body>\n<h1>" +
           htmlEscape(heading) + "</h1>\n<p>" + htmlEscape(line) + "</p>\n</body>\n</html>\n";
}

std::string bundledFont(const std::string& name) {
    static const std::regex allowed(R"(^(cairo-all-(400|600|700)-normal\.woff|baloo-bhaijaan-2-arabic-(400|600|700)-normal\.woff2)$)");
    if (!std::regex_match(name, allowed))
        return {};
    std::ifstream in(assetsDir() / "fonts" / name, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) : std::string();
}

}  // namespace printpage
