// Just enough JSON for info --json: objects, arrays, numbers, booleans and
// strings escaped for any bytes a file name may hold.
#pragma once

#include <cstdint>
#include <string>

namespace zeb::tools
{

class JsonWriter
{
  public:
    JsonWriter& Begin(const char* key = nullptr); // {
    JsonWriter& End();                            // }
    JsonWriter& BeginArray(const char* key = nullptr);
    JsonWriter& EndArray();
    JsonWriter& Number(const char* key, std::int64_t value);
    JsonWriter& Bool(const char* key, bool value);
    JsonWriter& String(const char* key, const std::string& value);
    JsonWriter& Null(const char* key);
    const std::string& Text() const
    {
        return m_text;
    }

  private:
    void Key(const char* key);
    std::string m_text;
    bool m_first = true;
};

// The text as a JSON string: quotes, backslashes and control characters
// escaped, bytes that are not UTF-8 as U+FFFD.
std::string JsonString(const std::string& text);

} // namespace zeb::tools
