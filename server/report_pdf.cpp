#include "report_pdf.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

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

bool rightToLeft(char32_t c) { return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF); }
bool leftToRight(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0x00C0 && c < 0x0590);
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

std::u32string fromUtf8(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        const int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > s.size()) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        char32_t c = length == 1 ? b : b & (0x7F >> length);
        for (int k = 1; k < length; ++k)
            c = c << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += c;
        i += length;
    }
    return out;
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

const TrueType* arabicFont() {
    static const std::optional<TrueType> font = []() -> std::optional<TrueType> {
        for (const char* path : {"/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
                                 "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf"}) {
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
    }();
    return font ? &*font : nullptr;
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

// PDF text strings of the Helvetica fallback keep to printable ASCII; other characters are written as '?'.
std::string asciiText(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
    }
    return out;
}

std::string document(std::vector<std::string> objects, size_t minimumSize) {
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

constexpr int kPageWidth = 595, kPageHeight = 842, kMargin = 50, kFontSize = 14, kLeading = 22;
constexpr size_t kLineChars = 200;  // a line of the page, at most; longer values are cut

}  // namespace

std::u32string visualLine(const std::u32string& logical) {
    const std::u32string shaped = joined(logical);
    // Each character's direction: strong letters and digits their own; a neutral between two left-to-right
    // characters ("-" in a date) left to right, any other the line's (right to left).
    std::vector<bool> ltr(shaped.size());
    for (size_t i = 0; i < shaped.size(); ++i)
        ltr[i] = leftToRight(shaped[i]);
    for (size_t i = 0; i < shaped.size(); ++i) {
        if (ltr[i] || rightToLeft(shaped[i]))
            continue;
        size_t j = i;
        while (j < shaped.size() && !ltr[j] && !rightToLeft(shaped[j]))
            ++j;
        const bool between = i > 0 && ltr[i - 1] && j < shaped.size() && ltr[j];
        for (size_t k = i; k < j; ++k)
            ltr[k] = between;
        i = j - 1;
    }
    // Runs from the line's start (its right end), then turned into left-to-right order.
    std::vector<std::u32string> runs;
    for (size_t i = 0; i < shaped.size();) {
        size_t j = i;
        while (j < shaped.size() && ltr[j] == ltr[i])
            ++j;
        std::u32string run = shaped.substr(i, j - i);
        if (!ltr[i]) {
            std::reverse(run.begin(), run.end());
            std::transform(run.begin(), run.end(), run.begin(), mirrored);
        }
        runs.push_back(std::move(run));
        i = j;
    }
    std::u32string out;
    for (auto run = runs.rbegin(); run != runs.rend(); ++run)
        out += *run;
    return out;
}

std::string makePdf(const std::vector<std::string>& lines, size_t minimumSize) {
    const std::string catalog = "<< /Type /Catalog /Pages 2 0 R /Lang (ar) /ViewerPreferences << /Direction /R2L >> >>";
    const std::string pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(kPageWidth) + " " +
                             std::to_string(kPageHeight) +
                             "] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>";
    const TrueType* font = arabicFont();
    if (!font) {
        std::string content = "BT /F1 " + std::to_string(kFontSize) + " Tf " + std::to_string(kMargin) + " 780 Td " +
                              std::to_string(kLeading) + " TL\n";
        for (const std::string& line : lines)
            content += "(" + asciiText(line) + ") Tj T*\n";
        content += "ET\n";
        return document({catalog, pages, page,
                         "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
                         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                        minimumSize);
    }

    // Glyph ids as the character codes (Identity-H); each line set from the right margin.
    std::string content;
    std::map<uint16_t, char32_t> used;  // glyph → what it shows
    int baseline = kPageHeight - 80;
    for (const std::string& line : lines) {
        const std::u32string visual = visualLine(fromUtf8(line).substr(0, kLineChars));
        std::string codes;
        long width = 0;
        for (const char32_t c : visual) {
            const uint16_t glyph = font->glyph(c);
            used.emplace(glyph, c);
            codes += hex4(glyph);
            width += font->advance(glyph);
        }
        const long x = kPageWidth - kMargin - width * kFontSize / 1000;
        content += "BT /F1 " + std::to_string(kFontSize) + " Tf " + std::to_string(std::max<long>(kMargin, x)) + " " +
                   std::to_string(baseline) + " Td <" + codes + "> Tj ET\n";
        baseline -= kLeading;
    }
    std::string widths = "[";
    std::vector<std::string> mapped;  // "<glyph> <letters>", for the text's readers
    for (const auto& [glyph, shown] : used) {
        widths += std::to_string(glyph) + " [" + std::to_string(font->advance(glyph)) + "] ";
        if (glyph == 0)
            continue;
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
    return document(
        {catalog, pages, page,
         "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
         "<< /Type /Font /Subtype /Type0 /BaseFont /NotoSansArabic /Encoding /Identity-H /DescendantFonts [6 0 R]"
         " /ToUnicode 9 0 R >>",
         "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /NotoSansArabic /CIDSystemInfo << /Registry (Adobe)"
         " /Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R /CIDToGIDMap /Identity /DW 500 /W " +
             widths + " >>",
         "<< /Type /FontDescriptor /FontName /NotoSansArabic /Flags 32 /FontBBox [-600 -500 1600 1300]"
         " /ItalicAngle 0 /Ascent 1100 /Descent -400 /CapHeight 700 /StemV 80 /FontFile2 8 0 R >>",
         "<< /Length " + std::to_string(font->deflated.size()) + " /Length1 " + std::to_string(font->bytes.size()) +
             " /Filter /FlateDecode >>\nstream\n" + font->deflated + "\nendstream",
         "<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "endstream"},
        minimumSize);
}

}  // namespace reportpdf
