#include "input/translate.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace mirabel {
namespace {

// The part of a kernel input record that follows the time stamp: 2 + 2 + 4 bytes, in this order.
struct Event {
    std::uint16_t type, code;
    std::int32_t value;
};

// Builds the bytes of kernel records of the given size, time stamps filled
// with noise so that only the last eight bytes can matter.
std::vector<std::uint8_t> records(const std::vector<Event>& events, std::size_t size) {
    std::vector<std::uint8_t> out;
    for (const auto& e : events) {
        std::vector<std::uint8_t> rec(size, 0x5A);
        // Counting back from the end makes the offsets fit both layouts: the type starts at byte
        // 16 of a 24-byte record and at byte 8 of a 16-byte one. The size must therefore be at
        // least 8.
        std::memcpy(&rec[size - 8], &e.type, 2);
        std::memcpy(&rec[size - 6], &e.code, 2);
        std::memcpy(&rec[size - 4], &e.value, 4);
        out.insert(out.end(), rec.begin(), rec.end());
    }
    return out;
}

// Translates all events as one buffer with a new HatMemory, so a hat position lasts through one
// case but does not leak into the next.
std::vector<Button> run(const std::vector<Event>& events, std::size_t size = kInputRecordSize) {
    HatMemory hats;
    const auto bytes = records(events, size);
    return translate_records(bytes.data(), bytes.size(), hats, size);
}

using B = Button;

TEST(GamepadTranslation, EventsGiveButtons) {
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<Button> want;
    };
    // For keys, value 1 is a press and 2 an auto-repeat, and both give a button; 0 is a release
    // and gives none, so the first case yields A three times. A hat axis gives a button only when
    // its position changes to -1 or 1, which is why -1, 0, -1 gives Up twice and -1, -1 once. A
    // hat value of 5 gives nothing and does not keep the 1 after it from giving Down.
    const std::vector<Case> cases = {
        {"press, auto-repeat twice, release",
         {{EV_KEY, BTN_EAST, 1}, {EV_SYN, 0, 0}, {EV_KEY, BTN_EAST, 2}, {EV_KEY, BTN_EAST, 2}, {EV_KEY, BTN_EAST, 0}},
         {B::A, B::A, B::A}},
        {"every mapped key",
         {{EV_KEY, KEY_UP, 1},
          {EV_KEY, KEY_DOWN, 1},
          {EV_KEY, KEY_LEFT, 1},
          {EV_KEY, KEY_RIGHT, 1},
          {EV_KEY, BTN_EAST, 1},
          {EV_KEY, BTN_SOUTH, 1},
          {EV_KEY, KEY_ESC, 1},
          {EV_KEY, BTN_WEST, 1},
          {EV_KEY, BTN_NORTH, 1},
          {EV_KEY, BTN_SELECT, 1},
          {EV_KEY, BTN_TL, 1},
          {EV_KEY, BTN_TR, 1},
          {EV_KEY, BTN_TL2, 1},
          {EV_KEY, BTN_TR2, 1},
          {EV_KEY, BTN_MODE, 1},
          {EV_KEY, KEY_VOLUMEUP, 1},
          {EV_KEY, KEY_VOLUMEDOWN, 1},
          {EV_KEY, BTN_START, 1}},
         {B::Up, B::Down, B::Left, B::Right, B::A, B::B, B::B, B::X, B::Y, B::Select, B::L1, B::R1, B::L2, B::R2,
          B::Menu, B::VolumeUp, B::VolumeDown, B::Start}},
        {"C and Z are not buttons", {{EV_KEY, BTN_C, 1}, {EV_KEY, BTN_Z, 1}}, {}},
        {"hat -1, 0, -1 goes up twice",
         {{EV_ABS, ABS_HAT0Y, -1}, {EV_ABS, ABS_HAT0Y, 0}, {EV_ABS, ABS_HAT0Y, -1}},
         {B::Up, B::Up}},
        {"hat -1, -1 goes up once", {{EV_ABS, ABS_HAT0Y, -1}, {EV_ABS, ABS_HAT0Y, -1}}, {B::Up}},
        {"hat straight from -1 to 1", {{EV_ABS, ABS_HAT0X, -1}, {EV_ABS, ABS_HAT0X, 1}}, {B::Left, B::Right}},
        {"axes remember separately",
         {{EV_ABS, ABS_HAT0X, 1}, {EV_ABS, ABS_HAT0Y, 1}, {EV_ABS, ABS_HAT0X, 1}},
         {B::Right, B::Down}},
        {"other axes and odd values", {{EV_ABS, ABS_X, -1}, {EV_ABS, ABS_HAT0Y, 5}, {EV_ABS, ABS_HAT0Y, 1}}, {B::Down}},
        {"key of another type", {{EV_MSC, BTN_EAST, 1}, {EV_KEY, BTN_EAST, 3}}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.events), c.want) << c.name;
}

