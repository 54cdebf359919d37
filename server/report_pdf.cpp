#include "report_pdf.h"

#include "bidi_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

namespace reportpdf {

namespace {

// The Arabic letters U+0621..U+064A: the first of their presentation forms (Forms-B) and how many they
// have: 1 joins neither side, 2 joins the letter before only (isolated, final), 4 both sides (isolated,
// final, initial, medial). 0: not a letter that takes forms.
struct Forms {
    char32_t first;
    int count;
};
constexpr Forms kForms[] = {
    {0xFE80, 1}, {0xFE81, 2}, {0xFE83, 2}, {0xFE85, 2}, {0xFE87, 2}, {0xFE89, 4}, {0xFE8D, 2},  // 0621-0627
    {0xFE8F, 4}, {0xFE93, 2}, {0xFE95, 4}, {0xFE99, 4}, {0xFE9D, 4}, {0xFEA1, 4}, {0xFEA5, 4},  // 0628-062E
    {0xFEA9, 2}, {0xFEAB, 2}, {0xFEAD, 2}, {0xFEAF, 2}, {0xFEB1, 4}, {0xFEB5, 4}, {0xFEB9, 4},  // 062F-0635
    {0xFEBD, 4}, {0xFEC1, 4}, {0xFEC5, 4}, {0xFEC9, 4}, {0xFECD, 4},                           // 0636-063A
    {0, 0},      {0, 0},      {0, 0},      {0, 0},      {0, 0},                                 // 063B-063F
    {0, 0},                                                                                    // 0640 tatweel
    {0xFED1, 4}, {0xFED5, 4}, {0xFED9, 4}, {0xFEDD, 4}, {0xFEE1, 4}, {0xFEE5, 4}, {0xFEE9, 4},  // 0641-0647
    {0xFEED, 2}, {0xFEEF, 2}, {0xFEF1, 4},                                                     // 0648-064A
};
constexpr char32_t kLam = 0x0644;
constexpr char32_t kTatweel = 0x0640;

std::optional<Forms> formsOf(char32_t c) {
    if (c < 0x0621 || c > 0x064A || kForms[c - 0x0621].count == 0)
        return std::nullopt;
    return kForms[c - 0x0621];
}

bool transparent(char32_t c) { return (c >= 0x064B && c <= 0x065F) || c == 0x0670; }
bool joinsBefore(char32_t c) { return c == kTatweel || formsOf(c).value_or(Forms{0, 1}).count > 1; }
bool joinsAfter(char32_t c) { return c == kTatweel || formsOf(c).value_or(Forms{0, 1}).count == 4; }

// Lam followed by an alef (with madda, hamza above, hamza below, plain): the isolated form of their ligature.
std::optional<char32_t> lamAlef(char32_t alef) {
    switch (alef) {
    case 0x0622: return 0xFEF5;
    case 0x0623: return 0xFEF7;
    case 0x0625: return 0xFEF9;
    case 0x0627: return 0xFEFB;
    default: return std::nullopt;
    }
}

// The letters in their joined forms, still in logical order.
std::u32string joined(const std::u32string& s) {
    const auto neighbour = [&](size_t i, int step) -> char32_t {
        for (long j = long(i) + step; j >= 0 && j < long(s.size()); j += step)
            if (!transparent(s[size_t(j)]))
                return s[size_t(j)];
        return 0;
    };
    std::u32string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const char32_t c = s[i];
        const std::optional<Forms> forms = formsOf(c);
        if (!forms) {
            out += c;
            continue;
        }
        const bool before = joinsAfter(neighbour(i, -1));
        if (c == kLam && i + 1 < s.size())
            if (const std::optional<char32_t> ligature = lamAlef(s[i + 1])) {
                out += *ligature + (before ? 1 : 0);
                ++i;
                continue;
            }
        const bool after = forms->count == 4 && joinsBefore(neighbour(i, +1));
        int form = 0;  // isolated
        if (forms->count >= 2 && before)
            form = forms->count == 4 && after ? 3 : 1;
        else if (after)
            form = 2;
        out += forms->first + char32_t(form);
    }
    return out;
}

char32_t mirrored(char32_t c) {
    switch (c) {
    case '(': return ')';
    case ')': return '(';
    case '[': return ']';
    case ']': return '[';
    case '{': return '}';
    case '}': return '{';
    case '<': return '>';
    case '>': return '<';
    default: return c;
    }
}

bool isolateInitiator(bidi::Class k) {
    return k == bidi::Class::LRI || k == bidi::Class::RLI || k == bidi::Class::FSI;
}

// Whether the first strong letter of text[from, to) is right to left, the insides of isolates skipped.
bool firstStrongIsRightToLeft(const std::vector<bidi::Class>& classes, size_t from, size_t to) {
    int depth = 0;
    for (size_t i = from; i < to; ++i) {
        const bidi::Class k = classes[i];
        if (isolateInitiator(k))
            ++depth;
        else if (k == bidi::Class::PDI && depth > 0)
            --depth;
        else if (depth == 0 && k == bidi::Class::L)
            return false;
        else if (depth == 0 && (k == bidi::Class::R || k == bidi::Class::AL))
            return true;
    }
    return false;
}

// The embedding levels of text[from, to), a run at `level` (even: left to right, odd: right to left) by the
// bidi algorithm's weak, neutral and implicit rules; each isolate inside it a neutral of the run, laid out
// in turn at the next level of its own direction (a first-strong isolate's from its first letter).
void resolveLevels(const std::vector<bidi::Class>& classes, size_t from, size_t to, int level, std::vector<int>& levels) {
    using bidi::Class;
    std::vector<size_t> at;
    std::vector<Class> t;
    for (size_t i = from; i < to;) {
        const Class k = classes[i];
        levels[i] = level;
        if (isolateInitiator(k)) {
            size_t end = i + 1;
            for (int depth = 1; end < to; ++end) {
                if (isolateInitiator(classes[end]))
                    ++depth;
                else if (classes[end] == Class::PDI && --depth == 0)
                    break;
            }
            const bool rtl = k == Class::RLI || (k == Class::FSI && firstStrongIsRightToLeft(classes, i + 1, end));
            resolveLevels(classes, i + 1, end, rtl ? (level + 1) | 1 : (level + 2) & ~1, levels);
            at.push_back(i);
            t.push_back(Class::ON);
            if (end < to) {
                levels[end] = level;
                at.push_back(end);
                t.push_back(Class::ON);
            }
            i = end + 1;
            continue;
        }
        if (k != Class::BN) {  // marks without a direction take no part
            at.push_back(i);
            t.push_back(k == Class::PDI ? Class::ON : k);
        }
        ++i;
    }
    const size_t n = t.size();
    const Class sos = level % 2 ? Class::R : Class::L;
    // W1: a mark takes the class of what it marks.
    for (size_t k = 0; k < n; ++k)
        if (t[k] == Class::NSM)
            t[k] = k == 0 ? sos : (isolateInitiator(classes[at[k - 1]]) || classes[at[k - 1]] == Class::PDI ? Class::ON : t[k - 1]);
    // W2, W3: digits after Arabic letters are Arabic numbers; Arabic letters are right to left.
    Class strong = sos;
    for (Class& c : t) {
        if (c == Class::L || c == Class::R || c == Class::AL)
            strong = c;
        else if (c == Class::EN && strong == Class::AL)
            c = Class::AN;
    }
    for (Class& c : t)
        if (c == Class::AL)
            c = Class::R;
    // W4: one separator between two numbers of a kind joins them.
    for (size_t k = 1; k + 1 < n; ++k) {
        if (t[k] == Class::ES && t[k - 1] == Class::EN && t[k + 1] == Class::EN)
            t[k] = Class::EN;
        else if (t[k] == Class::CS && t[k - 1] == t[k + 1] && (t[k - 1] == Class::EN || t[k - 1] == Class::AN))
            t[k] = t[k - 1];
    }
    // W5: terminators beside a European number belong to it.
    for (size_t k = 0; k < n;) {
        if (t[k] != Class::ET) {
            ++k;
            continue;
        }
        size_t end = k;
        while (end < n && t[end] == Class::ET)
            ++end;
        if ((k > 0 && t[k - 1] == Class::EN) || (end < n && t[end] == Class::EN))
            std::fill(t.begin() + long(k), t.begin() + long(end), Class::EN);
        k = end;
    }
    // W6, W7: other separators are neutral; European numbers after left-to-right letters are left to right.
    strong = sos;
    for (Class& c : t) {
        if (c == Class::ES || c == Class::ET || c == Class::CS)
            c = Class::ON;
        else if (c == Class::L || c == Class::R)
            strong = c;
        else if (c == Class::EN && strong == Class::L)
            c = Class::L;
    }
    // N1, N2: neutrals between two of one direction (numbers count as right to left) take it, others the run's.
    const auto side = [](Class c) { return c == Class::L ? Class::L : Class::R; };
    for (size_t k = 0; k < n;) {
        if (t[k] != Class::ON && t[k] != Class::WS) {
            ++k;
            continue;
        }
        size_t end = k;
        while (end < n && (t[end] == Class::ON || t[end] == Class::WS))
            ++end;
        const Class before = k > 0 ? side(t[k - 1]) : sos, after = end < n ? side(t[end]) : sos;
        std::fill(t.begin() + long(k), t.begin() + long(end), before == after ? before : sos);
        k = end;
    }
    // I1, I2.
    for (size_t k = 0; k < n; ++k) {
        int& l = levels[at[k]];
        if (level % 2 == 0)
            l = level + (t[k] == Class::R ? 1 : t[k] == Class::AN || t[k] == Class::EN ? 2 : 0);
        else
            l = level + (t[k] == Class::L || t[k] == Class::AN || t[k] == Class::EN ? 1 : 0);
    }
    // A mark without a direction stands at the level of what it follows: a word joiner inside "10/A-2" does
    // not cut its run in pieces.
    for (size_t i = from; i < to; ++i)
        if (classes[i] == Class::BN)
            levels[i] = i > from ? levels[i - 1] : level;
}

// A line in visual order: the letters joined, each run at its level turned round (L2), the signs of
// right-to-left runs mirrored, the marks that only steer the order left out.
std::u32string reordered(const std::u32string& logical, bool rightToLeft) {
    const std::u32string shaped = joined(logical);
    std::vector<bidi::Class> classes(shaped.size());
    for (size_t i = 0; i < shaped.size(); ++i)
        classes[i] = bidi::classOf(shaped[i]);
    std::vector<int> levels(shaped.size(), 0);
    resolveLevels(classes, 0, shaped.size(), rightToLeft ? 1 : 0, levels);
    std::vector<size_t> order(shaped.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const int highest = levels.empty() ? 0 : *std::max_element(levels.begin(), levels.end());
    int lowestOdd = highest + 1;
    for (const int l : levels)
        if (l % 2)
            lowestOdd = std::min(lowestOdd, l);
    for (int l = highest; l >= lowestOdd; --l)
        for (size_t i = 0; i < order.size();) {
            if (levels[order[i]] < l) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < order.size() && levels[order[end]] >= l)
                ++end;
            std::reverse(order.begin() + long(i), order.begin() + long(end));
            i = end;
        }
    std::u32string out;
    out.reserve(shaped.size());
    for (const size_t i : order) {
        const bidi::Class k = classes[i];
        if (k == bidi::Class::BN || isolateInitiator(k) || k == bidi::Class::PDI || shaped[i] == 0x200E || shaped[i] == 0x200F)
            continue;
        out += levels[i] % 2 ? mirrored(shaped[i]) : shaped[i];
    }
    return out;
}

bool ownDirectionIsRightToLeft(const std::u32string& text) {
    std::vector<bidi::Class> classes(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        classes[i] = bidi::classOf(text[i]);
    return firstStrongIsRightToLeft(classes, 0, text.size());
}

// The letters a glyph stands for: a presentation form's letter, a ligature's alef and lam (in the order
// they stand on the page, as the rest of the line's glyphs: readers turn a right-to-left line round whole).
std::u32string lettersOf(char32_t c) {
    if (c >= 0xFEF5 && c <= 0xFEFC) {
        static constexpr char32_t alefs[] = {0x0622, 0x0623, 0x0625, 0x0627};
        return {alefs[(c - 0xFEF5) / 2], kLam};
    }
    for (char32_t letter = 0x0621; letter <= 0x064A; ++letter)
        if (const std::optional<Forms> f = formsOf(letter); f && c >= f->first && c < f->first + char32_t(f->count))
            return {letter};
    return {c};
}

// A TrueType font read for setting text: its bytes, glyph of each character, advance of each glyph.
struct TrueType {
    std::string bytes;
    std::string deflated;  // the bytes as the PDF holds them (FlateDecode)
    int unitsPerEm = 1000;
    std::map<char32_t, uint16_t> glyphs;
    std::vector<uint16_t> advances;

    uint16_t u16(size_t at) const {
        return at + 2 <= bytes.size() ? uint16_t(uint8_t(bytes[at]) << 8 | uint8_t(bytes[at + 1])) : 0;
    }
    uint32_t u32(size_t at) const { return uint32_t(u16(at)) << 16 | u16(at + 2); }

    size_t table(const char* tag) const {
        const uint16_t tables = u16(4);
        for (uint16_t i = 0; i < tables; ++i)
            if (bytes.compare(12 + 16 * i, 4, tag) == 0)
                return u32(12 + 16 * i + 8);
        return 0;
    }

    bool read() {
        const size_t head = table("head"), hhea = table("hhea"), hmtx = table("hmtx"), cmap = table("cmap");
        if (!head || !hhea || !hmtx || !cmap)
            return false;
        unitsPerEm = std::max<int>(16, u16(head + 18));
        const uint16_t metrics = u16(hhea + 34);
        for (uint16_t g = 0; g < metrics; ++g)
            advances.push_back(u16(hmtx + 4 * g));
        // The Windows Unicode (BMP) subtable, format 4.
        for (uint16_t i = 0, n = u16(cmap + 2); i < n; ++i) {
            const size_t record = cmap + 4 + 8 * i;
            const size_t sub = cmap + u32(record + 4);
            if (u16(record) != 3 || u16(record + 2) != 1 || u16(sub) != 4)
                continue;
            const uint16_t segments = u16(sub + 6) / 2;
            const size_t ends = sub + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                         offsets = deltas + 2 * segments;
            for (uint16_t k = 0; k < segments; ++k) {
                const uint16_t end = u16(ends + 2 * k), start = u16(starts + 2 * k), delta = u16(deltas + 2 * k),
                               offset = u16(offsets + 2 * k);
                for (uint32_t c = start; c <= end && c != 0xFFFF; ++c) {
                    uint16_t glyph = 0;
                    if (offset == 0) {
                        glyph = uint16_t(c + delta);
                    } else if (const uint16_t g = u16(offsets + 2 * k + offset + 2 * (c - start)); g != 0) {
                        glyph = uint16_t(g + delta);
                    }
                    if (glyph)
                        glyphs[c] = glyph;
                }
            }
            return !glyphs.empty() && !advances.empty();
        }
        return false;
    }

    uint16_t glyph(char32_t c) const {
        const auto found = glyphs.find(c);
        return found == glyphs.end() ? 0 : found->second;
    }
    // In thousandths of the font size, as PDF widths are.
    int advance(uint16_t glyph) const {
        const uint16_t units = glyph < advances.size() ? advances[glyph] : advances.back();
        return int(units) * 1000 / unitsPerEm;
    }
};

// A TrueType font of the system read whole, the first of `paths` that reads; none when there is none.
std::optional<TrueType> systemFont(std::initializer_list<const char*> paths) {
    for (const char* path : paths) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            continue;
        TrueType f;
        f.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!f.read())
            continue;
        uLongf size = compressBound(uLong(f.bytes.size()));
        f.deflated.resize(size);
        if (compress2(reinterpret_cast<Bytef*>(f.deflated.data()), &size,
                      reinterpret_cast<const Bytef*>(f.bytes.data()), uLong(f.bytes.size()), 9) != Z_OK)
            continue;
        f.deflated.resize(size);
        return f;
    }
    return std::nullopt;
}

