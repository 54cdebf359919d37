#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The PDFs the local report page answers with. Arabic text (UTF-8) is set right to left, in TrueType fonts
// of the system embedded whole: Noto Sans Arabic, and Noto Sans for what it lacks (Latin with its accents,
// Greek, Cyrillic), each only in a document that uses it; the letters joined (their presentation forms) and
// every glyph mapped back to its letters so that the text can be searched and copied. The document says it
// is Arabic and read right to left. A character no such font has is set in Helvetica (ASCII and Latin-1),
// else as '?'.
namespace reportpdf {

// A report: a heading, then a table running over as many A4 pages as its rows take (landscape when it has
// more than eight columns), its header row repeated on every page, then the closing lines side by side;
// every page numbered. The first column stands at the right; a cell's value is wrapped to its column, in
// the direction of its own first letter (a name typed in Latin first reads from the left).
struct Table {
    std::vector<std::string> schoolLines;  // names, from the right margin, the first in bold
    std::vector<std::string> dateLines;    // at the left margin
    std::string title;                     // centred above the table
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    std::string empty;                     // the one row's text when there are no rows
    std::vector<std::string> closing;      // under the table (signatures); a name in them bidi::isolated()
};
// What a table takes once laid out, known before anything is drawn: its pages and the bytes their drawing
// adds to the PDF, about (a little over rather than under; the fonts come on top).
struct Extent {
    size_t pages = 0;
    size_t bytes = 0;
};
// The PDF of `table`, or nothing when its layout passes `most` in pages or bytes: then nothing is drawn,
// and the rows past the bound are not even laid out. `laid`, when given, is set to the extent laid out.
std::optional<std::string> makeTablePdf(const Table& table, const Extent& most, Extent* laid = nullptr);

// A page of lines set from the right margin, padded to at least `minimumSize` bytes.
std::string makePdf(const std::vector<std::string>& lines, size_t minimumSize = 0);

// A line in the order its glyphs stand on the page, left to right, by the bidi algorithm: the letters in
// their joined forms, the Arabic runs turned round, the runs of digits and Latin letters as written
// ("2026-03-08" stays), an isolate (FSI … PDI, as bidi::isolated() makes) in its own direction inside the
// line; the marks themselves are not shown. A line of the application's own is right to left; a value or
// a name on its own (a cell, the school's name) takes the direction of its first letter (`Own`).
enum class Direction { RightToLeft, Own };
std::u32string visualLine(const std::u32string& logical, Direction direction = Direction::RightToLeft);

}  // namespace reportpdf
