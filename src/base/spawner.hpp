// The spawner: a small process, forked from the program before it starts
// any thread, that starts and reaps the program's children on its behalf.
//
// A child forked from a process with busy threads can find a lock another
// thread held at the fork taken for ever, before it reaches its exec. Real
// kernels' posix_spawn (a vfork) never meets that, but an emulator that
// turns the vfork into a fork of itself does (qemu-user running the ARM
// builds here). The spawner has one thread, so its forks cannot.
//
// Each request travels on a socket pair of its own, made by the asking
// thread and handed over the spawner's socket, so any number of threads
// (and forked copies of the program) ask at once and each blocking wait
// gets its own answer. The spawner keeps a child that has ended unreaped
// until it is waited for, as the kernel does for its parent: its id, which
// is its group's, stays its own until then. It ends when every copy of the
// program holding its socket has ended.
//
// It serves the process that started it alone: a forked copy (one that
// may have entered namespaces of its own, or a test's copy of itself)
// starts its children in place, as before.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/result.hpp"

namespace mirabel::spawner {

// Starts the spawner. Called first in main, before any thread; without it
// (or when it cannot start) children are started by posix_spawn in place.
Status start();
// True in the process that started it while it runs (a spawner killed
// from outside is noticed at the next request, which then fails; the
// program's children start in place from then on).
bool running();
// The process the program's children have for parent: the spawner, or
// this process when there is none.
pid_t parent_of_children();

// What to start: the program's path (already looked up), its arguments,
// and the descriptors its standard input, output and error are connected
// to (-1: closed in the child). The child starts in the asking thread's
// folder, environment and signal mask, with the signals the program
// ignores ignored, `default_signals` at their default action, and a group
// of its own.
struct Start {
    std::string program;
    const std::vector<std::string>* argv = nullptr;
    int streams[3] = {-1, -1, -1};
    const std::vector<int>* default_signals = nullptr;
};

// posix_spawn's answer: 0 and the child's id, or an error number.
int spawn(const Start& start, pid_t& pid);

enum class WaitMode {
    Reap,      // blocks until the child ends; its group is killed, then it is reaped
    Poll,      // the same once it has ended; at once "running" when it has not
    ReapOnly,  // blocks until it ends, then reaps it and nothing else
};

struct Waited {
    int error = 0;       // an error number when it could not be waited for
    bool ended = false;  // false: still running (Poll only)
    int status = 0;      // the wait status, as waitpid gives it
};

Waited wait(pid_t pid, WaitMode mode);

}  // namespace mirabel::spawner
