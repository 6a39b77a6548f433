// The media command lines: the full-screen pipeline (ffmpeg into the
// framebuffer and aplay), its desktop variant (into the simulator's
// picture, the sound to ffplay), the audio-only
// pipeline of background audio, and the pause, resume and stop of one
// pipeline through its process group.
// Only these pipelines and a few one-liners go through a shell; the texts
// they contain are the program's own (a port number, a filter, a position,
// the path of a downloaded file, quoted).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/machine.hpp"
#include "base/process.hpp"
#include "base/result.hpp"
#include "core/revision.hpp"

namespace mirabel {

extern const char* const kAplayLoop;

struct VideoFilter {
    std::int32_t screen_w = 0;
    std::int32_t screen_h = 0;
    std::string filter;
};

// 1280x720 when the mode list names it, else 1024x768; the picture is fitted
// as 16:9 and padded when the screen is not.
VideoFilter video_filter_for(const std::optional<std::string>& modes);
VideoFilter build_video_filter(Machine& machine);

// Where the media commands read: the proxy on a loopback port (its /video
// and /audio), or a downloaded file holding picture and sound.
struct MediaInput {
    std::uint16_t port = 0;
    std::string file;
    // The proxy serves a live stream: ffmpeg reads its master playlist
    // from the live edge (it is not sought in, nor its length probed short),
    // or `live_behind` seconds behind it.
    bool live = false;
    std::uint32_t live_behind = 0;
    MediaInput(std::uint16_t p = 0) : port(p) {}  // NOLINT: a port is the usual input
    static MediaInput of_file(std::string path) {
        MediaInput in;
        in.file = std::move(path);
        return in;
    }
};

// The text as one word of a POSIX shell, in single quotes.
std::string shell_word(const std::string& text);

// The filters of a playing speed in hundredths: the picture's timestamps
// divided by it, the sound stretched to it with its pitch kept; "" each at
// 100 (the pipeline as without them).
struct SpeedFilters {
    std::string video;  // "setpts=PTS/1.5"
    std::string audio;  // "atempo=1.5"
};
SpeedFilters speed_filters(std::uint32_t speed_percent);

// The layer the program draws over the picture: the fifo ffmpeg reads its
// raw frames from, their size, the row of the screen its top is laid
// at, and the frames a second ffmpeg takes from it.
struct LayerInput {
    std::string fifo;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t y = 0;
    std::uint32_t fps = 4;
    std::int32_t x = 0;  // the column of the screen its left edge is laid at
};

// The layer's input options: its raw frames (yuva420p), their size and
// rate, and the fifo.
std::vector<std::string> layer_input_args(const LayerInput& layer);

// The filter graph of a pipeline with a layer: the picture's filters, then
// the band laid over them; its output is "[o]". `layer_input` is the band's
// input number.
std::string layer_filter_graph(const std::string& picture_filter, const LayerInput& layer, int layer_input);

// The options that lay the layer over the picture: the graph above, run on
// one thread (its slices shared among threads cost more CPU than they save
// here), and its output mapped.
std::vector<std::string> layer_graph_args(const std::string& picture_filter, const LayerInput& layer, int layer_input);

// `speed_percent`: 100 plays as recorded (the commands then hold no speed
// filter at all); a seek is in the video's own seconds. Without a layer the
// picture goes from the decoder through its filters alone, as always; with
// one, ffmpeg also reads the band's fifo and lays it over the picture. On
// the desktop the same picture goes into `picture`, the simulator's
// picture fifo (see player/sim_picture.hpp), and the sound to ffplay.
std::string pipeline_command(const MediaInput& in, bool has_separate_audio, const std::string& filter,
                             std::uint32_t seek, bool device_present, std::uint32_t speed_percent = 100,
                             const std::optional<LayerInput>& layer = std::nullopt,
                             const std::string& picture = "/dev/null");
std::string background_audio_command(const MediaInput& in, bool has_separate_audio, std::uint32_t seek,
                                     std::uint32_t speed_percent = 100);

Result<Child> spawn_pipeline(Machine& machine, const MediaInput& in, bool has_separate_audio, const std::string& filter,
                             std::uint32_t seek, std::uint32_t speed_percent = 100,
                             const std::optional<LayerInput>& layer = std::nullopt,
                             const std::string& picture = "/dev/null");
Result<Child> start_background_audio(Machine& machine, const MediaInput& in, bool has_separate_audio,
                                     std::uint32_t seek, std::uint32_t speed_percent = 100);

// Mutes the speaker, asks the pipeline's group to end, then kills whatever
// is left of it and reaps the shell. Nothing but the pipeline is touched.
void stop_pipeline(Machine& machine, Child& pipeline);
void pause_pipeline(Machine& machine, const Child& pipeline);
void resume_pipeline(Machine& machine, const Child& pipeline);

// The pan reset one-liner (release 1.4.3 also resets the display mode).
std::string shell_pan_reset_command(Revision revision = kRevision);
void shell_pan_reset(Machine& machine, Revision revision = kRevision);

}  // namespace mirabel
