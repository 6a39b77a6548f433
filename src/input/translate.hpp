// Pure translation of kernel input event records and terminal bytes into
// buttons.
#pragma once

#include <linux/input.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "input/button.hpp"

namespace mirabel {

// One kernel input_event record of this target: 24 bytes on 64-bit ARM (a
// 16-byte time stamp), 16 bytes on 32-bit ARM (an 8-byte time stamp). type,
// code and value always fill the last 8 bytes.
inline constexpr std::size_t kInputRecordSize = sizeof(struct input_event);
// The gamepad reader reads up to this many records at once.
inline constexpr std::size_t kInputRecordsPerRead = 16;

// The last value seen on each hat axis, shared by all devices; hat events
// produce a button only when the value changes to -1 or 1.
struct HatMemory {
    std::int32_t hat_x = 0;
    std::int32_t hat_y = 0;
};

// Translates one event (type, code, value as the kernel gives them).
std::optional<Button> translate_event(std::uint16_t type, std::uint16_t code, std::int32_t value, HatMemory& hats);

// Splits a read into whole records of `record_size` bytes (a trailing partial
// record is dropped) and translates each, in order.
std::vector<Button> translate_records(const std::uint8_t* bytes, std::size_t length, HatMemory& hats,
                                      std::size_t record_size = kInputRecordSize);

// One byte of standard input; letters match in both cases.
std::optional<Button> translate_terminal_byte(unsigned char byte);

// Standard input, byte by byte, with the escape sequences a terminal sends
// for its keys read whole: the arrows (ESC [ A..D, or ESC O A..D in the
// terminal's application mode) move, other sequences (Home, Delete, F-keys)
// give nothing, and an escape that no sequence follows is Menu.
class TerminalDecoder {
public:
    // The buttons this byte completes, in order (none while a sequence is
    // still open).
    std::vector<Button> feed(unsigned char byte);
    // At the end of input: an escape still waiting is Menu.
    std::vector<Button> finish();

private:
    enum class State : std::uint8_t { Plain, Escape, ControlSequence, ShiftThree };
    State state_ = State::Plain;
};

}  // namespace mirabel
