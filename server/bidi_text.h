#pragma once

#include <string>

// How a school's names keep the order they were typed in on the pages the server makes (the print page, the
// report PDFs), inside lines of the other direction: the rule the application's own text-direction helper
// follows on screen. A name is an isolate of its own that takes the direction of its first letter (in HTML,
// <bdi>; in the PDFs, the isolate marks below, which their layout honours).
namespace bidi {

constexpr char kFsi[] = "\u2068";  // first-strong isolate
constexpr char kPdi[] = "\u2069";  // pop directional isolate
constexpr char32_t kLrm = 0x200E;
constexpr char32_t kWordJoiner = 0x2060;

// A name's text (UTF-8) with the marks that keep it as typed: a word joiner after a sign inside a word, so
// that no line breaks inside "06A2-B" or "Science-2" (blanks still break), and a left-to-right mark before
// digits that follow Arabic letters and lead a word of Latin letters or signed numbers, which the bidi
// algorithm would otherwise take for an Arabic number ("ليلى 10/A-2" read "A-2/10", "1-52" read "52-1") or
// draw on the Arabic word's side ("Sara O'Neil سارة 3rd-grade" read "3 سارة" then "rd-grade").
std::string asTyped(const std::string& utf8);

// The name as an isolate of its own first-strong direction, its text asTyped(): what a line of the
// other direction takes it as. An empty name stays empty.
std::string isolated(const std::string& utf8);

// The bidi class of a character as far as the pages need it (UAX #9 names).
enum class Class { L, R, AL, EN, AN, ES, ET, CS, NSM, BN, WS, ON, LRI, RLI, FSI, PDI };
Class classOf(char32_t c);

std::u32string toUtf32(const std::string& utf8);
std::string toUtf8(const std::u32string& text);

}  // namespace bidi