// The fonts text is set in, the first that has a character's glyph setting it: Arabic, then the scripts a
// school's names may hold besides (Latin with its accents, Greek, Cyrillic). Each is embedded whole in a
// document that uses it.
struct Face {
    const char* name;  // its PDF name
    TrueType font;
};

const std::vector<Face>& faces() {
    static const std::vector<Face> all = [] {
        std::vector<Face> out;
        if (std::optional<TrueType> f = systemFont({"/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
                                                    "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf"}))
            out.push_back({"NotoSansArabic", std::move(*f)});
        if (std::optional<TrueType> f = systemFont({"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
                                                    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}))
            out.push_back({"NotoSans", std::move(*f)});
        return out;
    }();
    return all;
}

std::string hex4(unsigned v) {
    char out[8];
    std::snprintf(out, sizeof out, "%04X", v & 0xFFFF);
    return out;
}

// A character as UTF-16BE hexadecimal, for the glyphs' letters.
std::string utf16Hex(char32_t c) {
    if (c < 0x10000)
        return hex4(unsigned(c));
    c -= 0x10000;
    return hex4(0xD800 + unsigned(c >> 10)) + hex4(0xDC00 + unsigned(c & 0x3FF));
}

std::string number(double v) {
    char out[32];
    std::snprintf(out, sizeof out, "%.2f", v);
    return out;
}

