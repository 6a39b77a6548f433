// What the program lays over the playing picture (captions, the player's
// menu, the short display), handed to the pipeline as a second input. The
// session keeps one from the first time a video needs it. Frame k of a
// pipeline started at S seconds lies over the video at S + k / fps seconds
// (times the speed), so the frame drawn for it holds what belongs to that
// time, however far ahead ffmpeg reads. Frames are drawn on the feed's
// thread with a renderer of its own, again only when what they show
// changes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/page_allocator.hpp"
#include "base/result.hpp"
#include "framebuffer/framebuffer.hpp"
#include "graphics/text.hpp"
#include "player/answer/captions.hpp"
#include "player/engine/pipeline.hpp"
#include "player/screen/layer_drawing.hpp"
#include "player/screen/layer_feed.hpp"
#include "player/screen/player_display.hpp"

namespace mirabel {

class PictureLayer {
public:
    // Frames a second of the layer: a change is on the panel within a
    // frame or two (see LayerFeed), 40 ms each. The layer's cost for each
    // frame is its bytes through the fifo; what they show is drawn and
    // converted again only when it changes.
    static constexpr std::uint32_t kFps = 25;
    // Each frame is written this many frames before its time, and the first
    // frames of a pipeline as fast as it takes them for this long.
    static constexpr std::uint32_t kLead = 1;
    static constexpr auto kBurst = std::chrono::milliseconds(240);

    // The layer of `display`, its feed's fifo in a folder made from
    // `folder_template` (see LayerFeed::start).
    static Result<std::unique_ptr<PictureLayer>> start(const TextRenderer& text, const PlayerDisplay& display,
                                                       const std::string& folder_template);
    PictureLayer(const PictureLayer&) = delete;
    PictureLayer& operator=(const PictureLayer&) = delete;

    // The captions shown from the next pipeline on (none: off).
    void set_cues(std::vector<Cue> cues);
    bool has_cues() const;

    // A pipeline is about to start at `at_seconds` of the video, playing at
    // `speed_percent`, with the layer over `geometry` (the last pipeline
    // has stopped): its frames count from there.
    void starting(LayerGeometry geometry, std::uint32_t at_seconds, std::uint32_t speed_percent);
    // The pipeline's layer input.
    LayerInput input() const;

    // The bytes of frame k (the feed's thread).
    const std::vector<std::uint8_t>& frame(std::uint64_t k);
    // The video's time (ms) of the last frame made for the running
    // pipeline: what changes now shows from the next frame on, however the
    // pipeline's pace and the program's clock differ (a slow start, a
    // machine that cannot keep up).
    std::uint64_t made_ms() const { return made_ms_.load(); }

private:
    PictureLayer(const TextRenderer& text, const PlayerDisplay& display);

    const PlayerDisplay& display_;
    // Set between pipelines, read by the feed's thread.
    mutable std::mutex mutex_;
    std::shared_ptr<const std::vector<Cue>> cues_;
    LayerGeometry geometry_;
    std::uint64_t start_ms_ = 0;
    std::uint32_t speed_percent_ = 100;
    std::atomic<std::uint64_t> made_ms_{0};
    // The feed's thread only.
    Framebuffer target_;
    TextRenderer text_;
    std::vector<std::uint32_t, PageAllocator<std::uint32_t>> pixels_;  // as drawn
    std::vector<std::uint8_t> bytes_;                                  // as ffmpeg takes them
    LayerGeometry drawn_geometry_;
    LayerFrame drawn_;
    // Last: it stops (and stops asking for frames) before the rest goes.
    std::unique_ptr<LayerFeed> feed_;
};

}  // namespace mirabel
