/*
 * Turns raw input into logical buttons along two separate paths. Device records are cut from a
 * byte buffer and mapped one at a time, with the caller's hat memory carrying the last axis
 * positions from call to call. Terminal bytes go through a small state machine that tells
 * arrow-key sequences from single keys, so they must be fed in order, and finish called when input
 * ends.
 */
#include "input/translate.hpp"

#include <cstring>

namespace mirabel {

namespace {

struct KeyBinding {
    std::uint16_t code;
    Button button;
};

// EV_KEY codes of the handheld's gamepad and keys.
constexpr KeyBinding kKeyMap[] = {
    {KEY_UP, Button::Up},
    {KEY_DOWN, Button::Down},
    {KEY_LEFT, Button::Left},
    {KEY_RIGHT, Button::Right},
    {BTN_EAST, Button::A},
    {BTN_SOUTH, Button::B},
    {KEY_ESC, Button::B},
    {BTN_WEST, Button::X},
    {BTN_NORTH, Button::Y},
    {BTN_SELECT, Button::Select},
    {BTN_START, Button::Start},
    {BTN_TL, Button::L1},
    {BTN_TR, Button::R1},
    {BTN_TL2, Button::L2},
    {BTN_TR2, Button::R2},
    {BTN_MODE, Button::Menu},
    {KEY_VOLUMEUP, Button::VolumeUp},
    {KEY_VOLUMEDOWN, Button::VolumeDown},
};

// A release arrives as 0 and matches neither constant, so letting go yields nothing, while a held
// key repeats its button.
constexpr std::int32_t kKeyPress = 1;
constexpr std::int32_t kKeyAutoRepeat = 2;

// Reports a direction only when the axis changes. From 0, a value of -1 gives `negative`, a second
// -1 gives nothing, and 0 gives nothing but resets the memory, so the next -1 counts again.
std::optional<Button> hat_button(std::int32_t value, std::int32_t& memory, Button negative, Button positive) {
    if (value == memory) return std::nullopt;
    memory = value;
    if (value == -1) return negative;
    if (value == 1) return positive;
    return std::nullopt;
}

// memcpy is used because the buffer need not be aligned for wider reads; the bytes are taken in
// the machine's own order.
std::uint16_t read_u16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::int32_t read_s32(const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

std::optional<Button> translate_event(std::uint16_t type, std::uint16_t code, std::int32_t value, HatMemory& hats) {
    if (type == EV_KEY) {
        if (value != kKeyPress && value != kKeyAutoRepeat) return std::nullopt;
        for (const auto& k : kKeyMap) {
            if (k.code == code) return k.button;
        }
        return std::nullopt;
    }
    if (type == EV_ABS) {
        if (code == ABS_HAT0Y) return hat_button(value, hats.hat_y, Button::Up, Button::Down);
        if (code == ABS_HAT0X) return hat_button(value, hats.hat_x, Button::Left, Button::Right);
    }
    return std::nullopt;
}

std::vector<Button> translate_records(const std::uint8_t* bytes, std::size_t length, HatMemory& hats,
                                      std::size_t record_size) {
    std::vector<Button> out;
    // A partial record at the end is left out: with records of 24 bytes, a length of 60 yields
    // two.
    for (std::size_t at = 0; at + record_size <= length; at += record_size) {
        // Type, code and value are the last 8 bytes of a record, after a timestamp whose size
        // varies by platform, so they are found from the end. This needs a record_size of at least
        // 8; with 24 they lie at 16, 18 and 20.
        const std::uint8_t* tail = bytes + at + record_size - 8;
        if (auto b = translate_event(read_u16(tail), read_u16(tail + 2), read_s32(tail + 4), hats)) {
            out.push_back(*b);
        }
    }
    return out;
}

std::optional<Button> translate_terminal_byte(unsigned char byte) {
    switch (byte) {
        case 'w':
        case 'W': return Button::Up;
        case 's':
        case 'S': return Button::Down;
        case 'a':
        case 'A': return Button::Left;
        case 'd':
        case 'D': return Button::Right;
        case ' ':
        case 'j':
        case 'J': return Button::A;
        case 'b':
        case 'B':
        case 'k':
        case 'K': return Button::B;
        case 'x':
        case 'X':
        case '/': return Button::X;
        case 'y':
        case 'Y':
        case 'r':
        case 'R': return Button::Y;
        case 'o':
        case 'O':
        case 't':
        case 'T': return Button::Select;
        case 'p':
        case 'P': return Button::Start;
        case 'q':
        case 'Q':
        case '[': return Button::L1;
        case 'e':
        case 'E':
        case ']': return Button::R1;
        case ',':
        case '<': return Button::L2;
        case '.':
        case '>': return Button::R2;
        // TerminalDecoder handles the escape byte itself, so this case serves only direct callers.
        case 0x1B:
        case 'm':
        case 'M': return Button::Menu;
        case '+':
        case '=': return Button::VolumeUp;
        case '-':
        case '_': return Button::VolumeDown;
        default: return std::nullopt;
    }
}

namespace {

constexpr unsigned char kEscape = 0x1B;

// The last letter of an arrow key's sequence.
std::optional<Button> arrow(unsigned char final_byte) {
    switch (final_byte) {
        case 'A': return Button::Up;
        case 'B': return Button::Down;
        case 'C': return Button::Right;
        case 'D': return Button::Left;
        default: return std::nullopt;
    }
}

void add(std::vector<Button>& out, std::optional<Button> b) {
    if (b) out.push_back(*b);
}

}  // namespace

// Escape, '[', 'A' yields nothing for two bytes and then Up. Without the states, that 'A' would be
// read as the plain letter and give Left.
std::vector<Button> TerminalDecoder::feed(unsigned char byte) {
    std::vector<Button> out;
    switch (state_) {
        case State::Plain:
            if (byte == kEscape) {
                state_ = State::Escape;
            } else {
                add(out, translate_terminal_byte(byte));
            }
            break;
        case State::Escape:
            if (byte == '[') {
                state_ = State::ControlSequence;
            } else if (byte == 'O') {
                state_ = State::ShiftThree;
            } else {
                out.push_back(Button::Menu);  // a lone escape
                // A second escape may itself open a sequence, so the state stays at Escape and
                // only one Menu goes out. Any other byte still counts as a key: escape then 'w'
                // gives Menu and Up.
                if (byte != kEscape) {
                    state_ = State::Plain;
                    add(out, translate_terminal_byte(byte));
                }
            }
            break;
        case State::ControlSequence:
            // Parameters and intermediates (0x20-0x3F) go on; a final byte
            // (0x40-0x7E) ends the sequence; anything else breaks it off.
            if (byte >= 0x20 && byte <= 0x3F) break;
            // Reset before the byte is examined, so every ending returns to plain keys. Escape [ 1
            // ; 5 C gives Right, as the parameters are skipped; a final '~' gives nothing.
            state_ = State::Plain;
            if (byte >= 0x40 && byte <= 0x7E) add(out, arrow(byte));
            break;
        case State::ShiftThree:
            state_ = State::Plain;
            add(out, arrow(byte));
            break;
    }
    return out;
}

std::vector<Button> TerminalDecoder::finish() {
    // Read before the reset below, which would lose it. Only a bare escape counts as a key; a
    // sequence cut off after '[' or 'O' is dropped.
    const bool escape_waiting = state_ == State::Escape;
    state_ = State::Plain;
    if (escape_waiting) return {Button::Menu};
    return {};
}

}  // namespace mirabel