// Helvetica's advances of the printable ASCII characters (32..126), in thousandths of the size. Helvetica
// is one of the fonts every reader has, so it is named, not embedded: it sets the ASCII and Latin-1 letters
// when the machine has no font of its own for them.
constexpr short kHelvetica[95] = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,  // space to /
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556,                                // 0 to 9
    278, 278, 584, 584, 584, 556, 1015,                                              // : to @
    667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833,                 // A to M
    722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611,                 // N to Z
    278, 278, 278, 469, 556, 333,                                                    // [ to `
    556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833,                 // a to m
    556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500,                 // n to z
    334, 260, 334, 584,                                                              // { to ~
};

// What sets a character: the glyph of the first face that has it, else a byte of Helvetica (WinAnsi: ASCII
// and Latin-1), else '?' in Helvetica.
struct Shown {
    int face;  // an index of faces(), or kHelveticaFace
    unsigned code;
    int advance;  // thousandths of the size
};
constexpr int kHelveticaFace = -1;

Shown shownAsLookedUp(char32_t c) {
    const std::vector<Face>& all = faces();
    for (size_t i = 0; i < all.size(); ++i)
        if (const uint16_t glyph = all[i].font.glyph(c))
            return {int(i), glyph, all[i].font.advance(glyph)};
    if (c >= 32 && c < 127)
        return {kHelveticaFace, unsigned(c), kHelvetica[c - 32]};
    if (c >= 0xC0 && c <= 0xFF)
        return {kHelveticaFace, unsigned(c), 556};
    return {kHelveticaFace, '?', kHelvetica['?' - 32]};
}

