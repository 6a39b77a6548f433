/*
 * Looks up the player's words in a constant table by their `PlayerText` and picks one of two
 * languages, with a default language stored per entry for when none is chosen. `player_hints`
 * joins several of these words with fixed key names into one line.
 */
#include "player/screen/player_texts.hpp"

#include <array>

namespace mirabel {

namespace {

struct Entry {
    PlayerText text;
    const char* english;
    const char* vietnamese;
    Language before;  // the language of the text before a choice existed
};

// Searched by `text`, so the order of the entries does not matter, but a new `PlayerText` needs an
// entry here or it reads as "".
constexpr std::array kTexts{
    Entry{PlayerText::HintMenu, "Menu", "Menu", Language::Vietnamese},
    Entry{PlayerText::HintChapters, "Chapters", "Chương", Language::Vietnamese},
    Entry{PlayerText::HintLargeStep, "±60 s", "±60 giây", Language::Vietnamese},
    Entry{PlayerText::HintPrevious, "Previous", "Bài trước", Language::Vietnamese},
    Entry{PlayerText::HintNext, "Next", "Bài kế", Language::Vietnamese},
    Entry{PlayerText::LastChapter, "Last chapter", "Chương cuối", Language::English},
    Entry{PlayerText::LiveWindowStart, "Live: stopped at the start of the window",
          "Trực tiếp: dừng ở đầu đoạn còn xem lại được", Language::English},
    Entry{PlayerText::Volume, "Volume", "Âm lượng", Language::English},
    Entry{PlayerText::Speed, "Speed", "Tốc độ", Language::English},
};

}  // namespace

const char* player_text(PlayerText text, std::optional<Language> language) {
    for (const Entry& e : kTexts) {
        if (e.text != text) continue;
        // The entry's own default applies only without a choice; whatever is not English then gets
        // the Vietnamese text.
        return language.value_or(e.before) == Language::English ? e.english : e.vietnamese;
    }
    return "";
}

std::string player_hints(bool has_chapters, std::optional<Language> language) {
    // Returns a `std::string` so that the pieces below can be joined with `+`, which two plain C
    // strings do not allow.
    const auto t = [&](PlayerText text) { return std::string(player_text(text, language)); };
    return "START " + t(PlayerText::HintMenu) + "  ·  L2/R2 " +
           t(has_chapters ? PlayerText::HintChapters : PlayerText::HintLargeStep) + "  ·  Y " +
           t(PlayerText::HintPrevious) + "  ·  X " + t(PlayerText::HintNext);
}

}  // namespace mirabel
