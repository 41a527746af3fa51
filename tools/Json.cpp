/*
 * Builds JSON text in one growing string. Calls that add a value or open a level go through Key
 * first, which puts the comma and the key, and then append their own text; keys and string values
 * are both escaped by JsonString. The single flag m_first serves all levels, and nothing checks
 * the nesting, so the caller must pair each opening call with its closing one.
 */
#include "Json.h"

#include <cstdio>

namespace zeb::tools
{
namespace
{

constexpr char kReplacement[] = "\\ufffd";

// Bytes of a well-formed UTF-8 sequence starting at s[i], 0 when there is none.
size_t Utf8Length(const std::string& s, size_t i)
{
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // A sequence cut off by the end of the text counts as none, which also keeps s[i + k] below in
    // range.
    if (n == 0 || i + n > s.size())
    {
        return 0;
    }
    for (size_t k = 1; k < n; ++k)
    {
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
        {
            return 0;
        }
    }
    return n;
}

} // namespace

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size();)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += char(c);
        }
        else if (c < 0x20 || c == 0x7F)
        {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", unsigned(c));
            out += escaped;
        }
        else if (c < 0x80)
        {
            out += char(c);
        }
        else if (const size_t n = Utf8Length(text, i); n != 0)
        {
            out.append(text, i, n);
            i += n;
            continue;
        }
        else
        {
            out += kReplacement;
        }
        ++i;
    }
    return out + "\"";
}

// A null key, as for an array's elements or the outermost value, leaves just the comma handling.
void JsonWriter::Key(const char* key)
{
    if (!m_first)
    {
        m_text += ',';
    }
    m_first = false;
    if (key)
    {
        m_text += JsonString(key) + ':';
    }
}

JsonWriter& JsonWriter::Begin(const char* key)
{
    Key(key);
    m_text += '{';
    m_first = true;
    return *this;
}

JsonWriter& JsonWriter::End()
{
    m_text += '}';
    // The closed object is an entry of the level around it, so a sibling after it needs a comma
    // even when it was empty: {"a":{},"b":1}.
    m_first = false;
    return *this;
}

JsonWriter& JsonWriter::BeginArray(const char* key)
{
    Key(key);
    m_text += '[';
    m_first = true;
    return *this;
}

JsonWriter& JsonWriter::EndArray()
{
    m_text += ']';
    m_first = false;
    return *this;
}

JsonWriter& JsonWriter::Number(const char* key, std::int64_t value)
{
    Key(key);
    m_text += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Bool(const char* key, bool value)
{
    Key(key);
    m_text += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::String(const char* key, const std::string& value)
{
    Key(key);
    m_text += JsonString(value);
    return *this;
}

JsonWriter& JsonWriter::Null(const char* key)
{
    Key(key);
    m_text += "null";
    return *this;
}

} // namespace zeb::tools