// The same, looked up once for every character of the basic plane: each character measured or set costs
// an index, not a search in every face.
Shown shownAs(char32_t c) {
    static const std::vector<Shown> basic = [] {
        std::vector<Shown> table;
        table.reserve(0x10000);
        for (char32_t k = 0; k < 0x10000; ++k)
            table.push_back(shownAsLookedUp(k));
        return table;
    }();
    return c < basic.size() ? basic[c] : shownAsLookedUp(c);
}

// The resource name of a face in a page's fonts.
std::string faceResource(int face) {
    return face == kHelveticaFace ? "/FH" : "/F" + std::to_string(face + 1);
}

constexpr double kMargin = 36;
constexpr double kPadding = 4;
constexpr double kLeadingFactor = 1.45;
constexpr size_t kCellChars = 400;  // a value of a cell, at most; longer values are cut

// Pages being written: their content streams, and the glyphs of each face they use.
class Pages {
public:
    Pages(double width, double height) : width(width), height(height), m_used(faces().size()) {}

    const double width;
    const double height;

    void newPage() { m_pages.emplace_back(); }
    size_t count() const { return m_pages.size(); }
    std::string& page(size_t i) { return m_pages[i]; }
    std::string& current() { return m_pages.back(); }

    double measure(const std::u32string& visual, double size) const {
        long units = 0;
        for (const char32_t c : visual)
            units += shownAs(c).advance;
        return double(units) * size / 1000;
    }