TEST(GamepadTranslation, ReadsAreSplitIntoWholeRecords) {
    HatMemory hats;
    auto bytes = records({{EV_KEY, BTN_EAST, 1}, {EV_KEY, BTN_SOUTH, 1}}, kInputRecordSize);
    // A read of one record and a bit (40 bytes on the 64-bit target) gives one event.
    EXPECT_EQ(translate_records(bytes.data(), kInputRecordSize + kInputRecordSize / 2, hats),
              (std::vector<Button>{B::A}));
    EXPECT_TRUE(translate_records(bytes.data(), kInputRecordSize - 1, hats).empty());
    // The half record cut off in the first call was not kept: the whole buffer, passed again from
    // its start, gives exactly A and B.
    EXPECT_EQ(translate_records(bytes.data(), bytes.size(), hats), (std::vector<Button>{B::A, B::B}));
}

TEST(GamepadTranslation, BothRecordLayouts) {
    // 64-bit ARM: 24-byte records; 32-bit ARM: 16-byte records.
    for (std::size_t size : {std::size_t{24}, std::size_t{16}}) {
        HatMemory hats;
        auto bytes = records({{EV_KEY, BTN_NORTH, 1}, {EV_KEY, BTN_WEST, 1}}, size);
        // A length of 40 holds one whole 24-byte record with 16 bytes over, or two 16-byte records
        // with 8 over; the rest is ignored.
        EXPECT_EQ(translate_records(bytes.data(), 40, hats, size).size(), size == 24 ? 1u : 2u);
    }
    // The default size follows the pointer width of the build target, so tests that rely on it
    // pack different bytes on 32-bit and 64-bit builds.
    EXPECT_EQ(kInputRecordSize, sizeof(void*) == 8 ? 24u : 16u);
}

TEST(TerminalTranslation, BytesGiveButtons) {
    // The 45 bytes pair up in order with the 45 buttons below; the ninth, a space, gives A. A byte
    // without a button adds nothing to `got`, so a lost mapping makes the lists differ.
    const std::string keys = "wWsSaAdD jJbBkKxX/yYrRoOtTqQ[eE],<.>\x1bmM+=-_pP";
    const std::vector<Button> want = {
        B::Up,   B::Up,   B::Down, B::Down,     B::Left,     B::Left,       B::Right,      B::Right,  B::A,
        B::A,    B::A,    B::B,    B::B,        B::B,        B::B,          B::X,          B::X,      B::X,
        B::Y,    B::Y,    B::Y,    B::Y,        B::Select,   B::Select,     B::Select,     B::Select, B::L1,
        B::L1,   B::L1,   B::R1,   B::R1,       B::R1,       B::L2,         B::L2,         B::R2,     B::R2,
        B::Menu, B::Menu, B::Menu, B::VolumeUp, B::VolumeUp, B::VolumeDown, B::VolumeDown, B::Start,  B::Start};
    std::vector<Button> got;
    for (unsigned char c : keys) {
        if (auto b = translate_terminal_byte(c)) got.push_back(*b);
    }
    EXPECT_EQ(got, want);
    // Unsigned char keeps 0xC3 at 195 where plain char may be negative. On failure the byte is
    // printed as a number, since several of these are control characters.
    for (unsigned char c : std::string("\n\r\tzZ1\x7f\xc3")) EXPECT_FALSE(translate_terminal_byte(c)) << int(c);
}

// Typed lines as a terminal sends them: the arrows' sequences are read
// whole, other sequences give nothing, and an escape that begins none is Menu.
TEST(TerminalTranslation, EscapeSequencesAreReadWhole) {
    struct Case {
        std::string typed;
        std::vector<Button> want;
    };
    const std::vector<Case> cases = {
        {"\x1b[A\x1b[B\x1b[C\x1b[D\n", {B::Up, B::Down, B::Right, B::Left}},
        {"\x1bOA\x1bOD\n", {B::Up, B::Left}},      // application mode
        {"\x1b[1;5C\n", {B::Right}},               // with a modifier
        {"\x1b[3~\x1b[H\x1b[15~d\n", {B::Right}},  // Delete, Home, F5: nothing
        {"\x1b\n", {B::Menu}},                     // Escape alone, then Enter
        {"\x1b"
         "d\n",
         {B::Menu, B::Right}},               // Escape, then a key
        {"\x1b\x1b[A\n", {B::Menu, B::Up}},  // Escape, then an arrow
        {"w\x1b", {B::Up, B::Menu}},         // an escape at the end of input
        {"\x1b[", {}},                       // a sequence cut at the end: nothing
        {"\x1b[\nj", {B::A}},                // broken off by a control byte
    };
    for (const auto& c : cases) {
        TerminalDecoder decoder;
        std::vector<Button> got;
        for (unsigned char byte : c.typed) {
            for (Button b : decoder.feed(byte)) got.push_back(b);
        }
        for (Button b : decoder.finish()) got.push_back(b);
        EXPECT_EQ(got, c.want) << testing::PrintToString(c.typed);
    }
}

}  // namespace
}  // namespace mirabel
