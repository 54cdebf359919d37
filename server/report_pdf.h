#pragma once

#include <string>
#include <vector>

// The one-page PDF the local report page answers with: Arabic lines (UTF-8) set right to left from the
// right margin, in a TrueType font of the system embedded whole (Noto Sans Arabic), the letters joined
// (their presentation forms) and every glyph mapped back to its letters so that the text can be searched
// and copied; the document says it is Arabic and read right to left. Without such a font the lines are
// written in Helvetica, non-ASCII characters as '?'. Padded to at least `minimumSize` bytes.
namespace reportpdf {

std::string makePdf(const std::vector<std::string>& lines, size_t minimumSize = 0);

// A line in the order its glyphs stand on the page, left to right: the letters in their joined forms,
// the Arabic runs turned round, the runs of digits and Latin letters as written ("2026-03-08" stays).
std::u32string visualLine(const std::u32string& logical);

}  // namespace reportpdf
