#include <malloc.h>
#include <sys/prctl.h>

#include <string>
#include <vector>

#include "base/log.hpp"
#include "base/spawner.hpp"
#include "main/shutdown.hpp"
#include "main/startup.hpp"

int main(int argc, char** argv) {
    // No transparent huge pages: where the kernel backs anonymous memory
    // with them, each thread's stack and each malloc arena the program
    // touches holds 2 MB resident, several times what it uses. (A kernel
    // without them refuses; nothing changes then.)
    (void)prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    // One malloc arena: each short-lived worker (a captions' fetch, the
    // segments' request, a relay) would otherwise keep an arena of its own,
    // up to a megabyte or two resident after it ends; the program's threads
    // wait on the network far more than they allocate.
    (void)mallopt(M_ARENA_MAX, 1);
    // Before any thread: the children are started by a copy of the
    // program that has none (a failure leaves them started here).
    if (const auto spawner = mirabel::spawner::start(); !spawner) mirabel::log_line("[Main] " + spawner.message());
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    mirabel::end_program(mirabel::run_program(args));
}
