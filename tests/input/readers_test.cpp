/*
 * Tests the button queue and the gamepad reader that feeds it. Senders obtained from a queue push
 * buttons, and poll takes them from the front. The reader test writes raw input records into a
 * FIFO and expects the translated buttons to come out of such a queue. Because that reader runs on
 * its own thread, the test polls with a deadline for its output, then sets the stop flag and
 * joins.
 */
#include "input/readers.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "input/translate.hpp"
#include "test_util.hpp"

namespace mirabel {
namespace {

// Returns once `want` buttons have arrived or ten seconds have passed, so a reader that delivers
// too few fails the caller's comparison instead of hanging the test.
std::vector<Button> drain(InputQueue& q, std::size_t want) {
    std::vector<Button> got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
        if (auto b = q.poll()) {
            got.push_back(*b);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return got;
}

TEST(InputQueue, FirstInFirstOutFromManySenders) {
    InputQueue q;
    EXPECT_FALSE(q.poll());
    auto s1 = q.sender();
    auto s2 = q.sender();
    s1.send(Button::A);
    s2.send(Button::B);
    s1.send(Button::Menu);
    EXPECT_EQ(q.poll(), Button::A);
    q.discard_all();
    EXPECT_FALSE(q.poll());
    // One button taken from the middle; the rest keep their order.
    for (Button b : {Button::Right, Button::Menu, Button::B, Button::Left}) s1.send(b);
    // Neither button is queued, so nothing is taken. The next call finds both of its buttons and
    // gets Menu, which stands earlier in the queue although B is named first.
    EXPECT_FALSE(q.take_first_of(Button::A, Button::X));
    EXPECT_EQ(q.take_first_of(Button::B, Button::Menu), Button::Menu);
    EXPECT_EQ(q.poll(), Button::Right);
    EXPECT_EQ(q.poll(), Button::B);
    EXPECT_EQ(q.poll(), Button::Left);
}

// The gamepad reader on real file descriptors: FIFOs stand in for event
// devices, one of them never written.
TEST(GamepadReader, ReadsEveryOpenedDeviceInOrder) {
    test::TempDir dir;
    const std::string prefix = dir.file("event");
    // The FIFOs must exist before the thread starts: a reader that finds no devices returns at
    // once, and the open for writing below would then block for good.
    ASSERT_EQ(::mkfifo((prefix + "2").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((prefix + "7").c_str(), 0600), 0);
    InputQueue q;
    std::atomic<bool> stop{false};
    // std::thread copies its arguments, so std::cref is what lets the reader see the later change
    // to `stop`; the flag must outlive the join.
    std::thread reader(run_gamepad_reader, prefix, q.sender(), std::cref(stop));
    // Opening for writing blocks until the reader has opened its end.
    const int fd = ::open((prefix + "7").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    std::vector<std::uint8_t> bytes(kInputRecordSize * 3, 0);
    const std::uint16_t type = EV_KEY;
    const std::uint16_t codes[] = {BTN_EAST, BTN_C, BTN_MODE};  // C is no button
    for (int i = 0; i < 3; ++i) {
        const std::int32_t value = 1;
        // Type, code and value fill the last eight bytes of each record. With 24-byte records the
        // second type lands at 24 + 24 - 8 = 40.
        std::memcpy(&bytes[i * kInputRecordSize + kInputRecordSize - 8], &type, 2);
        std::memcpy(&bytes[i * kInputRecordSize + kInputRecordSize - 6], &codes[i], 2);
        std::memcpy(&bytes[i * kInputRecordSize + kInputRecordSize - 4], &value, 4);
    }
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(drain(q, 2), (std::vector<Button>{Button::A, Button::Menu}));
    stop = true;
    reader.join();
    ::close(fd);
}

TEST(GamepadReader, NoDevicesEndsTheReader) {
    test::TempDir dir;
    InputQueue q;
    std::atomic<bool> stop{false};
    run_gamepad_reader(dir.file("event"), q.sender(), stop);  // returns at once
    EXPECT_FALSE(q.poll());
}

}  // namespace
}  // namespace mirabel
