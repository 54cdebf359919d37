#include "bidi_text.h"

#include <algorithm>

namespace bidi {

Class classOf(char32_t c) {
    if (c < 0x80) {
        if (c >= '0' && c <= '9')
            return Class::EN;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            return Class::L;
        switch (c) {
        case '+': case '-': return Class::ES;
        case '#': case '$': case '%': return Class::ET;
        case ',': case '.': case '/': case ':': return Class::CS;
        case ' ': case '\t': case '\n': case '\r': return Class::WS;
        default: return Class::ON;
        }
    }
    if (c < 0x0590) {
        if (c == 0x00A0)
            return Class::CS;
        if ((c >= 0x00A2 && c <= 0x00A5) || c == 0x00B0 || c == 0x00B1)
            return Class::ET;
        if (c == 0x00B2 || c == 0x00B3 || c == 0x00B9)
            return Class::EN;
        if (c == 0x00AD)
            return Class::BN;
        if (c == 0x00AA || c == 0x00B5 || c == 0x00BA)
            return Class::L;
        if (c < 0x00C0 || c == 0x00D7 || c == 0x00F7 || (c >= 0x02B9 && c <= 0x02FF && c != 0x02BB && c != 0x02BC) ||
            c == 0x0374 || c == 0x0375 || c == 0x037E || c == 0x0384 || c == 0x0385 || c == 0x0387)
            return Class::ON;
        if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489))
            return Class::NSM;
        return Class::L;
    }
    if (c < 0x0600)
        return (c >= 0x0591 && c <= 0x05C7 && c != 0x05BE && c != 0x05C0 && c != 0x05C3 && c != 0x05C6) ? Class::NSM
                                                                                                       : Class::R;
    if (c < 0x0900) {
        if ((c >= 0x0600 && c <= 0x0605) || (c >= 0x0660 && c <= 0x0669) || c == 0x066B || c == 0x066C || c == 0x06DD)
            return Class::AN;
        if (c >= 0x06F0 && c <= 0x06F9)
            return Class::EN;
        if (c == 0x0609 || c == 0x060A || c == 0x066A)
            return Class::ET;
        if (c == 0x060C)
            return Class::CS;
        if (c == 0x0606 || c == 0x0607 || c == 0x060E || c == 0x060F || c == 0x06DE || c == 0x06E9)
            return Class::ON;
        if ((c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || c == 0x0670 || (c >= 0x06D6 && c <= 0x06DC) ||
            (c >= 0x06DF && c <= 0x06E4) || c == 0x06E7 || c == 0x06E8 || (c >= 0x06EA && c <= 0x06ED))
            return Class::NSM;
        return c < 0x07C0 || c >= 0x0860 ? Class::AL : Class::R;
    }
    if (c < 0x2000)
        return Class::L;
    if (c <= 0x200A || c == 0x2028 || c == 0x2029 || c == 0x205F)
        return Class::WS;
    if ((c >= 0x200B && c <= 0x200D) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
        (c >= 0x206A && c <= 0x206F) || c == 0xFEFF)
        return Class::BN;
    switch (c) {
    case 0x200E: return Class::L;
    case 0x200F: return Class::R;
    case 0x2066: return Class::LRI;
    case 0x2067: return Class::RLI;
    case 0x2068: return Class::FSI;
    case 0x2069: return Class::PDI;
    case 0x2212: return Class::ES;
    default: break;
    }
    if ((c >= 0x2030 && c <= 0x2034) || (c >= 0x20A0 && c <= 0x20CF))
        return Class::ET;
    if (c >= 0x2070 && c <= 0x2079 && c != 0x2071)
        return Class::EN;
    if (c < 0x2C00)
        return Class::ON;
    if (c == 0x3000)
        return Class::WS;
    if (c >= 0xFB1D && c <= 0xFB4F)
        return Class::R;
    if (c >= 0xFB50 && c <= 0xFDFF)
        return c == 0xFD3E || c == 0xFD3F ? Class::ON : Class::AL;
    if (c >= 0xFE70 && c <= 0xFEFE)
        return Class::AL;
    if (c >= 0xFF10 && c <= 0xFF19)
        return Class::EN;
    if ((c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A))
        return Class::L;
    if (c >= 0xFE00 && c <= 0xFFFF)
        return Class::ON;
    return Class::L;
}

std::u32string toUtf32(const std::string& s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + size_t(length) > s.size()) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        char32_t c = length == 1 ? b : b & (0x7F >> length);
        for (int k = 1; k < length; ++k)
            c = c << 6 | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
        out += c;
        i += size_t(length);
    }
    return out;
}

std::string toUtf8(const std::u32string& text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char32_t c : text) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace {

// A sign after which a line may break inside a word: "06A2-B", "10/A", "2024–2025".
bool breaksAfterSign(char32_t c) {
    return c == '-' || c == '/' || c == 0x2010 || c == 0x2012 || c == 0x2013 || c == 0x2014;
}

bool isBlank(char32_t c) {
    return classOf(c) == Class::WS;
}

// Whether the digits at `at` lead a word that goes on from the left: Latin letters, or more digits after
// a sign ("3rd-grade", "10/A-2", "1-52"), before the next blank or Arabic letter.
bool leadsALeftToRightWord(const std::u32string& text, size_t at) {
    bool sign = false;
    for (size_t i = at; i < text.size(); ++i) {
        const Class k = classOf(text[i]);
        if (k == Class::WS || k == Class::R || k == Class::AL)
            return false;
        if (k == Class::L)
            return true;
        if (k == Class::EN) {
            if (sign)
                return true;
        } else if (k != Class::BN && k != Class::NSM) {
            sign = true;
        }
    }
    return false;
}

}  // namespace

std::string asTyped(const std::string& utf8) {
    const std::u32string text = toUtf32(utf8);
    std::u32string out;
    out.reserve(text.size() + 4);
    bool afterRightToLeft = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        const Class k = classOf(c);
        if (k == Class::EN && afterRightToLeft && (i == 0 || classOf(text[i - 1]) != Class::EN) &&
            leadsALeftToRightWord(text, i))
            out += kLrm;
        if (k == Class::L)
            afterRightToLeft = false;
        else if (k == Class::R || k == Class::AL)
            afterRightToLeft = true;
        out += c;
        if (breaksAfterSign(c) && i + 1 < text.size() && !isBlank(text[i + 1]) && text[i + 1] != kWordJoiner)
            out += kWordJoiner;
    }
    return out == text ? utf8 : toUtf8(out);
}

std::string isolated(const std::string& utf8) {
    return utf8.empty() ? utf8 : kFsi + asTyped(utf8) + kPdi;
}

}  // namespace bidi