    // A line in visual order, its left end at x, on the baseline y.
    void text(std::string& content, double x, double y, const std::u32string& visual, double size, bool bold) {
        if (visual.empty())
            return;
        std::string out = bold ? "q 0.35 w BT 2 Tr " : "BT ";
        out += number(x) + " " + number(y) + " Td";
        int face = -2;
        for (size_t i = 0; i < visual.size();) {
            const int runFace = shownAs(visual[i]).face;
            size_t j = i;
            std::string codes;
            while (j < visual.size()) {
                const Shown s = shownAs(visual[j]);
                if (s.face != runFace)
                    break;
                if (runFace != kHelveticaFace) {
                    m_used[size_t(runFace)].emplace(uint16_t(s.code), visual[j]);
                    codes += hex4(s.code);
                } else if (s.code == '(' || s.code == ')' || s.code == '\\') {
                    codes += '\\';
                    codes += char(s.code);
                } else if (s.code >= 128) {
                    char octal[16];
                    std::snprintf(octal, sizeof octal, "\\%03o", s.code);
                    codes += octal;
                } else {
                    codes += char(s.code);
                }
                ++j;
            }
            if (face != runFace)
                out += " " + faceResource(runFace) + " " + number(size) + " Tf";
            face = runFace;
            out += runFace != kHelveticaFace ? " <" + codes + "> Tj" : " (" + codes + ") Tj";
            i = j;
        }
        out += bold ? " ET Q\n" : " ET\n";
        content += out;
    }

    // PDF objects: catalog 1, pages 2, fonts from 3, then each page and its content.
    std::string finish(size_t minimumSize) const;

private:
    std::vector<std::string> m_pages;
    std::vector<std::map<uint16_t, char32_t>> m_used;  // of each face: glyph → what it shows
};

