// The palette shared by the screens (0xAARRGGBB).
#pragma once

#include "graphics/canvas.hpp"

namespace mirabel::theme {

inline constexpr Color kBackground = 0xFF0F0F0F;
inline constexpr Color kBar = 0xFF181818;
inline constexpr Color kAccent = 0xFFFF0033;  // the accent of the whole interface
inline constexpr Color kWhite = 0xFFFFFFFF;
inline constexpr Color kSecondaryText = 0xFFAAAAAA;
inline constexpr Color kFaintText = 0xFF444444;

}  // namespace mirabel::theme
