// The interface's languages and its texts in each: a text the screens say
// is a `Localized` (its English and its Vietnamese), picked by the
// settings' language. English is the default, the texts as they were
// before the choice existed. Also the languages' own names, as the
// settings name the caption languages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirabel {

enum class Language : std::uint8_t { English, Vietnamese };

inline constexpr Language kDefaultLanguage = Language::English;

// One text of the interface in every language.
struct Localized {
    const char* en;
    const char* vi;
    const char* in(Language language) const { return language == Language::Vietnamese ? vi : en; }
};

// settings.json's "language": "en", "vi".
const char* language_code(Language language);
std::optional<Language> language_of_code(std::string_view code);
// The language named in itself: "English", "Tiếng Việt".
const char* language_name(Language language);

// A caption language's name in itself ("vi": "Tiếng Việt", "fr":
// "Français"; those of scripts the compiled-in font lacks in English); a
// code not known is its own name.
std::string language_autonym(std::string_view code);

}  // namespace mirabel
