// The logical buttons every loop sees; device codes and terminal bytes are
// mapped to these in translate.hpp. Start opens the grid's card menu and
// means nothing elsewhere.
#pragma once

#include <cstdint>

namespace mirabel {

enum class Button : std::uint8_t {
    Up = 0,
    Down = 1,
    Left = 2,
    Right = 3,
    A = 4,
    B = 5,
    X = 6,
    Y = 7,
    Select = 8,
    L1 = 9,
    R1 = 10,
    L2 = 11,
    R2 = 12,
    Menu = 13,
    VolumeUp = 14,
    VolumeDown = 15,
    Start = 16,
};

}  // namespace mirabel
