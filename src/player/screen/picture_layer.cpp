/*
 * Turns the player's captions, menu and short display into the frames laid over the video. The
 * feed asks frame() for frame k, which works out the video time of k, gathers what belongs to it,
 * and draws and converts only when that or the geometry differs from the last frame. starting()
 * sets the time base between pipelines, and mutex_ guards what it shares with frame().
 */
#include "player/screen/picture_layer.hpp"

#include <algorithm>

namespace mirabel {

// The feed's callback holds a plain pointer to the layer, which stays good because the layer is on
// the heap and only its owner moves.
Result<std::unique_ptr<PictureLayer>> PictureLayer::start(const TextRenderer& text, const PlayerDisplay& display,
                                                          const std::string& folder_template) {
    std::unique_ptr<PictureLayer> layer(new PictureLayer(text, display));
    auto feed = LayerFeed::start(
        folder_template, [l = layer.get()](std::uint64_t k) -> const auto& { return l->frame(k); },
        FramePace(kFps, kLead, kBurst));
    if (!feed) return Error{feed.error().message};
    layer->feed_ = std::move(*feed);
    return layer;
}

PictureLayer::PictureLayer(const TextRenderer& text, const PlayerDisplay& display)
    : display_(display), target_(Framebuffer::in_memory(1, 1)), text_(text.twin(target_)) {}

void PictureLayer::set_cues(std::vector<Cue> cues) {
    std::lock_guard lock(mutex_);
    // No cues is kept as null, which has_cues() tests. A frame being made holds its own share, so
    // replacing the list never frees it midway.
    cues_ = cues.empty() ? nullptr : std::make_shared<const std::vector<Cue>>(std::move(cues));
}

bool PictureLayer::has_cues() const {
    std::lock_guard lock(mutex_);
    return cues_ != nullptr;
}

void PictureLayer::starting(LayerGeometry geometry, std::uint32_t at_seconds, std::uint32_t speed_percent) {
    {
        std::lock_guard lock(mutex_);
        geometry_ = geometry;
        start_ms_ = std::uint64_t{at_seconds} * 1000;
        // A speed of 0 would hold each frame at the start time, so it counts as 100.
        speed_percent_ = speed_percent == 0 ? 100 : speed_percent;
        made_ms_ = start_ms_;
    }
    feed_->restart();
}

LayerInput PictureLayer::input() const {
    std::lock_guard lock(mutex_);
    const BandGeometry& a = geometry_.area;
    return {feed_->path(), a.width, a.height, a.y, kFps, a.x};
}

const std::vector<std::uint8_t>& PictureLayer::frame(std::uint64_t k) {
    std::shared_ptr<const std::vector<Cue>> cues;
    LayerGeometry geometry;
    std::uint64_t at = 0;
    {
        std::lock_guard lock(mutex_);
        cues = cues_;
        geometry = geometry_;
        // Frame 50 of a start at 90 s and 150 percent: 50 * 1000 / 25 = 2000, times 150 / 100 =
        // 3000, so 93000 ms.
        at = start_ms_ + k * 1000 / kFps * speed_percent_ / 100;
    }
    // Stored before the display is read: a change timed from made_ms() + 1 then falls to the next
    // frame, not half into this one.
    made_ms_ = at;
    const auto ms = static_cast<std::uint32_t>(std::min<std::uint64_t>(at, UINT32_MAX));
    LayerFrame now = display_.frame_at(at, cues ? caption_words_at(*cues, ms) : std::vector<std::string>{});
    if (geometry != drawn_geometry_) {
        // A new size: the old buffers go (the menu's are the largest).
        decltype(pixels_)(geometry.area.pixels()).swap(pixels_);
        std::vector<std::uint8_t>().swap(bytes_);
    }
    if (geometry != drawn_geometry_ || now != drawn_) {
        draw_layer_frame(text_, Canvas{pixels_.data(), geometry.area.width, geometry.area.height, {}},
                         geometry.band_height, now);
        to_yuva420p(pixels_.data(), geometry.area.width, geometry.area.height, bytes_);
        drawn_geometry_ = geometry;
        drawn_ = std::move(now);
    }
    return bytes_;
}

}  // namespace mirabel
