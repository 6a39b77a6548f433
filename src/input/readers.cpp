/*
 * Feeds buttons from the input devices and standard input into one queue, each source on a
 * detached thread with its own sender. Raw bytes pass through the translators, and the resulting
 * buttons are sent at once. Other code can post through a process-wide sender, which is filled
 * before the threads start and guarded by a mutex.
 */
#include "input/readers.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "base/file_io.hpp"
#include "base/log.hpp"
#include "core/device_profile.hpp"
#include "input/translate.hpp"

namespace mirabel {

namespace {

constexpr auto kIdlePassSleep = std::chrono::milliseconds(16);
constexpr auto kTerminalRetrySleep = std::chrono::milliseconds(50);
constexpr const char* kEventDevicePrefix = "/dev/input/event";

std::mutex g_slot_mutex;
std::optional<ButtonSender> g_slot;  // kept for the life of the process

std::atomic<bool> g_terminal_ended{false};

void run_terminal_reader(ButtonSender sender) {
    TerminalDecoder decoder;
    for (;;) {
        const int c = std::getchar();
        if (c == EOF) {
            // An escape the decoder still holds has no next byte to settle it, so it goes out as
            // Menu here.
            for (const Button b : decoder.finish()) sender.send(b);
            // Ctrl-D on a terminal: the person typing is done. A closed pipe
            // or /dev/null is only waited on again.
            if (::isatty(STDIN_FILENO) == 1) g_terminal_ended = true;
            // The end-of-file mark sticks to the stream; left set, it could make getchar report
            // EOF even after new input arrives.
            std::clearerr(stdin);
            std::this_thread::sleep_for(kTerminalRetrySleep);
            continue;
        }
        for (const Button b : decoder.feed(static_cast<unsigned char>(c))) sender.send(b);
    }
}

}  // namespace

bool terminal_input_ended() { return g_terminal_ended.load(); }

void post_button(Button b) {
    std::lock_guard lock(g_slot_mutex);
    if (g_slot) g_slot->send(b);
}

void run_gamepad_reader(const std::string& prefix, ButtonSender sender, const std::atomic<bool>& stop) {
    std::vector<int> devices;
    for (int n = 0; n <= 9; ++n) {
        const std::string path = prefix + std::to_string(n);
        // Non-blocking, so an idle device cannot hold up the others read in the same pass.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        log_line("[Input] Opened input device: " + path);
        devices.push_back(fd);
    }
    if (devices.empty()) {
        log_line("[Input] No /dev/input/event* devices found. Falling back to terminal input.");
        return;
    }
    HatMemory hats;
    std::uint8_t buffer[kInputRecordSize * kInputRecordsPerRead];
    while (!stop.load(std::memory_order_relaxed)) {
        bool delivered = false;
        for (const int fd : devices) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            // Also catches -1 when nothing is waiting; the signed cast keeps that -1 from
            // comparing as a huge unsigned number.
            if (n < static_cast<ssize_t>(kInputRecordSize)) continue;
            delivered = true;
            for (const Button b : translate_records(buffer, static_cast<std::size_t>(n), hats)) sender.send(b);
        }
        // Sleeping only after an empty pass drains a burst without pauses and holds idle polling
        // to about 60 passes a second.
        if (!delivered) std::this_thread::sleep_for(kIdlePassSleep);
    }
    for (const int fd : devices) ::close(fd);
}

InputQueue start_input() {
    InputQueue queue;
    {
        std::lock_guard lock(g_slot_mutex);
        g_slot.emplace(queue.sender());
    }
    if (!simulator_forced() && file_exists("/dev/fb0")) {
        // Static because the detached thread keeps a reference to it after this function has
        // returned.
        static std::atomic<bool> never_stop{false};
        std::thread(run_gamepad_reader, std::string(kEventDevicePrefix), queue.sender(), std::cref(never_stop))
            .detach();
    }
    std::thread(run_terminal_reader, queue.sender()).detach();
    return queue;
}

}  // namespace mirabel