std::string document(const std::vector<std::string>& objects, size_t minimumSize) {
    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    // Padding for size tests: an unreferenced stream object that readers skip.
    if (pdf.size() + 200 < minimumSize) {
        const size_t filler = minimumSize - pdf.size() - 200;
        offsets.push_back(pdf.size());
        pdf += std::to_string(objects.size() + 1) + " 0 obj\n<< /Length " + std::to_string(filler) + " >>\nstream\n" +
               std::string(filler, 'x') + "\nendstream\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

std::string stream(const std::string& content) {
    return "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream";
}

// The objects of a face: its Type0 font at `first`, its CID font, descriptor, file and ToUnicode map after it,
// with the widths and letters of the glyphs used.
std::vector<std::string> faceObjects(const Face& face, const std::map<uint16_t, char32_t>& used, size_t first) {
    std::string widths = "[";
    std::vector<std::string> mapped;  // "<glyph> <letters>", for the text's readers
    for (const auto& [glyph, shown] : used) {
        widths += std::to_string(glyph) + " [" + std::to_string(face.font.advance(glyph)) + "] ";
        std::string letters;
        for (const char32_t letter : lettersOf(shown))
            letters += utf16Hex(letter);
        mapped.push_back("<" + hex4(glyph) + "> <" + letters + ">\n");
    }
    widths += "]";
    std::string toUnicode;
    for (size_t at = 0; at < mapped.size(); at += 100) {
        const size_t count = std::min<size_t>(100, mapped.size() - at);
        toUnicode += std::to_string(count) + " beginbfchar\n";
        for (size_t i = at; i < at + count; ++i)
            toUnicode += mapped[i];
        toUnicode += "endbfchar\n";
    }
    const std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                             "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                             "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
                             "1 begincodespacerange <0000> <FFFF> endcodespacerange\n" +
                             toUnicode + "endcmap CMapName currentdict /CMap defineresource pop end end\n";
    const auto ref = [&](size_t k) { return std::to_string(first + k) + " 0 R"; };
    const std::string name = std::string("/") + face.name;
    return {"<< /Type /Font /Subtype /Type0 /BaseFont " + name + " /Encoding /Identity-H /DescendantFonts [" + ref(1) +
                "] /ToUnicode " + ref(4) + " >>",
            "<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name +
                " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " + ref(2) +
                " /CIDToGIDMap /Identity /DW 500 /W " + widths + " >>",
            "<< /Type /FontDescriptor /FontName " + name +
                " /Flags 32 /FontBBox [-600 -500 1600 1300] /ItalicAngle 0 /Ascent 1100 /Descent -400 /CapHeight 700"
                " /StemV 80 /FontFile2 " + ref(3) + " >>",
            "<< /Length " + std::to_string(face.font.deflated.size()) + " /Length1 " +
                std::to_string(face.font.bytes.size()) + " /Filter /FlateDecode >>\nstream\n" + face.font.deflated +
                "\nendstream",
            stream(cmap)};
}

std::string Pages::finish(size_t minimumSize) const {
    // Objects: the catalog 1, the pages 2, Helvetica 3, each face the pages use (five objects), then each
    // page and its content.
    std::vector<std::string> fontObjects{"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
    std::string fonts = "/FH 3 0 R";
    for (size_t f = 0; f < m_used.size(); ++f) {
        if (m_used[f].empty())
            continue;
        const size_t first = 3 + fontObjects.size();
        fonts += " " + faceResource(int(f)) + " " + std::to_string(first) + " 0 R";
        for (std::string& o : faceObjects(faces()[f], m_used[f], first))
            fontObjects.push_back(std::move(o));
    }
    const size_t firstPage = 3 + fontObjects.size();
    std::vector<std::string> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R /Lang (ar) /ViewerPreferences << /Direction /R2L >> >>");
    std::string kids;
    for (size_t i = 0; i < m_pages.size(); ++i)
        kids += std::to_string(firstPage + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(m_pages.size()) + " >>");
    for (std::string& o : fontObjects)
        objects.push_back(std::move(o));
    for (size_t i = 0; i < m_pages.size(); ++i) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(width) + " " + number(height) +
                          "] /Contents " + std::to_string(firstPage + 2 * i + 1) + " 0 R /Resources << /Font << " +
                          fonts + " >> >> >>");
        objects.push_back(stream(m_pages[i]));
    }
    return document(objects, minimumSize);
}

std::vector<std::u32string> paragraphs(const std::u32string& text) {
    std::vector<std::u32string> out(1);
    for (const char32_t c : text) {
        if (c == '\n')
            out.emplace_back();
        else if (c != '\r')
            out.back() += c == '\t' ? U' ' : c;
    }
    return out;
}

// The lines of a value set into `maxWidth`, each in visual order: broken between words, and a word wider
// than the whole width between its characters.
std::vector<std::u32string> wrap(const Pages& pages, const std::u32string& logical, double size, double maxWidth,
                                 bool rightToLeft) {
    std::vector<std::u32string> lines;
    for (const std::u32string& paragraph : paragraphs(logical)) {
        std::vector<std::u32string> words(1);
        for (const char32_t c : paragraph) {
            if (c == U' ') {
                if (!words.back().empty())
                    words.emplace_back();
            } else {
                words.back() += c;
            }
        }
        if (words.back().empty() && words.size() > 1)
            words.pop_back();
        // Letters join within a word only: a line is as wide as its words and the blanks between them.
        const double blank = pages.measure(U" ", size);
        std::u32string line;
        double lineWidth = 0;
        for (std::u32string word : words) {
            double wordWidth = pages.measure(reordered(word, rightToLeft), size);
            if (!line.empty() && lineWidth + blank + wordWidth <= maxWidth) {
                line += U' ' + word;
                lineWidth += blank + wordWidth;
                continue;
            }
            if (!line.empty())
                lines.push_back(reordered(line, rightToLeft));
            while (wordWidth > maxWidth && word.size() > 1) {
                // The longest start of the word that fits, at least one character: looked for from the
                // start, as a column holds a few characters of a long word.
                size_t fits = 1, over = 2;
                while (over < word.size() && pages.measure(reordered(word.substr(0, over), rightToLeft), size) <= maxWidth) {
                    fits = over;
                    over = std::min(word.size(), 2 * over);
                }
                while (over - fits > 1) {
                    const size_t mid = (fits + over) / 2;
                    if (pages.measure(reordered(word.substr(0, mid), rightToLeft), size) <= maxWidth)
                        fits = mid;
                    else
                        over = mid;
                }
                lines.push_back(reordered(word.substr(0, fits), rightToLeft));
                word.erase(0, fits);
                wordWidth = pages.measure(reordered(word, rightToLeft), size);
            }
            line = word;
            lineWidth = wordWidth;
        }
        lines.push_back(reordered(line, rightToLeft));
    }
    return lines;
}

// The widest word of a value and the value's whole width on one line.
std::pair<double, double> extent(const Pages& pages, const std::u32string& logical, double size) {
    double widest = 0, whole = 0;
    for (const std::u32string& paragraph : paragraphs(logical)) {
        whole = std::max(whole, pages.measure(reordered(paragraph, true), size));
        size_t at = 0;
        while (at <= paragraph.size()) {
            const size_t end = std::min(paragraph.find(U' ', at), paragraph.size());
            widest = std::max(widest, pages.measure(reordered(paragraph.substr(at, end - at), true), size));
            at = end + 1;
        }
    }
    return {widest, whole};
}

// Columns' widths filling `available`: each at least its widest word where it can, the rest shared in
// proportion to what each column would take on one line.
std::vector<double> columnWidths(const std::vector<double>& least, const std::vector<double>& natural, double available) {
    const size_t n = least.size();
    std::vector<double> widths(n);
    double leastSum = 0, naturalSum = 0;
    for (size_t i = 0; i < n; ++i) {
        leastSum += std::min(least[i], available / 3);
        naturalSum += natural[i];
    }
    if (naturalSum <= available) {
        for (size_t i = 0; i < n; ++i)
            widths[i] = natural[i] * available / naturalSum;
        return widths;
    }
    if (leastSum >= available) {
        for (size_t i = 0; i < n; ++i)
            widths[i] = std::min(least[i], available / 3) * available / leastSum;
        return widths;
    }
    double extra = 0;
    for (size_t i = 0; i < n; ++i)
        extra += natural[i] - std::min(least[i], available / 3);
    for (size_t i = 0; i < n; ++i) {
        const double base = std::min(least[i], available / 3);
        widths[i] = base + (available - leastSum) * (natural[i] - base) / std::max(extra, 1.0);
    }
    return widths;
}

}  // namespace

