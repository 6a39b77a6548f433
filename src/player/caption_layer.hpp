// Captions over the playing picture: the chosen track's cues, the band they
// are drawn in, and the feed that hands the band to the pipeline. The
// session owns one while a video plays with captions on. Frame k of a
// pipeline started at S seconds lies over the video at S + k / fps seconds
// (times the speed), so the band drawn for it holds the cues of that time,
// however far ahead ffmpeg reads. The band is drawn on the feed's thread
// with a renderer of its own, again only when its lines change.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/machine.hpp"
#include "base/result.hpp"
#include "framebuffer/framebuffer.hpp"
#include "graphics/text.hpp"
#include "player/caption_band.hpp"
#include "player/captions.hpp"
#include "player/layer_feed.hpp"
#include "player/pipeline.hpp"

namespace mirabel {

class CaptionLayer {
public:
    // Frames a second of the band.
    static constexpr std::uint32_t kFps = 4;

    // The layer for `language` ("off": none, and no error): the track the
    // answer offers for it, fetched, and the feed's fifo in a folder made
    // from `folder_template` (see LayerFeed::start).
    // The error is what the user reads ("No captions in vi for this video").
    // `cancel` (may be null) ends the track's request from another thread.
    static Result<std::unique_ptr<CaptionLayer>> open(const PlayerAnswer& answer, const std::string& language,
                                                      const TextRenderer& text, BandGeometry band,
                                                      const std::string& folder_template,
                                                      CommandRunner& runner = real_machine(),
                                                      CancelToken* cancel = nullptr);
    CaptionLayer(const CaptionLayer&) = delete;
    CaptionLayer& operator=(const CaptionLayer&) = delete;

    // A pipeline is about to start at `at_seconds` of the video, playing at
    // `speed_percent` (the last one has stopped): its band frames count
    // from there.
    void starting(std::uint32_t at_seconds, std::uint32_t speed_percent);
    // The pipeline's layer input.
    LayerInput input() const;

    // The band's pixels for frame k (the feed's thread).
    const std::vector<std::uint32_t>& frame(std::uint64_t k);

private:
    CaptionLayer(const TextRenderer& text, BandGeometry band, std::vector<Cue> cues);

    BandGeometry band_;
    std::vector<Cue> cues_;
    std::atomic<std::uint64_t> start_ms_{0};
    std::atomic<std::uint32_t> speed_percent_{100};
    // The feed's thread only.
    Framebuffer target_;
    TextRenderer text_;
    std::vector<std::uint32_t> pixels_;
    std::vector<std::string> shown_;
    // Last: it stops (and stops asking for frames) before the rest goes.
    std::unique_ptr<LayerFeed> feed_;
};

}  // namespace mirabel
