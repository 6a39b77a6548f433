#include "core/language.hpp"

#include <array>
#include <utility>

namespace mirabel {

namespace {

// Names in their own language where the compiled-in font (Latin and
// Vietnamese) can draw them; the other scripts are named in English
// rather than drawn as empty boxes.
constexpr std::array<std::pair<std::string_view, const char*>, 14> kAutonyms = {{
    {"en", "English"},
    {"vi", "Tiếng Việt"},
    {"es", "Español"},
    {"fr", "Français"},
    {"de", "Deutsch"},
    {"pt", "Português"},
    {"ru", "Russian"},
    {"ja", "Japanese"},
    {"ko", "Korean"},
    {"zh-Hans", "Chinese (Simplified)"},
    {"id", "Bahasa Indonesia"},
    {"th", "Thai"},
    {"hi", "Hindi"},
    {"ar", "Arabic"},
}};

}  // namespace

const char* language_code(Language language) { return language == Language::Vietnamese ? "vi" : "en"; }

std::optional<Language> language_of_code(std::string_view code) {
    if (code == "en") return Language::English;
    if (code == "vi") return Language::Vietnamese;
    return std::nullopt;
}

const char* language_name(Language language) { return language == Language::Vietnamese ? "Tiếng Việt" : "English"; }

std::string language_autonym(std::string_view code) {
    for (const auto& [known, name] : kAutonyms) {
        if (known == code) return name;
    }
    return std::string(code);
}

}  // namespace mirabel
