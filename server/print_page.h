#pragma once

#include "backend.h"

#include <optional>
#include <string>

// The local print page: a school's timetables of one schedule version as one HTML page to print, right to
// left, one timetable a printed page (A4, portrait or landscape as the timetable's type wants): the general
// timetable portrait (one day a page, teachers by periods) and landscape (teachers by every period of the
// week), each class's week, the classes of each day, each department's (subject's) teachers and each
// teacher's week. Each type is drawn in the school's stored report style for it (report_style): the font
// family where the machine has it, else the bundled Arabic fonts; colours, sizes, a coloured table or a
// plain one, the cells' height. Only names are shown.
//
// Every cell is a <td data-day="<day index>" data-period="<period index>">, in a row <tr data-row="<name>">
// of a <section class="sheet" data-type="<report type>" data-name="<whose timetable>">.
namespace printpage {

// What the page is made of, read from the database: {school{...}, teachers, classes, subjects, lessons,
// slots}; none when there is no such school.
std::optional<Json> load(Backend& backend, const std::string& school, int version);

std::string render(const Json& data, int version);

// A page of one heading and one line, for a school or version that cannot be shown.
std::string messagePage(const std::string& heading, const std::string& text);

// Where the bundled fonts are read from: $TAVRO_ASSETS/fonts, else ../assets/fonts beside the executable.
std::string bundledFont(const std::string& name);

std::string htmlEscape(const std::string& s);

}  // namespace printpage
