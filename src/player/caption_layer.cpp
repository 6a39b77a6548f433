/*
 * Ties a caption track to the running pipeline. Opening picks and fetches the track, builds the
 * layer, then starts a feed that calls back for band frames by number. Each pipeline start sets
 * the time that frame 0 stands for, and the feed's thread turns frame numbers into video time from
 * there.
 */
#include "player/caption_layer.hpp"

#include "base/log.hpp"

namespace mirabel {

Result<std::unique_ptr<CaptionLayer>> CaptionLayer::open(const PlayerAnswer& answer, const std::string& language,
                                                         const TextRenderer& text, BandGeometry band,
                                                         const std::string& folder_template, CommandRunner& runner,
                                                         CancelToken* cancel) {
    // A null layer counts as success here, so callers must test the pointer as well as the result.
    if (language == "off") return std::unique_ptr<CaptionLayer>();
    const auto choice = choose_captions(answer, language);
    if (!choice) {
        log_line("[Player] No caption track in " + language + " for this video");
        return Error{"No captions in " + language + " for this video"};
    }
    auto cues = fetch_captions(choice->url, runner, cancel);
    if (!cues) {
        log_line("[Player] Captions not shown: " + cues.error().message);
        return Error{"The captions could not be loaded"};
    }
    // Counted now, because the cues are moved into the layer on the next line.
    const std::size_t count = cues->size();
    std::unique_ptr<CaptionLayer> layer(new CaptionLayer(text, band, std::move(*cues)));
    // The callback holds the layer's bare address. That address stays valid when the unique_ptr is
    // returned, since the layer itself lives on the heap and does not move.
    auto feed = LayerFeed::start(
        folder_template, band.pixels(), [l = layer.get()](std::uint64_t k) -> const auto& { return l->frame(k); });
    if (!feed) {
        log_line("[Player] Captions not shown: " + feed.error().message);
        return Error{"The captions could not be shown"};
    }
    layer->feed_ = std::move(*feed);
    log_line("[Player] Captions: " + choice->name + (choice->translated ? " translated to " + language : "") + " (" +
             std::to_string(count) + " cues)");
    return layer;
}

CaptionLayer::CaptionLayer(const TextRenderer& text, BandGeometry band, std::vector<Cue> cues)
    : band_(band),
      cues_(std::move(cues)),
      target_(Framebuffer::in_memory(band.width, band.height)),
      text_(text.twin(target_)),
      pixels_(band.pixels(), 0u) {}

// The new start and speed are stored before the feed restarts, so that the new run's frames count
// from them. A speed of 0 is taken as 100, since it would hold every frame at the start time.
void CaptionLayer::starting(std::uint32_t at_seconds, std::uint32_t speed_percent) {
    start_ms_ = std::uint64_t{at_seconds} * 1000;
    speed_percent_ = speed_percent == 0 ? 100 : speed_percent;
    feed_->restart();
}

LayerInput CaptionLayer::input() const { return {feed_->path(), band_.width, band_.height, band_.y, kFps}; }

const std::vector<std::uint32_t>& CaptionLayer::frame(std::uint64_t k) {
    // Started at 60 s at 150 percent, frame 6 is 6 * 1000 / 4 = 1500 ms of playing, 2250 ms of
    // video, so it shows the cues of 62250 ms.
    const std::uint64_t at = start_ms_ + k * 1000 / kFps * speed_percent_ / 100;
    auto lines = caption_lines_at(cues_, static_cast<std::uint32_t>(std::min<std::uint64_t>(at, UINT32_MAX)));
    // No lines and clear pixels is the state at construction, so the first drawing waits for the
    // first cue. When a cue ends the lines become empty, which differs too, and the band is
    // cleared.
    if (lines != shown_) {
        shown_ = std::move(lines);
        draw_caption_band(text_, Canvas{pixels_.data(), band_.width, band_.height, {}}, shown_);
    }
    return pixels_;
}

}  // namespace mirabel
