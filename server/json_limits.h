#pragma once

#include <string_view>

// Limits on JSON that clients send. A document is refused before it is parsed when it nests deeper than
// this: parsing is iterative, but serialising and comparing a document are not, and a hundred thousand
// levels in a few hundred kilobytes would exhaust a worker's stack.
constexpr int kMaxJsonDepth = 512;

// True when `text` opens more than `maxDepth` arrays or objects inside one another. Brackets inside strings
// do not count; the text need not be valid JSON (the parser judges that afterwards).
inline bool jsonTooDeep(std::string_view text, int maxDepth = kMaxJsonDepth)
{
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}
