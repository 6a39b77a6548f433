// The player's own words in both of the interface's languages, in one
// table: the keys' hints of the info display and the lines the player says
// over the picture. Without a language chosen each text keeps the language
// it had before the choice existed (the hints Vietnamese, as the player's
// bar; the lines English).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/language.hpp"

namespace mirabel {

enum class PlayerText : std::uint8_t {
    HintMenu,         // Start
    HintChapters,     // L2/R2 with chapters
    HintLargeStep,    // L2/R2 without
    HintPrevious,     // Y
    HintNext,         // X
    LastChapter,      // R2 in the last chapter
    LiveWindowStart,  // a live seek back that stopped at the window's start
    Volume,           // the volume's level
    Speed,            // the speed, when not 1x
};

const char* player_text(PlayerText text, std::optional<Language> language = std::nullopt);

// The info display's keys: "START Menu · L2/R2 Chapters · Y Previous · X
// Next" (L2/R2 "±60 s" for a video without chapters).
std::string player_hints(bool has_chapters, std::optional<Language> language = std::nullopt);

}  // namespace mirabel
