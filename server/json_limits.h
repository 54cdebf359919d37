#pragma once

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <string_view>
#include <vector>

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

// What the REST interface needs to know of a body before handing its text to the database as it is: whether
// it is valid JSON, what its top level is, and the keys of its objects (the top-level object's, or, for an
// array, whether every element is an object with the first one's keys). One pass without building the
// document: a tree of small values costs many times their text, and a body may be megabytes.
struct JsonShape {
    bool valid = false;
    bool tooDeep = false;
    bool object = false;              // the top level is an object
    bool array = false;               // the top level is an array
    std::vector<std::string> keys;    // the top-level object's keys, or the first element's, in order
    bool rowsAlike = true;            // array: every element an object with the first one's keys
    size_t rows = 0;                  // array: its elements
};

class JsonShapeScanner : public nlohmann::json_sax<nlohmann::ordered_json> {
public:
    explicit JsonShapeScanner(JsonShape& shape, int maxDepth) : m_shape(shape), m_maxDepth(maxDepth) {}

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override
    {
        if (!open())
            return false;
        if (m_depth == 1)
            m_shape.object = true;
        else if (m_depth == 2 && m_shape.array)
            m_rowKeys.clear();
        return true;
    }
    bool key(string_t& k) override
    {
        if (m_depth == 1 && m_shape.object) {
            m_shape.keys.push_back(k);
        } else if (m_depth == 2 && m_shape.array) {
            if (m_shape.rows == 1)
                m_shape.keys.push_back(k);
            else
                m_rowKeys.insert(k);
        }
        return true;
    }
    bool end_object() override
    {
        if (m_depth == 2 && m_shape.array && m_shape.rows > 1 && m_rowKeys != m_firstKeys)
            m_shape.rowsAlike = false;
        if (m_depth == 2 && m_shape.array && m_shape.rows == 1)
            m_firstKeys = std::set<std::string>(m_shape.keys.begin(), m_shape.keys.end());
        --m_depth;
        return true;
    }
    bool start_array(std::size_t) override
    {
        if (!open())
            return false;
        if (m_depth == 1)
            m_shape.array = true;
        else if (m_depth == 2 && m_shape.array)
            m_shape.rowsAlike = false;
        return true;
    }
    bool end_array() override
    {
        --m_depth;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool value()
    {
        if (m_depth == 1 && m_shape.array) {
            ++m_shape.rows;
            m_shape.rowsAlike = false;
        }
        return true;
    }
    bool open()
    {
        if (m_depth == 1 && m_shape.array)
            ++m_shape.rows;
        if (++m_depth > m_maxDepth) {
            m_shape.tooDeep = true;
            return false;
        }
        return true;
    }

    JsonShape& m_shape;
    int m_maxDepth;
    int m_depth = 0;
    std::set<std::string> m_firstKeys;
    std::set<std::string> m_rowKeys;
};

inline JsonShape scanJson(std::string_view text, int maxDepth = kMaxJsonDepth)
{
    JsonShape shape;
    JsonShapeScanner scanner(shape, maxDepth);
    shape.valid = nlohmann::ordered_json::sax_parse(text.begin(), text.end(), &scanner) && !shape.tooDeep;
    return shape;
}
