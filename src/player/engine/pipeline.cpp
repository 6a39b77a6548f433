/*
 * Builds the shell commands that play a video or its sound alone, and starts, pauses and stops the
 * children that run them. The input is a local file or an address on the proxy's port; ffmpeg
 * decodes it, draws the picture into the framebuffer (or the simulator's fifo) and pipes the sound
 * to a player. The speed, the screen's size and an optional layer each add their own piece of the
 * command. Since everything ends up as one string for sh, each piece brings its own quotes and
 * trailing space.
 */
#include "player/engine/pipeline.hpp"

#include <signal.h>

#include <chrono>
#include <cstdlib>

#include "base/log.hpp"
#include "player/engine/volume.hpp"
#include "storage/records.hpp"

namespace mirabel {

// Tries four outputs in turn, each only when the one before fails, and starts over after 0.1 s
// when all fail. An aplay that reads to the end of the pipe exits with 0, which ends the loop. The
// first output asks for a buffer of 80 ms in periods of 20 ms. The raw format given here (16-bit,
// 48000 Hz, two channels) must match what the ffmpeg commands below write, as raw sound has no
// header to tell it.
const char* const kAplayLoop =
    "(while true; do aplay -D PlaybackHpoutSpeaker -q -t raw -f S16_LE -r 48000 -c 2 --buffer-time=80000 "
    "--period-time=20000 - 2>/dev/null || aplay -D PlaybackDmix -q -t raw -f S16_LE -r 48000 -c 2 - 2>/dev/null || "
    "aplay -D default -q -t raw -f S16_LE -r 48000 -c 2 - 2>/dev/null || aplay -q -t raw -f S16_LE -r 48000 -c 2 - "
    "2>/dev/null; ret=$?; [ $ret -eq 0 ] && break; sleep 0.1; done)";

namespace {

constexpr const char* kModesPath = "/sys/class/graphics/fb0/modes";
// Resampling fills gaps and trims overlaps so that the sound keeps to its timestamps, and pads the
// start to begin at 0; then the level is raised by 3 dB.
constexpr const char* kAudioFilter = "aresample=async=1000:min_hard_comp=0.100000:first_pts=0,volume=3dB";
constexpr auto kStopPause = std::chrono::milliseconds(30);

std::string seek_option(std::uint32_t seek) { return seek > 0 ? "-ss " + std::to_string(seek) + " " : ""; }

// `live_master`: the proxy's master playlist a live stream is read from
// ("listen.m3u8" for its sound alone).
std::string local_url(const MediaInput& in, const char* path, const char* live_master = "master.m3u8") {
    if (!in.file.empty()) return shell_word(in.file);
    if (in.live) {
        const std::string behind = in.live_behind > 0 ? "b" + std::to_string(in.live_behind) + "/" : "";
        return "\"http://127.0.0.1:" + std::to_string(in.port) + "/live/" + behind + live_master + "\"";
    }
    return "\"http://127.0.0.1:" + std::to_string(in.port) + "/" + path + "\"";
}

// The sound's filters, the speed's first.
std::string audio_filter(const SpeedFilters& speed) {
    return speed.audio.empty() ? std::string(kAudioFilter) : speed.audio + "," + kAudioFilter;
}

// The picture's filters, the speed's first.
std::string picture_filter(const SpeedFilters& speed, const std::string& filter) {
    return speed.video.empty() ? filter : speed.video + "," + filter;
}

}  // namespace

// The frames are raw, so size, pixel format and rate must all be told, and before -i, since ffmpeg
// applies options to the input that follows them. The fifo has to stay the last word:
// pipeline_command quotes that one alone.
std::vector<std::string> layer_input_args(const LayerInput& layer) {
    // Its input thread queues one frame at most: what the layer shows
    // reaches the picture without waiting behind frames read ahead.
    return {"-thread_queue_size",
            "1",
            "-f",
            "rawvideo",
            "-pix_fmt",
            "yuva420p",
            "-s",
            std::to_string(layer.width) + "x" + std::to_string(layer.height),
            "-framerate",
            std::to_string(layer.fps),
            "-i",
            layer.fifo};
}

// The picture runs through its own filters into [v], the layer is laid over it at x, y, and the
// result is called [o], the name layer_graph_args maps. `layer_input` is the layer's place among
// the -i inputs, counted from 0.
std::string layer_filter_graph(const std::string& picture_filter, const LayerInput& layer, int layer_input) {
    return "[0:v:0]" + picture_filter + "[v];[v][" + std::to_string(layer_input) +
           ":v]overlay=" + std::to_string(layer.x) + ":" + std::to_string(layer.y) +
           ":eof_action=repeat:repeatlast=1:shortest=1:format=yuv420[o]";
}

std::vector<std::string> layer_graph_args(const std::string& picture_filter, const LayerInput& layer, int layer_input) {
    return {"-filter_complex_threads",
            "1",
            "-filter_complex",
            layer_filter_graph(picture_filter, layer, layer_input),
            "-map",
            "[o]"};
}

// Picture and sound get the same factor, or they would drift apart: dividing the timestamps by it
// shortens the picture's time, and atempo speeds up the sound without raising its pitch. 100 and 0
// both mean no filter at all.
SpeedFilters speed_filters(std::uint32_t speed_percent) {
    if (speed_percent == 100 || speed_percent == 0) return {};
    const std::string factor = speed_factor_text(speed_percent);
    return {"setpts=PTS/" + factor, "atempo=" + factor};
}

std::string shell_word(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
            // added and a new one opened: it's becomes 'it'\''s'.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Fits a 16:9 picture into the screen, taken as 1024x768 unless the modes name 1280x720;
// unreadable modes count as 1024x768. At 1024x768 the picture is 1024x576, and pad puts it at 0,96
// with black bars of 96 lines above and below. At 1280x720 it fills the screen and needs no pad.
VideoFilter video_filter_for(const std::optional<std::string>& modes) {
    VideoFilter f;
    const bool hd = modes && modes->find("1280x720") != std::string::npos;
    f.screen_w = hd ? 1280 : 1024;
    f.screen_h = hd ? 720 : 768;
    std::int32_t w = f.screen_w;
    std::int32_t h = f.screen_w * 9 / 16;
    if (h > f.screen_h) {
        h = f.screen_h;
        w = f.screen_h * 16 / 9;
    }
    const std::int32_t x = (f.screen_w - w) / 2;
    const std::int32_t y = (f.screen_h - h) / 2;
    f.filter = "scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=fast_bilinear";
    if (std::abs(f.screen_w - w) >= 2 || std::abs(f.screen_h - h) >= 2) {
        f.filter += ",pad=" + std::to_string(f.screen_w) + ":" + std::to_string(f.screen_h) + ":" + std::to_string(x) +
                    ":" + std::to_string(y) + ":black";
    }
    return f;
}

VideoFilter build_video_filter(Machine& machine) { return video_filter_for(machine.read_text(kModesPath)); }

namespace {

// The streams are known (mp4 or matroska, whose headers say what they
// hold): ffmpeg need not read and decode seconds of them before it starts.
constexpr const char* kProbeLimits = "-probesize 65536 -analyzeduration 0 ";

// The simulator's pipeline: the picture as the device's (its filters, the
// layer laid over it: `picture_out`), in the panel's BGRA, into the
// simulator's picture fifo instead of the framebuffer, read at its own pace
// (the window does not hold ffmpeg back as the panel's pipe to aplay
// does); its sound goes to an ffplay that shows nothing, or, on a desktop
// without sound, nowhere (the picture plays on).
std::string simulator_command(const MediaInput& in, bool has_separate_audio, const std::string& ss,
                              const SpeedFilters& speed, const std::string& picture_out, const std::string& picture) {
    // Each input needs its own -ss and -re, since both act only on the -i after them; without them
    // the sound would start at 0 and be read at full speed.
    const std::string audio_in = has_separate_audio ? ss + "-re -i " + local_url(in, "audio") + " " : "";
    const std::string audio_map = has_separate_audio ? "-map 1:a:0" : "-map 0:a:0?";
    const std::string sound = speed.audio.empty() ? "" : "-af \"" + speed.audio + "\" ";
    // -y is needed because the output path already exists as a fifo. The nut container describes
    // its sound, so ffplay needs no format options. The cat after ffplay keeps emptying the pipe
    // when ffplay is absent or quits, so that ffmpeg is neither blocked nor ended by a closed
    // pipe.
    return "ffmpeg -y " + ss + "-threads 4 -re -i " + local_url(in, "video") + " " + audio_in + picture_out +
           "-pix_fmt bgra -vsync 2 -f rawvideo " + shell_word(picture) + " " + audio_map + " " + sound +
           "-c:a pcm_s16le -f nut - 2>/dev/null | (ffplay -nodisp -autoexit -loglevel quiet -i - 2>/dev/null; cat "
           ">/dev/null)";
}

}  // namespace

// Inputs are numbered in the order they are written: the video is 0, separate sound is 1, and the
// layer comes last, as 2 with separate sound and 1 without. The maps and the layer's graph rely on
// that order.
std::string pipeline_command(const MediaInput& in, bool has_separate_audio, const std::string& video_filter,
                             std::uint32_t seek, bool device_present, std::uint32_t speed_percent,
                             const std::optional<LayerInput>& layer, const std::string& picture) {
    const SpeedFilters speed = speed_filters(speed_percent);
    const std::string filter = picture_filter(speed, video_filter);
    // A live stream is never sought; its distance behind the live edge is part of the address.
    const std::string ss = in.live ? "" : seek_option(seek);
    const std::string probe = device_present && !in.live ? kProbeLimits : "";
    const std::string audio_in = has_separate_audio ? ss + probe + "-i " + local_url(in, "audio") + " " : "";
    // The question mark makes the sound optional, so a video without any still plays.
    const std::string audio_map = has_separate_audio ? "-map 1:a:0" : "-map 0:a:0?";
    const std::string video = local_url(in, "video");
    if (layer) {
        // The band's frames, then the picture with the band over it.
        // Its options are the program's own words; the fifo, last, is quoted.
        const auto args = layer_input_args(*layer);
        std::string layer_in;
        for (std::size_t i = 0; i + 1 < args.size(); ++i) layer_in += args[i] + " ";
        layer_in += shell_word(args.back()) + " ";
        // The graph and its output (the words with links) are in double
        // quotes, the options bare.
        std::string graph;
        for (const auto& arg : layer_graph_args(filter, *layer, has_separate_audio ? 2 : 1)) {
            graph += arg.find('[') == std::string::npos ? arg + " " : "\"" + arg + "\" ";
        }
        if (device_present) {
            return "/usr/bin/ffmpeg " + ss + "-threads 4 -err_detect ignore_err -fflags +discardcorrupt " + probe +
                   "-i " + video + " " + audio_in + layer_in + graph + "-pix_fmt bgra -vsync 2 -f fbdev /dev/fb0 " +
                   audio_map + " -af \"" + audio_filter(speed) +
                   "\" -f s16le -ar 48000 -ac 2 - 2>/tmp/ffmpeg_play.log | " + kAplayLoop;
        }
        return simulator_command(in, has_separate_audio, ss, speed, layer_in + graph, picture);
    }
    if (device_present) {
        // One ffmpeg writes two outputs: the picture to the framebuffer and raw sound to the pipe.
        // There is no -re here; a full pipe to aplay holds ffmpeg back to playing speed.
        return "/usr/bin/ffmpeg " + ss + "-threads 4 -err_detect ignore_err -fflags +discardcorrupt " + probe + "-i " +
               video + " " + audio_in + "-map 0:v:0 -vf \"" + filter + "\" -pix_fmt bgra -vsync 2 -f fbdev /dev/fb0 " +
               audio_map + " -af \"" + audio_filter(speed) + "\" -f s16le -ar 48000 -ac 2 - 2>/tmp/ffmpeg_play.log | " +
               kAplayLoop;
    }
    return simulator_command(in, has_separate_audio, ss, speed, "-map 0:v:0 -vf \"" + filter + "\" ", picture);
}

// Without a separate sound stream the video's address is read and -vn drops the picture. A live
// stream uses its sound-only playlist either way.
std::string background_audio_command(const MediaInput& in, bool has_separate_audio, std::uint32_t seek,
                                     std::uint32_t speed_percent) {
    return "/usr/bin/ffmpeg " + (in.live ? "" : seek_option(seek)) +
           " -threads 2 -err_detect ignore_err -fflags +discardcorrupt " + (in.live ? "" : kProbeLimits) + "-i " +
           local_url(in, has_separate_audio ? "audio" : "video", "listen.m3u8") + " -vn -af \"" +
           audio_filter(speed_filters(speed_percent)) + "\" -f s16le -ar 48000 -ac 2 - 2>/dev/null | " + kAplayLoop;
}

Result<Child> spawn_pipeline(Machine& machine, const MediaInput& in, bool has_separate_audio, const std::string& filter,
                             std::uint32_t seek, std::uint32_t speed_percent, const std::optional<LayerInput>& layer,
                             const std::string& picture) {
    // The presence of /dev/fb0 decides between the device's command and the simulator's; `picture`
    // matters only to the latter.
    const std::string cmd = pipeline_command(in, has_separate_audio, filter, seek, machine.file_exists("/dev/fb0"),
                                             speed_percent, layer, picture);
    log_line("[Player] Spawning pipeline: " + cmd);
    return machine.start_child({"/bin/sh", "-c", cmd});
}

Result<Child> start_background_audio(Machine& machine, const MediaInput& in, bool has_separate_audio,
                                     std::uint32_t seek, std::uint32_t speed_percent) {
    const std::string cmd = background_audio_command(in, has_separate_audio, seek, speed_percent);
    log_line("[Player] Spawning background audio pipeline: " + cmd);
    return machine.start_child({"sh", "-c", cmd});
}

// The speaker is muted first, so the sound is not heard breaking off. SIGTERM then gives the
// processes 30 ms to end by themselves before the kill. The mute is not undone here.
void stop_pipeline(Machine& machine, Child& pipeline) {
    set_speaker_mute(machine, true);
    machine.sleep(kStopPause);
    machine.signal_child(pipeline, SIGTERM);
    machine.sleep(kStopPause);
    machine.kill_child(pipeline);
}

// SIGSTOP freezes the pipeline where it stands, so SIGCONT goes on from the same point without a
// new start or a seek.
void pause_pipeline(Machine& machine, const Child& pipeline) { machine.signal_child(pipeline, SIGSTOP); }
void resume_pipeline(Machine& machine, const Child& pipeline) { machine.signal_child(pipeline, SIGCONT); }

// The parts are joined by a semicolon, so the mode is set even when writing the pan fails;
// 1280x720 is tried only if fbset refuses 1024x768.
std::string shell_pan_reset_command(Revision revision) {
    std::string cmd = "echo '0,0' > /sys/class/graphics/fb0/pan 2>/dev/null";
    if (revision == Revision::R143) {
        // Release 1.4.3 also puts the display mode back, whatever a video left.
        cmd +=
            "; fbset -fb /dev/fb0 -g 1024 768 1024 768 32 2>/dev/null"
            " || fbset -fb /dev/fb0 -g 1280 720 1280 720 32 2>/dev/null";
    }
    return cmd;
}

void shell_pan_reset(Machine& machine, Revision revision) {
    machine.run_waited({"sh", "-c", shell_pan_reset_command(revision)});
}

}  // namespace mirabel
