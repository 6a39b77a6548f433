/*
 * Ends the background audio's child before releasing the proxy, wakes keymon and MainUI with
 * SIGCONT, and leaves through end_program, the step that does not return.
 */
#include "main/shutdown.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "base/log.hpp"
#include "player/engine/pipeline.hpp"

namespace mirabel {

void shutdown_to_launcher(AppState& state, Machine& machine, ActiveProxy& proxy) {
    if (auto& child = state.mini_player.play.child) {
        machine.kill_child(*child);
        child.reset();
    }
    proxy.release();
    shell_pan_reset(machine);
    machine.run_waited({"killall", "-CONT", "keymon"});
    machine.run_waited({"killall", "-CONT", "MainUI"});
    log_line("=== Native MIRABEL session ended gracefully ===");
    end_program(0);
}

void end_program(int status) {
    // A download's curl or join must not go on writing after the program.
    end_running_groups();
    // _Exit does not flush stdio's buffers, so without these calls the last log lines could be
    // lost.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace mirabel