std::u32string visualLine(const std::u32string& logical, Direction direction) {
    return reordered(logical, direction == Direction::RightToLeft || ownDirectionIsRightToLeft(logical));
}

std::string makePdf(const std::vector<std::string>& lines, size_t minimumSize) {
    Pages pages(595, 842);
    pages.newPage();
    double baseline = pages.height - 80;
    for (const std::string& line : lines) {
        const std::u32string visual = visualLine(bidi::toUtf32(line).substr(0, kCellChars));
        const double x = std::max(kMargin, pages.width - kMargin - pages.measure(visual, 14));
        pages.text(pages.current(), x, baseline, visual, 14, false);
        baseline -= 22;
    }
    return pages.finish(minimumSize);
}

std::optional<std::string> makeTablePdf(const Table& table, const Extent& most, Extent* laid) {
    // Many columns go on a landscape page.
    const bool landscape = table.columns.size() > 8;
    Pages pages(landscape ? 842 : 595, landscape ? 595 : 842);
    const double titleSize = 16, headingSize = 11, tableSize = landscape ? 9 : 10, footSize = 9;
    const double right = pages.width - kMargin, left = kMargin, available = right - left;
    const double bottom = kMargin + 24;  // above the page number
    const auto leading = [](double size) { return size * kLeadingFactor; };

    const auto fromRight = [&](double y, const std::string& s, double size, bool bold) {
        const std::u32string visual = visualLine(bidi::toUtf32(bidi::asTyped(s)).substr(0, kCellChars), Direction::Own);
        pages.text(pages.current(), std::max(left, right - pages.measure(visual, size)), y, visual, size, bold);
    };
    const auto centred = [&](std::string& content, double from, double to, double y, const std::u32string& visual,
                             double size, bool bold) {
        pages.text(content, std::max(from, (from + to - pages.measure(visual, size)) / 2), y, visual, size, bold);
    };

    // Column widths from the header and every row.
    const size_t n = table.columns.size();
    std::vector<std::u32string> header(n);
    std::vector<std::vector<std::u32string>> rows;
    std::vector<double> least(n, 0), natural(n, 0);
    for (size_t c = 0; c < n; ++c) {
        header[c] = bidi::toUtf32(table.columns[c]);
        const auto [widest, whole] = extent(pages, header[c], tableSize);
        least[c] = std::max(least[c], widest + 2 * kPadding + 1);
        natural[c] = std::max(natural[c], std::min(whole, available / 4) + 2 * kPadding + 1);
    }
    for (const std::vector<std::string>& row : table.rows) {
        std::vector<std::u32string> cells(n);
        for (size_t c = 0; c < n && c < row.size(); ++c) {
            // A value reads as typed, in the direction of its own first letter.
            cells[c] = bidi::toUtf32(bidi::asTyped(row[c])).substr(0, kCellChars);
            const auto [widest, whole] = extent(pages, cells[c], tableSize);
            least[c] = std::max(least[c], widest + 2 * kPadding + 1);
            natural[c] = std::max(natural[c], std::min(whole, available / 4) + 2 * kPadding + 1);
        }
        rows.push_back(std::move(cells));
    }
    const std::vector<double> widths = columnWidths(least, natural, available);

    // A row of cells: each value wrapped into its column and centred; the row as high as its tallest cell,
    // cut to what a page holds.
    using Lines = std::vector<std::vector<std::u32string>>;
    const double pageRoom = pages.height - kMargin - bottom - 3 * leading(tableSize);
    const auto rowLines = [&](const std::vector<std::u32string>& cells) {
        Lines lines(n);
        for (size_t c = 0; c < n; ++c) {
            lines[c] = wrap(pages, cells[c], tableSize, widths[c] - 2 * kPadding, ownDirectionIsRightToLeft(cells[c]));
            lines[c].resize(std::min<size_t>(lines[c].size(), size_t(pageRoom / leading(tableSize))));
        }
        return lines;
    };
    const auto heightOf = [&](const Lines& lines) {
        size_t most = 1;
        for (const auto& cell : lines)
            most = std::max(most, cell.size());
        return double(most) * leading(tableSize) + 2 * kPadding;
    };
    // What drawing a row adds to its page, about (a little over rather than under): each cell's frame, each
    // line's placing, each character's code.
    const auto bytesOf = [&](const Lines& lines) {
        size_t bytes = 40 + 48 * n;
        for (const auto& cell : lines)
            for (const std::u32string& line : cell)
                bytes += 56 + 7 * line.size();
        return bytes;
    };
    const auto drawRow = [&](double top, const Lines& lines, bool shaded) {
        const double height = heightOf(lines);
        std::string& content = pages.current();
        if (shaded)
            content += "q 0.88 g " + number(left) + " " + number(top - height) + " " + number(available) + " " +
                       number(height) + " re f Q\n";
        double x = right;
        content += "q 0.5 w 0 G\n";
        for (size_t c = 0; c < n; ++c) {
            content += number(x - widths[c]) + " " + number(top - height) + " " + number(widths[c]) + " " +
                       number(height) + " re S\n";
            x -= widths[c];
        }
        content += "Q\n";
        x = right;
        for (size_t c = 0; c < n; ++c) {
            // Lines centred in the cell's height too.
            const double block = double(lines[c].size()) * leading(tableSize);
            double baseline = top - (height - block) / 2 - tableSize * 1.05;
            for (const std::u32string& line : lines[c]) {
                centred(content, x - widths[c] + kPadding, x - kPadding, baseline, line, tableSize, shaded);
                baseline -= leading(tableSize);
            }
            x -= widths[c];
        }
        return top - height;
    };
    const Lines headerLines = rowLines(header);

    // The layout, before anything is drawn: each row's lines, the rows that begin a page, where the table
    // starts under the heading, and whether the closing lines take a page of their own. A report past `most`
    // is drawn no further.
    const double headingTop = pages.height - kMargin - headingSize;
    const double schoolBottom = headingTop - double(table.schoolLines.size()) * leading(headingSize);
    const double dateBottom = headingTop - double(table.dateLines.size()) * leading(headingSize);
    const double titleY = std::min(schoolBottom, dateBottom) - leading(headingSize) / 2 - titleSize;
    const double tableTop = titleY - leading(titleSize);
    const double emptyHeight = leading(tableSize) + 2 * kPadding;
    // The heading's lines, the page numbers and the closing lines are a few hundred bytes a page.
    const size_t pageBytes = 2048 + bytesOf(headerLines);
    Extent extent{1, pageBytes};
    const auto past = [&] { return extent.pages > most.pages || extent.bytes > most.bytes; };
    std::vector<Lines> laidRows;
    std::vector<bool> newPageBefore;
    laidRows.reserve(rows.size());
    double y = tableTop - heightOf(headerLines) - (rows.empty() ? emptyHeight : 0);
    // Laid out no further once past the bound: what a refusal costs stays within what the bound allows.
    for (size_t r = 0; r < rows.size() && !past(); ++r) {
        Lines lines = rowLines(rows[r]);
        const double height = heightOf(lines);
        newPageBefore.push_back(y - height < bottom);
        if (newPageBefore.back()) {
            ++extent.pages;
            extent.bytes += pageBytes;
            y = pages.height - kMargin - heightOf(headerLines);
        }
        y -= height;
        extent.bytes += bytesOf(lines);
        laidRows.push_back(std::move(lines));
    }
    const bool closingApart = !table.closing.empty() && y - 3 * leading(headingSize) < bottom;
    extent.pages += closingApart;
    if (laid)
        *laid = extent;
    if (past() || laidRows.size() < rows.size())
        return std::nullopt;

    // The heading: the school's lines from the right, the date's on the left, the title centred under them.
    pages.newPage();
    y = headingTop;
    for (size_t i = 0; i < table.schoolLines.size(); ++i) {
        fromRight(y, table.schoolLines[i], i == 0 ? headingSize + 1 : headingSize, i == 0);
        y -= leading(headingSize);
    }
    double dateY = headingTop;
    for (const std::string& line : table.dateLines) {
        pages.text(pages.current(), left, dateY, visualLine(bidi::toUtf32(line).substr(0, kCellChars)), headingSize, false);
        dateY -= leading(headingSize);
    }
    centred(pages.current(), left, right, titleY, visualLine(bidi::toUtf32(table.title).substr(0, kCellChars)), titleSize, true);

    y = drawRow(tableTop, headerLines, true);
    if (rows.empty()) {
        // One cell across the table.
        pages.current() += "q 0.5 w 0 G " + number(left) + " " + number(y - emptyHeight) + " " + number(available) +
                           " " + number(emptyHeight) + " re S Q\n";
        centred(pages.current(), left, right, y - kPadding - tableSize * 1.05, visualLine(bidi::toUtf32(table.empty)),
                tableSize, false);
        y -= emptyHeight;
    }
    for (size_t r = 0; r < laidRows.size(); ++r) {
        if (newPageBefore[r]) {
            pages.newPage();
            y = drawRow(pages.height - kMargin, headerLines, true);
        }
        y = drawRow(y, laidRows[r], false);
    }

    // The closing lines side by side under the table, from the right.
    if (!table.closing.empty()) {
        if (closingApart) {
            pages.newPage();
            y = pages.height - kMargin;
        }
        y -= 2 * leading(headingSize);
        const double share = available / double(table.closing.size());
        for (size_t i = 0; i < table.closing.size(); ++i) {
            const double to = right - share * double(i);
            centred(pages.current(), to - share, to, y, visualLine(bidi::toUtf32(table.closing[i]).substr(0, kCellChars)),
                    headingSize, false);
        }
    }

    // Page numbers.
    for (size_t i = 0; i < pages.count(); ++i) {
        const std::string label = "صفحة " + std::to_string(i + 1) + " من " + std::to_string(pages.count());
        centred(pages.page(i), left, right, kMargin, visualLine(bidi::toUtf32(label)), footSize, false);
    }
    return pages.finish(0);
}

}  // namespace reportpdf
