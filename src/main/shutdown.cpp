#include "main/shutdown.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "base/log.hpp"

namespace mirabel {

void continue_process(const char* name) { (void)run_quiet({"killall", "-CONT", name}); }

std::string shell_pan_reset_command(Revision revision) {
    std::string cmd = "echo '0,0' > /sys/class/graphics/fb0/pan 2>/dev/null";
    if (revision == Revision::R143) {
        // Release 1.4.3 also puts the display mode back, whatever a video left.
        cmd += "; fbset -fb /dev/fb0 -g 1024 768 1024 768 32 2>/dev/null"
               " || fbset -fb /dev/fb0 -g 1280 720 1280 720 32 2>/dev/null";
    }
    return cmd;
}

void shell_pan_reset() { (void)run_quiet({"sh", "-c", shell_pan_reset_command(kRevision)}); }

void shutdown_to_launcher(AppState& state) {
    if (auto& child = state.mini_player.child) {
        ::kill(child->pid, SIGKILL);
        (void)wait_child(*child);
        child.reset();
    }
    shell_pan_reset();
    continue_process("keymon");
    continue_process("MainUI");
    log_line("=== Native MIRABEL session ended gracefully ===");
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace mirabel
