#include "main/shutdown.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "base/log.hpp"
#include "player/pipeline.hpp"

namespace mirabel {

void shutdown_to_launcher(AppState& state, Machine& system, ActiveProxy& proxy) {
    if (auto& child = state.mini_player.child) {
        system.kill_child(*child);
        child.reset();
    }
    proxy.release(system);
    shell_pan_reset(system);
    system.run_waited({"killall", "-CONT", "keymon"});
    system.run_waited({"killall", "-CONT", "MainUI"});
    log_line("=== Native MIRABEL session ended gracefully ===");
    end_program(0);
}

void end_program(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace mirabel
