// The peak resident memory a piece of work adds, measured in a child process
// of its own (Linux: the peak is reset through /proc/self/clear_refs once the
// work's input is made).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

namespace mirabel::test {

inline std::uint64_t status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::string(field).size()));
    }
    return 0;
}

// `prepare` makes the input in the child; `work` is measured on it. The
// bytes `work` added to the peak, or nothing when the child failed.
template <class Prepare, class Work>
std::optional<std::uint64_t> peak_memory_of(Prepare prepare, Work work) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        auto input = prepare();
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        const std::uint64_t before = status_kib("VmRSS:");
        work(input);
        const std::uint64_t added = (status_kib("VmHWM:") - before) * 1024;
        const bool sent = ::write(fds[1], &added, sizeof added) == sizeof added;
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    std::uint64_t added = 0;
    const bool got = pid > 0 && ::read(fds[0], &added, sizeof added) == sizeof added;
    ::close(fds[0]);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return added;
}

}  // namespace mirabel::test
