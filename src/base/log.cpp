/*
 * Writes to standard output behind one mutex, so that text from different threads never mixes.
 */
#include "base/log.hpp"

#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace mirabel {

namespace {
std::mutex g_log_mutex;
}

void log_line(std::string_view line) {
    std::lock_guard lock(g_log_mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void write_stdout_once(std::string_view text) {
    std::lock_guard lock(g_log_mutex);
    // Flushing first keeps text still buffered by stdio ahead of the direct write.
    std::fflush(stdout);
    ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    (void)n;
}

}  // namespace mirabel
