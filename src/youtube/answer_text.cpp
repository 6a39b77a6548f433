/*
 * Reads text out of parsed JSON, giving "" where a member is missing or of another type, so that
 * callers need not check the shape first.
 */
#include "youtube/answer_text.hpp"

namespace mirabel {

std::string string_at(const Json& object, const char* name) {
    if (!object.is_object()) return {};
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string text_of(const Json& field) {
    if (!field.is_object()) return {};
    // A runs array decides the result even when it is empty; simpleText is then not looked at.
    if (const auto runs = field.find("runs"); runs != field.end() && runs->is_array()) {
        std::string joined;
        for (const auto& run : *runs) joined += string_at(run, "text");
        return joined;
    }
    if (const auto simple = field.find("simpleText"); simple != field.end() && simple->is_string())
        return simple->get<std::string>();
    return string_at(field, "content");
}

}  // namespace mirabel
