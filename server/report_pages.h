#pragma once

#include "backend.h"

#include <chrono>

namespace httplib {
class Server;
}

// Local stand-ins of the report and print pages (`serve --report-pages`), peers that the hosted setup
// keeps on another web host:
//   POST /absencesreport.aspx?schoolId=<uuid>&action=absences|substitutes|swaps   a day's report document
//       {header{…}, <action>: [rows]} → the report as a PDF in Arabic: the school, the date and the kind over a
//       table of the rows in the columns of that kind, those the application's rows hold (report_pdf.h).
//       Anyone may post: a document of more than kMaxRows rows, or a row of more than kMaxRowValues values,
//       is refused with 413 (a row that is no object with 400) before anything is drawn, and so is one whose
//       layout takes more than kMostPages pages or kMostBytes. Reports are drawn kDrawnAtOnce at once, in
//       turn by client address (an address with none waiting always waits its turn, an address that drew
//       more lately behind one that drew less); a post that finds no turn in time gets 503 with Retry-After.
//       Every refusal reads the body off first, so that the edge hands it on as it was made. The PDF answer
//       names where the report is kept (Content-Location, a path: read against the address posted to), when
//       it is kept; a scripted answer (tests) may give that address instead, as {url} or as text.
//   GET  /reports/<id>[?as=base64]                                                 a report made earlier
// A report's id is 128 random bits in hexadecimal; nothing is served by school id, which anyone may know.
// Of one client address, only the last kKeptPerSchoolAndKind reports of a school and kind are kept. A report
// is kept at least kKeptAtLeast whatever anyone posts: past kKeptReports or kKeptBytes in all, a new report
// takes the room of reports older than that (the address keeping the most of them loses its oldest first)
// or of its own address's of the same school and kind past the last few, and when they leave too little it
// is answered but not kept.
//   GET  /PrintTimetableApp.aspx?schoolId=<uuid>&scheduleVersion=<1..3>            the school's timetables of
//       that version as one page to print (print_page.h); an unknown school or version gets a page saying so
//   GET  /print/fonts/<file>                                                       the bundled fonts it falls back on
// With --test-endpoints, /test/v1/report-page scripts the next answers of one school
// (POST {school_id, answers: [{type: pdf|json_url|json|text|empty|status, size?, text?, status?}]}) and
// lists what was posted and drawn, the last few of an address, school and kind, kept or not (GET
// ?school_id=); /test/v1/report-page/state moves the store's clock on or holds the drawing turns (POST
// {advance_seconds?, held?}) and counts them (GET).
namespace reportpages {

constexpr size_t kKeptPerSchoolAndKind = 5;
constexpr size_t kKeptReports = 500;
constexpr size_t kKeptBytes = 16u << 20;
constexpr std::chrono::minutes kKeptAtLeast{10};
// A school's day is a few hundred rows at most; a row of the application holds 7 to 13 values. The body of
// the most rows with long names passes 64 kB: the report page takes HttpServer::kReportBodyLimit without a key.
constexpr size_t kMaxRows = 1000;
constexpr size_t kMaxRowValues = 32;
// What one report may take once laid out (report_pdf.h), refused with 413 before it is drawn: a cell's value
// is cut at 400 characters, and 270 rows of such values would take 271 pages and 10 to 15 MB of PDF. The
// largest report of the application (1,000 rows of long names, swaps) takes 101 pages and about 5.5 MB by
// this count (3.9 MB of PDF).
constexpr size_t kMostPages = 250;
constexpr size_t kMostBytes = 10u << 20;
// Reports drawn at once over the whole server (each holds its document and its PDF while drawn).
constexpr int kDrawnAtOnce = 2;

void addRoutes(httplib::Server& server, Backend& backend);
void addTestRoutes(httplib::Server& server, Backend& backend);

}  // namespace reportpages
