#include "print_page.h"

#include "bidi_text.h"

#include "log.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <condition_variable>
#include <set>
#include <unistd.h>

namespace printpage {

namespace {

// What the page shows besides the slots, hashed row by row (summed, so that no order is needed), with the
// version's slot revision, which every write to its slots moves: a cheap look at whether a kept page is
// still the page. $1 the school, $2 the version.
const std::string kFingerprint = R"(
  (select concat_ws('/',
     coalesce((select r.revision from public.schedule_revisions r
               where r.school_id = $1::uuid and r.schedule_version = $2::int), 0),
     (select hashtextextended(json_build_array(s.name, s.district_name, s.principal_name, s.vice_principal_name,
                                               s.work_days, s.periods_count, s.report_style)::text, 0)
      from public.schools s where s.id = $1::uuid),
     (select count(*) || ':' || coalesce(sum(hashtextextended(x::text, 0)), 0)
      from (select t.id, t.name, t.display_order from public.teachers t where t.school_id = $1::uuid) x),
     (select count(*) || ':' || coalesce(sum(hashtextextended(x::text, 0)), 0)
      from (select c.id, c.name, c.display_order from public.classes c where c.school_id = $1::uuid) x),
     (select count(*) || ':' || coalesce(sum(hashtextextended(x::text, 0)), 0)
      from (select j.id, j.name, j.default_color, j.display_order from public.subjects j where j.school_id = $1::uuid) x),
     (select count(*) || ':' || coalesce(sum(hashtextextended(x::text, 0)), 0)
      from (select l.id, l.subject_id, l.teacher_id, l.class_ids, l.partner_teacher_id, l.partner_lesson_indices is null
            from public.lessons l where l.school_id = $1::uuid) x))
   where exists (select 1 from public.schools s where s.id = $1::uuid)))";

const std::string kFingerprintSql = "select " + kFingerprint;

// The school's settings, teachers, classes and subjects, and the version's slots with their lessons, with
// the fingerprint of the same snapshot. Names and colours only: no telephone number, PIN or address leaves
// the database.
const std::string kLoadSql = R"(
select json_build_object(
  'fingerprint', )" + kFingerprint + R"(,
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

// The bundled Baloo Bhaijaan 2 of a weight, as setup installs it.
std::string balooFile(int weight) {
    return weight >= 700 ? "BalooBhaijaan2_700Bold.ttf" : weight >= 600 ? "BalooBhaijaan2_600SemiBold.ttf"
                                                         : "BalooBhaijaan2_400Regular.ttf";
}

// The CSS of one area: its family where the machine has it (by family or by full name), else the bundled
// font of its weight (Baloo Bhaijaan for Baloo, with Cairo for what that lacks), else the system's Arabic.
std::string areaCss(const std::string& selector, const std::string& face, const Area& a) {
    const std::string family = cssName(a.font);
    const int weight = weightOf(a.font);
    std::string css = "@font-face { font-family: \"" + face + "\"; src: local(\"" + family + "\")";
    if (family.rfind("Baloo", 0) == 0)
        css += ", url(\"/print/fonts/" + balooFile(weight) + "\") format(\"truetype\")";
    css += "; }\n";
    css += selector + " { font-family: \"" + family + "\", \"" + face + "\", \"tavro-cairo-" + std::to_string(weight) +
           "\", \"Noto Sans Arabic\", sans-serif; color: " + a.colour + "; font-size: " + std::to_string(a.size) +
           "pt; font-weight: normal; }\n";
    return css;
}

struct ReportType {
    const char* key;
    bool landscape;
    bool week;  // teachers by every period of the week: a narrower name column and far narrower cells
};
constexpr std::array<ReportType, 6> kTypes = {{
    {"الجدول العام - طولي", false, false},
    {"الجدول العام - عرضي", true, true},
    {"جدول الفصول", false, false},
    {"جدول الفصول اليومي", false, false},
    {"جدول الأقسام", true, true},
    {"جدول المعلمين", false, false},
}};

// The printed table's geometry, in points, as baseCss() lays it out: the sheet's text width on A4 less the
// margins, the name column's share of it, and what a cell's padding and border take of its width.
constexpr double kPtPerMm = 72 / 25.4;
constexpr double kPortraitWidthPt = 190 * kPtPerMm;
constexpr double kLandscapeWidthPt = 277 * kPtPerMm;
constexpr double kNameShare = 0.16;
constexpr double kWeekNameShare = 0.11;
constexpr double kCellInsetPt = 2 * 1 + 1;  // padding 1pt each side, a 1px border shared with neighbours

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

std::vector<char32_t> codePoints(const std::string& s);

// Left to right (1), right to left (-1) or neither (0): the direction a character gives its text.
int strongDirection(char32_t c) {
    if ((c >= 0x0590 && c <= 0x08FF && !(c >= 0x0660 && c <= 0x0669) && !(c >= 0x06F0 && c <= 0x06F9) &&
         !(c >= 0x064B && c <= 0x065F) && c != 0x0670) ||
        (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
        return -1;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
        (c >= 0x00C0 && c < 0x0590 && c != 0x00D7 && c != 0x00F7 && !(c >= 0x0300 && c <= 0x036F)) ||
        (c >= 0x0900 && c < 0x2000) || (c >= 0x2C00 && c < 0xFB1D))
        return 1;
    return 0;
}

// Names in one line: each an isolate of its own, so that a Latin name before a mixed one ("10A (Sci.Bio)، الصف
// الحادي عشر 11Y") does not lend the mixed one its direction; the line laid out in the direction of its first
// name that has one, as the application shows such a list.
std::string joined(const std::vector<std::string>& parts, const std::string& between) {
    if (parts.size() < 2)
        return parts.empty() ? std::string() : parts.front();
    static const std::string lri = "\u2066", rli = "\u2067", fsi = "\u2068", pdi = "\u2069";
    int direction = 0;
    for (size_t i = 0; i < parts.size() && direction == 0; ++i)
        for (const char32_t c : codePoints(parts[i]))
            if ((direction = strongDirection(c)) != 0)
                break;
    std::string out = direction < 0 ? rli : lri;
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i ? between : std::string()) + fsi + bidi::asTyped(parts[i]) + pdi;
    return out + pdi;
}

// A name in the page: an isolate of its own direction (<bdi>), its text as typed (bidi::asTyped: no line
// break inside a word, digits kept with the Latin word they lead).
std::string nameHtml(const std::string& name) {
    return "<bdi>" + htmlEscape(bidi::asTyped(name)) + "</bdi>";
}

// The size a text is set in inside `width` points: its style's `size` when it fits on one line, else as
// large as fits, down to kSmallestPt, below which it wraps at its blanks, set smaller still where its
// longest word needs it to fit whole: a word is never broken (the cell's CSS breaks only at blanks).
double fittedSize(const std::string& text, double size, double cellWidth) {
    const double width = std::max(1.0, cellWidth * 0.95);  // what the estimate may miss
    const double line = textWidthEm(text);
    if (line <= 0 || line * size <= width)
        return size;
    double fitted = std::max(kSmallestPt, width / line);
    double word = 0;
    size_t from = 0;
    while (from <= text.size()) {
        const size_t space = std::min(text.find(' ', from), text.size());
        word = std::max(word, textWidthEm(text.substr(from, space - from)));
        from = space + 1;
    }
    if (word > 0 && word * fitted > width)
        fitted = width / word;
    return std::floor(std::min(fitted, size) * 10) / 10;
}

std::string fontSizeStyle(double pt) {
    char attribute[48];
    std::snprintf(attribute, sizeof attribute, " style=\"font-size: %.1fpt\"", pt);
    return attribute;
}

// The style attribute that sets a text in a size of its own when it does not fit `width` in the cell's
// `size`; empty when it fits. Set on the text's block, so that its lines are spaced for its size.
std::string sizeAttribute(const std::string& text, double size, double width) {
    const double fitted = fittedSize(text, size, width);
    return fitted < size ? fontSizeStyle(fitted) : std::string();
}

// Cuts each timetable into the printed pages it takes, as the browser lays the sheet out on screen (as wide
// as on paper, so that every row is as tall as printed): a table too long for one page goes on as many
// pages of about equal height as it needs, each a sheet of its own with the table's head, the title on the
// first with its first rows and the footer on the last with its last rows; so that no printed page holds
// only a title, only the footer or a last row or two. Measured again before printing, after the fonts came,
// from the sheets as the server sent them (the cut is undone first). Without scripts the page prints as the
// style sheet breaks it.
const char* const kPagesScript = R"js(
(() => {
  const mm = 96 / 25.4, slack = 4 * mm, parts = [];
  const undo = () => {
    for (const part of parts.splice(0)) {
      const body = part.tavroFrom.querySelector(':scope > table').tBodies[0];
      const rows = [...part.querySelector(':scope > table').tBodies[0].rows];
      body.append(...rows);
      const foot = part.querySelector(':scope > .foot');
      if (foot) part.tavroFrom.append(foot);
      part.remove();
    }
  };
  // Where the rows of a sheet are cut: none when it fits a page, or when one row with what must go with it
  // does not fit one.
  const cuts = sheet => {
    const table = sheet.querySelector(':scope > table'), head = sheet.querySelector(':scope > .head'),
          foot = sheet.querySelector(':scope > .foot');
    if (!table || !head || !foot || !table.tBodies.length || table.tBodies[0].rows.length < 2) return null;
    const rows = [...table.tBodies[0].rows], tops = rows.map(r => r.getBoundingClientRect().top);
    const box = table.getBoundingClientRect();
    const page = (sheet.classList.contains('wide') ? 190 : 277) * mm - slack;
    const thead = tops[0] - box.top;
    // Each row's height, the first's with the title above it and the last's with the footer below it.
    const heights = rows.map((r, i) => (i + 1 < rows.length ? tops[i + 1] : box.bottom) - tops[i]);
    heights[0] += box.top - head.getBoundingClientRect().top;
    heights[heights.length - 1] += foot.getBoundingClientRect().bottom - box.bottom;
    const room = page - thead;
    if (heights.reduce((a, b) => a + b, 0) <= room || Math.max(...heights) > room) return null;
    // The pages rows fill one after the other, each up to `limit`.
    const fill = limit => {
      const at = [];
      let used = 0;
      heights.forEach((h, i) => {
        if (used + h > limit) { at.push(i); used = 0; }
        used += h;
      });
      return at;
    };
    // As few pages as rows fill, then the lowest height that still fills that many: pages of about equal height.
    const pages = fill(room).length;
    let low = Math.max(...heights), high = room;
    for (let i = 0; i < 30 && high - low > 0.5; ++i) {
      const mid = (low + high) / 2;
      if (fill(mid).length > pages) low = mid; else high = mid;
    }
    return fill(high);
  };
  const cut = () => {
    undo();
    const sheets = [...document.querySelectorAll('section.sheet')];
    // Every sheet measured first, then cut: one layout for all of them.
    const planned = sheets.map(cuts);
    sheets.forEach((sheet, s) => {
      const at = planned[s];
      if (!at) return;
      const table = sheet.querySelector(':scope > table'), foot = sheet.querySelector(':scope > .foot');
      const rows = [...table.tBodies[0].rows];
      let after = sheet;
      at.forEach((from, k) => {
        const part = sheet.cloneNode(false), copy = table.cloneNode(false), body = document.createElement('tbody');
        part.classList.add('part');
        part.tavroFrom = sheet;
        copy.append(table.tHead.cloneNode(true), body);
        body.append(...rows.slice(from, k + 1 < at.length ? at[k + 1] : rows.length));
        part.append(copy);
        after.after(part);
        after = part;
        parts.push(part);
      });
      after.append(foot);
    });
  };
  document.fonts.ready.then(() => {
    if (document.readyState === 'complete') cut();
    else addEventListener('load', cut);
  });
  addEventListener('beforeprint', cut);
})();
)js";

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
        const auto index = [](const std::vector<Named>& list) {
            std::map<std::string, const Named*> out;
            for (const Named& n : list)
                out.emplace(n.id, &n);
            return out;
        };
        const auto teachers = index(m_teachers), classes = index(m_classes), subjects = index(m_subjects);
        const auto find = [](const std::map<std::string, const Named*>& in, const std::string& id) -> const Named* {
            const auto found = in.find(id);
            return found == in.end() ? nullptr : found->second;
        };
        std::map<std::string, const Lesson*> byId;
        for (const Json& l : member(data, "lessons")) {
            Lesson lesson;
            lesson.subjectId = text(l, "subject_id");
            if (const Named* s = find(subjects, lesson.subjectId))
                lesson.subject = s->name;
            lesson.colour = colours[lesson.subjectId];
            for (const char* key : {"teacher_id", "partner_teacher_id"})
                if (const Named* t = find(teachers, text(l, key))) {
                    lesson.teacherIds.push_back(t->id);
                    lesson.teachers.push_back(t->name);
                }
            if (l.contains("class_ids") && member(l, "class_ids").is_array())
                for (const Json& id : member(l, "class_ids"))
                    if (const Named* c = id.is_string() ? find(classes, id.get<std::string>()) : nullptr) {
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
        const auto add = [](std::map<std::string, Slots>& index, const std::string& id, const Placed& p) {
            Slots& slots = index[id];
            if (slots.empty() || slots.back() != &p)  // a lesson naming one teacher or class twice
                slots.push_back(&p);
        };
        for (const Placed& p : m_slots) {
            for (const std::string& t : p.lesson->teacherIds)
                add(m_byTeacher, t, p);
            for (const std::string& c : p.lesson->classIds)
                add(m_byClass, c, p);
            add(m_bySubject, p.lesson->subjectId, p);
        }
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
                    body += weekOf(c, of(m_byClass, c.id),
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
                    body += weekOf(teacher, of(m_byTeacher, teacher.id),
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
               nameHtml(m_school) + " - النسخة " + std::to_string(m_version) + "</span></div>\n" + body +
               "<script>" + kPagesScript + "</script>\n</body>\n</html>\n";
    }

private:
    using Slots = std::vector<const Placed*>;
    // A row's lessons by day and period.
    using Grid = std::vector<std::vector<const Lesson*>>;

    static const Slots& of(const std::map<std::string, Slots>& index, const std::string& id) {
        static const Slots none;
        const auto found = index.find(id);
        return found == index.end() ? none : found->second;
    }

    Grid grid(const Slots& slots) const {
        Grid out(m_days.size() * size_t(m_periods));
        for (const Placed* p : slots)
            if (p->day < int(m_days.size()) && p->period < m_periods)
                out[size_t(p->day) * size_t(m_periods) + size_t(p->period)].push_back(p->lesson);
        return out;
    }

    static std::string baseCss() {
        std::string css;
        for (int w : {400, 600, 700})
            css += "@font-face { font-family: \"tavro-cairo-" + std::to_string(w) + "\"; src: url(\"/print/fonts/cairo-all-" +
                   std::to_string(w) + "-normal.woff\") format(\"woff\"); }\n";
        // The sheet's text is as wide on screen as on paper (A4 less 10 mm margins), so that a text that fits
        // its cell on screen fits it printed. A cell's text breaks only at its blanks, never inside a word
        // (nor between joined Arabic letters): its size is set so that its longest word fits. The footer
        // keeps to the table's last rows: a printed page never holds the footer alone.
        return css + R"(@page { size: A4 portrait; margin: 10mm; }
@page wide { size: A4 landscape; margin: 10mm; }
html { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
body { margin: 0; background: #e8e8e8; font-family: "tavro-cairo-400", "Noto Sans Arabic", sans-serif; }
.bar { padding: 8px 16px; background: #2e3b55; color: #ffffff; }
.bar button { font: inherit; padding: 4px 20px; }
.sheet { box-sizing: border-box; width: 210mm; min-height: 297mm; margin: 12px auto; padding: 10mm; background: #ffffff; }
.sheet.wide { width: 297mm; min-height: 210mm; page: wide; }
.head { display: flex; justify-content: space-between; align-items: baseline; margin-bottom: 4mm; break-after: avoid; }
.title { margin: 0; text-align: center; flex: 1; }
table { width: 100%; border-collapse: collapse; table-layout: fixed; }
th, td { border: 1px solid #000000; padding: 1pt; text-align: center; vertical-align: middle; overflow-wrap: normal; word-break: normal; hyphens: none; line-height: 1.2; }
th.name, td.name { width: 16%; }
td.name { font-weight: bold; }
.colored th { background: #dfe5ee; }
.colored td.name { background: #f2f4f8; }
td small { display: block; font-size: 0.8em; }
.week th.name, .week td.name { width: 11%; }
td .slot + .slot { border-top: 1px dotted #808080; }
.foot { display: flex; justify-content: space-between; margin-top: 4mm; break-before: avoid; break-inside: avoid; }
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
        std::string footer = "<span>" + nameHtml(m_school) + "</span><span>النسخة " + std::to_string(m_version) + "</span>";
        if (!m_principal.empty())
            footer += "<span>مدير المدرسة: " + nameHtml(m_principal) + "</span>";
        return "<section class=\"sheet t" + std::to_string(m_type + 1) + (m_style.coloured ? " colored" : "") +
               (type.landscape ? " wide" : "") + "\" data-type=\"" + htmlEscape(type.key) + "\" data-name=\"" +
               htmlEscape(name) + "\">\n<div class=\"head\"><h1 class=\"title\">" + htmlEscape(heading) +
               (name.empty() ? std::string() : nameHtml(name)) + "</h1></div>\n" + table + "<div class=\"foot\">" + footer + "</div>\n</section>\n";
    }

    // The widths, in points, that a period's cell and a name's cell of this type's table give their text.
    double periodWidth() const {
        const ReportType& type = kTypes[m_type];
        const double columns = type.week ? double(m_days.size()) * m_periods : m_periods;
        return (type.landscape ? kLandscapeWidthPt : kPortraitWidthPt) * (1 - (type.week ? kWeekNameShare : kNameShare)) /
                   columns - kCellInsetPt;
    }
    double nameWidth() const {
        const ReportType& type = kTypes[m_type];
        return (type.landscape ? kLandscapeWidthPt : kPortraitWidthPt) * (type.week ? kWeekNameShare : kNameShare) -
               kCellInsetPt;
    }

    std::string nameCell(const std::string& name) const {
        return "<td class=\"name\"" + sizeAttribute(name, m_style.table.size, nameWidth()) + ">" + nameHtml(name) + "</td>";
    }

    // A cell: each lesson placed there as a first line and a smaller second one.
    template <typename Lines>
    std::string cell(int day, int period, const std::vector<const Lesson*>& lessons, Lines lines) const {
        std::string style;
        if (m_style.coloured && lessons.size() == 1)
            style = " style=\"background: " + tint(lessons.front()->colour, 0.3) + "\"";
        std::string out = "<td data-day=\"" + std::to_string(day) + "\" data-period=\"" + std::to_string(period) + "\"" +
                          style + ">";
        const double width = periodWidth(), size = m_style.table.size;
        for (const Lesson* l : lessons) {
            const auto [first, second] = lines(*l);
            // The second line's size is its own, not a share of the first's.
            const double firstSize = fittedSize(first, size, width);
            out += "<div class=\"slot\"" + (firstSize < size ? fontSizeStyle(firstSize) : std::string()) + ">" +
                   nameHtml(first);
            if (!second.empty()) {
                const double secondSize = fittedSize(second, size * 0.8, width);
                out += "<small" + (firstSize < size || secondSize < size * 0.8 ? fontSizeStyle(secondSize) : std::string()) +
                       ">" + nameHtml(second) + "</small>";
            }
            out += "</div>";
        }
        return out + "</td>";
    }

    std::string periodHeads() const {
        std::string out;
        for (int p = 0; p < m_periods; ++p)
            out += "<th" + sizeAttribute(std::to_string(p + 1), m_style.header.size, periodWidth()) + ">" +
                   std::to_string(p + 1) + "</th>";
        return out;
    }

    // Rows of names by the periods of one day.
    std::string dayTable(int day, const std::string& corner, const std::vector<Named>& rows,
                         const std::map<std::string, Slots>& index,
                         const std::function<std::pair<std::string, std::string>(const Lesson&)>& lines) const {
        std::string out = "<table>\n<thead><tr><th class=\"name\">" + corner + "</th>" + periodHeads() + "</tr></thead>\n<tbody>\n";
        for (const Named& row : rows) {
            const Slots& mine = of(index, row.id);
            if (mine.empty())
                continue;
            const Grid cells = grid(mine);
            out += "<tr data-row=\"" + htmlEscape(row.name) + "\">" + nameCell(row.name);
            for (int p = 0; p < m_periods; ++p)
                out += cell(day, p, cells[size_t(day) * size_t(m_periods) + size_t(p)], lines);
            out += "</tr>\n";
        }
        return out + "</tbody>\n</table>\n";
    }

    // Rows of teachers by every period of the week.
    std::string weekTable(const std::function<bool(const Named&)>& shown) const {
        std::string out = "<table class=\"week\">\n<thead><tr><th class=\"name\" rowspan=\"2\">المعلم</th>";
        const double dayWidth = (periodWidth() + kCellInsetPt) * m_periods - kCellInsetPt;
        for (const std::string& day : m_days)
            out += "<th colspan=\"" + std::to_string(m_periods) + "\"" + sizeAttribute(day, m_style.header.size, dayWidth) +
                   ">" + htmlEscape(day) + "</th>";
        out += "</tr><tr>";
        for (size_t d = 0; d < m_days.size(); ++d)
            out += periodHeads();
        out += "</tr></thead>\n<tbody>\n";
        const auto classes = [](const Lesson& l) { return std::pair(joined(l.classes, "، "), std::string()); };
        for (const Named& t : m_teachers) {
            const Slots& mine = of(m_byTeacher, t.id);
            if (!shown(t) || mine.empty())
                continue;
            const Grid cells = grid(mine);
            out += "<tr data-row=\"" + htmlEscape(t.name) + "\">" + nameCell(t.name);
            for (int d = 0; d < int(m_days.size()); ++d)
                for (int p = 0; p < m_periods; ++p)
                    out += cell(d, p, cells[size_t(d) * size_t(m_periods) + size_t(p)], classes);
            out += "</tr>\n";
        }
        return out + "</tbody>\n</table>\n";
    }

    std::string dayOfTeachers(int day) const {
        return sheet(m_days[size_t(day)], "الجدول العام - ",
                     dayTable(day, "المعلم", m_teachers, m_byTeacher,
                              [](const Lesson& l) { return std::pair(joined(l.classes, "، "), l.subject); }));
    }

    std::string weekOfTeachers() const {
        return sheet({}, "الجدول العام", weekTable([](const Named&) { return true; }));
    }

    std::string dayOfClasses(int day) const {
        return sheet(m_days[size_t(day)], "جدول الفصول - ",
                     dayTable(day, "الفصل", m_classes, m_byClass,
                              [](const Lesson& l) { return std::pair(l.subject, joined(l.teachers, "، ")); }));
    }

    std::string department(const Named& subject) const {
        std::set<std::string> members;
        for (const Placed* p : of(m_bySubject, subject.id))
            members.insert(p->lesson->teacherIds.begin(), p->lesson->teacherIds.end());
        if (members.empty())
            return {};
        return sheet(subject.name, "جدول قسم ", weekTable([&](const Named& t) { return members.count(t.id) > 0; }));
    }

    // One class's or teacher's week: days by periods.
    std::string weekOf(const Named& whom, const Slots& mine,
                       const std::function<std::pair<std::string, std::string>(const Lesson&)>& lines) const {
        if (mine.empty())
            return {};
        const Grid cells = grid(mine);
        std::string table = "<table>\n<thead><tr><th class=\"name\">اليوم</th>" + periodHeads() + "</tr></thead>\n<tbody>\n";
        for (int d = 0; d < int(m_days.size()); ++d) {
            table += "<tr data-row=\"" + htmlEscape(m_days[size_t(d)]) + "\">" + nameCell(m_days[size_t(d)]);
            for (int p = 0; p < m_periods; ++p)
                table += cell(d, p, cells[size_t(d) * size_t(m_periods) + size_t(p)], lines);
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
    std::map<std::string, Slots> m_byTeacher, m_byClass, m_bySubject;  // the slots of each, in m_slots' order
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

std::optional<Json> load(PgConnection& db, const std::string& school, int version) {
    const PgResult r = db.execPrepared(kLoadSql, {school, std::to_string(version)});
    if (r.rows() != 1 || r.isNull(0, 0))
        return std::nullopt;
    Json data = Json::parse(r.value(0, 0));
    if (member(data, "school").is_null())
        return std::nullopt;
    return data;
}

std::string fingerprint(PgConnection& db, const std::string& school, int version) {
    const PgResult r = db.execPrepared(kFingerprintSql, {school, std::to_string(version)});
    return r.rows() == 1 && !r.isNull(0, 0) ? r.text(0, 0) : std::string();
}

std::string render(const Json& data, int version) {
    Page page(data, version);
    if (page.empty())
        return messagePage("لا يوجد جدول في النسخة " + std::to_string(version),
                           "لم تُوزَّع أي حصة في هذه النسخة من جدول " + bidi::isolated(text(member(data, "school"), "name")) +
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
    static const std::regex allowed(
        R"(^(cairo-all-(400|600|700)-normal\.woff|BalooBhaijaan2_(400Regular|600SemiBold|700Bold)\.ttf)$)");
    if (!std::regex_match(name, allowed))
        return {};
    std::ifstream in(assetsDir() / "fonts" / name, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) : std::string();
}

namespace {

// Code points of UTF-8 text; a broken sequence counts as one replacement character.
std::vector<char32_t> codePoints(const std::string& s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + size_t(length) > s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t c = length == 1 ? b : b & (0xFF >> (length + 1));
        for (int k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
        out.push_back(c);
        i += size_t(length);
    }
    return out;
}

bool arabicLetter(char32_t c) {
    return (c >= 0x0620 && c <= 0x064A) || c == 0x0640 || (c >= 0x066E && c <= 0x06D3) || c == 0x06D5;
}

bool arabicMark(char32_t c) {
    return (c >= 0x064B && c <= 0x065F) || c == 0x0670 || (c >= 0x06D6 && c <= 0x06ED);
}

// Letters that join the letter before them but never the one after (hamza joins neither).
bool joinsBackOnly(char32_t c) {
    return c == 0x0621 || (c >= 0x0622 && c <= 0x0625) || c == 0x0627 || c == 0x0629 || (c >= 0x062F && c <= 0x0632) ||
           c == 0x0648 || (c >= 0x0671 && c <= 0x0677) || (c >= 0x0688 && c <= 0x0699) || (c >= 0x06C0 && c <= 0x06CB) ||
           c == 0x06CD || c == 0x06CF || c == 0x06D2 || c == 0x06D3 || c == 0x06D5;
}

}  // namespace

// Widths measured on the bundled bold faces (Cairo, the widest, and Baloo Bhaijaan 2), rounded up: an
// Arabic letter by the form its neighbours give it (alone, last, first or inside a word), alef narrow and
// the toothed letters wide in every form.
double textWidthEm(const std::string& utf8) {
    const std::vector<char32_t> text = codePoints(utf8);
    // The letter before and after i, marks skipped.
    const auto neighbour = [&](size_t i, int step) -> char32_t {
        for (long k = long(i) + step; k >= 0 && k < long(text.size()); k += step)
            if (!arabicMark(text[size_t(k)]))
                return text[size_t(k)];
        return 0;
    };
    double em = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (arabicMark(c) || c == 0x200C || c == 0x200D || c == 0x200E || c == 0x200F || c == 0x2060 ||
            (c >= 0x2066 && c <= 0x2069))
            continue;
        if (arabicLetter(c)) {
            if (c == 0x0640) {
                em += 0.25;
                continue;
            }
            const char32_t before = neighbour(i, -1), after = neighbour(i, 1);
            const bool joinsBefore = c != 0x0621 && arabicLetter(before) && !joinsBackOnly(before);
            const bool joinsAfter = !joinsBackOnly(c) && arabicLetter(after);
            if (c == 0x0622 || c == 0x0623 || c == 0x0625 || c == 0x0627 || c == 0x0671)
                em += 0.34;
            else
                em += joinsBefore ? (joinsAfter ? 0.46 : 0.72) : (joinsAfter ? 0.55 : 0.9);
            if (c >= 0x0633 && c <= 0x0636)
                em += 0.45;
        } else if (c == ' ' || c == 0x00A0) {
            em += 0.32;
        } else if (c >= '0' && c <= '9') {
            em += 0.57;
        } else if (c >= 'A' && c <= 'Z') {
            em += 0.7;
        } else if (c >= 'a' && c <= 'z') {
            em += 0.55;
        } else if (c < 0x80 || c == 0x060C || c == 0x061B || c == 0x061F || c == 0x066B || c == 0x066C) {
            em += std::string_view("-/.,:;()'\"|!").find(char(c)) != std::string_view::npos || c >= 0x80 ? 0.35 : 0.6;
        } else if (c >= 0x0660 && c <= 0x0669) {
            em += 0.57;
        } else {
            em += c >= 0x2E80 ? 1.0 : 0.75;
        }
    }
    return em;
}

namespace {

// The school's id in lower case, or nothing when it is no uuid.
std::optional<std::string> schoolIdOf(const std::string& s) {
    static const std::regex uuid("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
    if (!std::regex_match(s, uuid))
        return std::nullopt;
    std::string id = s;
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return id;
}

std::shared_ptr<const std::string> sharedPage(std::string html) {
    return std::make_shared<const std::string>(std::move(html));
}

}  // namespace

PageServer::PageServer(Source source, Limits limits)
    : m_source(std::move(source)),
      m_limits(limits),
      m_lookups(CallerTurns::Limits{.running = limits.lookups,
                                    .runningPerCaller = 1,
                                    .waitingPerCaller = 4,
                                    .waitingAll = limits.lookupsWaiting,
                                    .maxWait = limits.lookWait,
                                    .spare = 1}),
      m_renderTurns(CallerTurns::Limits{.running = limits.atOnce,
                                    .runningPerCaller = 1,
                                    .waitingPerCaller = limits.waitingPerCaller,
                                    .waitingAll = limits.waiting,
                                    .maxWait = limits.maxWait,
                                    .spare = 1}),
      m_renderMs(limits.renderTime.count()) {}

PageServer::Answer PageServer::page(const std::string& schoolText, const std::string& version, const std::string& caller) {
    if (version != "1" && version != "2" && version != "3")
        return {400, sharedPage(messagePage("رقم النسخة غير صحيح", "صفحة الطباعة تعرض النسخة 1 أو 2 أو 3 من جدول المدرسة."))};
    const auto noSchool = [] {
        return Answer{404, sharedPage(messagePage("المدرسة غير موجودة",
                                              "لا توجد مدرسة بهذا المعرف. افتح صفحة الطباعة من شاشة الطباعة في التطبيق."))};
    };
    const auto busy = [] {
        return Answer{503,
                      sharedPage(messagePage("صفحة الطباعة مشغولة", "تُجهَّز صفحات طباعة أخرى الآن. أعد تحميل الصفحة بعد قليل.")),
                      5};
    };
    const auto failed = [] {
        return Answer{503, sharedPage(messagePage("تعذر تجهيز صفحة الطباعة",
                                              "حدث خطأ في قراءة بيانات المدرسة. حاول مرة أخرى بعد قليل."))};
    };
    const std::optional<std::string> school = schoolIdOf(schoolText);
    if (!school)
        return noSchool();
    const int v = version[0] - '0';
    const std::string key = *school + "/" + version;
    const auto until = std::chrono::steady_clock::now() + m_limits.longestWait;
    try {
        // A look at what the page shows now (a small query): a kept page still current goes at once, never
        // behind the renders; no such school is said without a render's turn either.
        std::string now;
        uint64_t lookedAt = 0;
        {
            const std::optional<CallerTurns::Turn> look = m_lookups.take(caller);
            if (!look)
                return busy();
            now = m_source.fingerprint(*school, v);
            if (now.empty())
                return noSchool();
            if (std::shared_ptr<const std::string> html = kept(key, now))
                return {200, std::move(html)};
            std::lock_guard lock(m_mutex);
            lookedAt = ++m_ticks;
        }
        // One render of a page at a time: every request for it waits on the render under way, whatever
        // address asks, and takes the page it gives when that page is at least as new as what the request saw
        // (of the fingerprint it saw, or read after it looked). A render that got no turn leaves its waiters to
        // try again, one of them with a turn of its own.
        std::shared_ptr<Render> mine;
        {
            std::unique_lock lock(m_mutex);
            for (;;) {
                std::shared_ptr<Render>& under = m_rendering[key];
                if (!under) {
                    under = mine = std::make_shared<Render>();
                    break;
                }
                const std::shared_ptr<Render> other = under;
                ++m_joined;
                const bool ended = m_rendered.wait_until(lock, until, [&] { return other->ended; });
                --m_joined;
                if (!ended)
                    return busy();
                if (other->html && (other->fingerprint == now || other->loadedAt > lookedAt))
                    return {200, other->html};
                if (other->answer)
                    return *other->answer;
            }
        }
        std::optional<Answer> answer;
        std::shared_ptr<const std::string> html;
        std::string fingerprint;
        uint64_t loadedAt = 0;
        // However this render ends, its waiters learn what it gave, and the page is free for the next.
        struct Ended {
            PageServer& server;
            const std::string& key;
            Render& render;
            const std::shared_ptr<const std::string>& html;
            const std::string& fingerprint;
            const uint64_t& loadedAt;
            const std::optional<Answer>& answer;
            ~Ended() {
                {
                    std::lock_guard lock(server.m_mutex);
                    render.html = html;
                    render.fingerprint = fingerprint;
                    render.loadedAt = loadedAt;
                    render.answer = answer;
                    render.ended = true;
                    server.m_rendering.erase(key);
                }
                server.m_rendered.notify_all();
            }
        } ended{*this, key, *mine, html, fingerprint, loadedAt, answer};
        try {
            // Pages are rendered a few at once over the whole server, in turn by address; a request waits
            // for its turn as long as the renders ahead of it take, then is asked to come back.
            const std::optional<CallerTurns::Turn> turn = m_renderTurns.take(caller, [this](int ahead) {
                const auto rounds = ahead / std::max(1, m_limits.atOnce) + 1;
                return std::clamp(2 * rounds * std::chrono::milliseconds(m_renderMs.load()), m_limits.maxWait,
                                  m_limits.longestWait);
            });
            if (turn) {
                if ((html = kept(key, now))) {  // rendered meanwhile by another request
                    fingerprint = now;
                } else {
                    const auto began = std::chrono::steady_clock::now();
                    {
                        std::lock_guard lock(m_mutex);
                        loadedAt = ++m_ticks;
                    }
                    const std::optional<Json> data = m_source.load(*school, v);
                    if (!data) {
                        answer = noSchool();
                    } else {
                        html = sharedPage(render(*data, v));
                        fingerprint = text(*data, "fingerprint");
                        // Kept under the fingerprint read with the data: a change between the two looks is
                        // seen next time.
                        keep(key, fingerprint, html);
                        const auto took =
                            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
                        // What a render takes now, the recent ones counting most.
                        m_renderMs = (3 * m_renderMs.load() + took.count()) / 4;
                        std::lock_guard lock(m_mutex);
                        ++m_renders;
                    }
                }
            }
        } catch (const std::exception& e) {
            logLine(std::string("print page: ") + e.what());
            answer = failed();
        }
        if (answer)
            return *answer;
        if (!html)
            return busy();
        return {200, html};  // a copy: the waiters are given it as this scope ends
    } catch (const std::exception& e) {
        logLine(std::string("print page: ") + e.what());
        return failed();
    }
}

size_t PageServer::rendersJoined() const {
    std::lock_guard lock(m_mutex);
    return m_joined;
}

std::shared_ptr<const std::string> PageServer::kept(const std::string& key, const std::string& fingerprint) {
    std::lock_guard lock(m_mutex);
    const auto found = std::find_if(m_kept.begin(), m_kept.end(), [&](const Kept& k) { return k.key == key; });
    if (found == m_kept.end())
        return nullptr;
    if (found->fingerprint != fingerprint) {
        m_keptBytes -= found->html->size();
        m_kept.erase(found);
        return nullptr;
    }
    m_kept.splice(m_kept.begin(), m_kept, found);
    return found->html;
}

void PageServer::keep(const std::string& key, const std::string& fingerprint, std::shared_ptr<const std::string> html) {
    std::lock_guard lock(m_mutex);
    const auto found = std::find_if(m_kept.begin(), m_kept.end(), [&](const Kept& k) { return k.key == key; });
    if (found != m_kept.end()) {
        m_keptBytes -= found->html->size();
        m_kept.erase(found);
    }
    if (fingerprint.empty() || html->size() > m_limits.keptBytes || m_limits.keptPages == 0)
        return;
    m_keptBytes += html->size();
    m_kept.push_front({key, fingerprint, std::move(html)});
    while (m_keptBytes > m_limits.keptBytes || m_kept.size() > m_limits.keptPages) {
        m_keptBytes -= m_kept.back().html->size();
        m_kept.pop_back();
    }
}

size_t PageServer::renders() const {
    std::lock_guard lock(m_mutex);
    return m_renders;
}

size_t PageServer::keptBytes() const {
    std::lock_guard lock(m_mutex);
    return m_keptBytes;
}

void addRoutes(httplib::Server& server, Backend& backend) {
    // Read on connections of the page's own, as many as pages are made at once: never the sign-ins'.
    const auto connection = [&backend] {
        if (!backend.printPages)
            throw std::runtime_error("no connections for the print page");
        return backend.printPages->acquire();
    };
    PageServer::Source source{
        [connection](const std::string& school, int version) {
            auto lease = connection();
            return fingerprint(*lease, school, version);
        },
        [connection](const std::string& school, int version) {
            auto lease = connection();
            return load(*lease, school, version);
        }};
    const auto pages = std::make_shared<PageServer>(std::move(source), PageServer::Limits{});
    // Opened in a browser with no key, as the hosted page is: the school's id is what names it, and the page
    // shows names only.
    server.Get("/PrintTimetableApp.aspx", [pages](const httplib::Request& req, httplib::Response& res) {
        const PageServer::Answer a = pages->page(req.get_param_value("schoolId"), req.get_param_value("scheduleVersion"),
                                                 req.remote_addr);
        res.status = a.status;
        res.set_header("Cache-Control", "no-store");
        res.set_header("Content-Security-Policy",
                       "default-src 'none'; style-src 'unsafe-inline'; font-src 'self'; script-src 'unsafe-inline'");
        if (a.retryAfter > 0)
            res.set_header("Retry-After", std::to_string(a.retryAfter));
        // Sent from the kept page itself, a piece at a time: many answers of one page hold one copy.
        res.set_content_provider(a.html->size(), "text/html; charset=utf-8",
                                 [html = a.html](size_t offset, size_t length, httplib::DataSink& sink) {
                                     return sink.write(html->data() + offset, std::min<size_t>(length, 64 * 1024));
                                 });
    });
    // The bundled Arabic fonts the page falls back on.
    server.Get(R"(/print/fonts/([A-Za-z0-9_.-]+))", [](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        const std::string font = bundledFont(name);
        res.set_header("Cache-Control", "max-age=86400");
        if (font.empty()) {
            res.status = 404;
            res.set_content(R"({"error":"no such font"})", "application/json; charset=utf-8");
            return;
        }
        res.status = 200;
        res.set_content(font, name.ends_with(".ttf") ? "font/ttf" : "font/woff");
    });
}

}  // namespace printpage
