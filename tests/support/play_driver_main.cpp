// Plays one video the way the program does, against a web API base given on
// the command line: play_driver BASE VIDEO_ID DURATION [143]
// Prints the session's result as its last line. Run it in a PID namespace of
// its own: the session stops media processes by name.
#include <csignal>
#include <cstdio>
#include <string>

#include "base/log.hpp"
#include "framebuffer/framebuffer.hpp"
#include "graphics/text.hpp"
#include "input/input_queue.hpp"
#include "player/resolve.hpp"
#include "player/session.hpp"

int main(int argc, char** argv) {
    using namespace mirabel;
    if (argc < 4) return 2;
    std::signal(SIGPIPE, SIG_IGN);
    const YouTubeHosts hosts{argv[1], "https://t"};
    Framebuffer fb = Framebuffer::open();
    auto text = load_font(fb, {});
    if (!text) return 3;
    InputQueue input;
    VolumeControl volume(real_system());
    ActiveProxy proxy;
    PlayerContext ctx{*text,
                      input,
                      real_system(),
                      volume,
                      proxy,
                      [&](const std::string& id) { return resolve_stream(id, hosts); },
                      [](const ResolvedStream& s) { return start_proxy(s); },
                      argc > 4 && std::string(argv[4]) == "143" ? Revision::R143 : Revision::R144};
    const SessionResult r = play_video(ctx, VideoItem{argv[2], "End to end", "Tests", "", argv[3], ""}, 0);
    log_line(std::string("RESULT ") + session_end_name(r.end));
    return 0;
}
