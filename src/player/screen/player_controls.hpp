// What the viewer changes while one video plays, beside the pipeline the
// session drives: the player's menu and the choices it makes for this
// video alone (the picture's height, the captions' track), the short
// display, and the layer that lays them and the captions over the picture.
// On the handheld the layer is started with the first pipeline, so that
// what a key changes on it (the info display, the volume, a line) shows at
// once; elsewhere the first time the video needs it (captions, the menu, a
// seek). Until then, and when it cannot be had, the pipeline is the plain
// one.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input/button.hpp"
#include "player/answer/chapters.hpp"
#include "player/engine/pipeline.hpp"
#include "player/engine/session.hpp"
#include "player/screen/picture_layer.hpp"
#include "player/screen/player_display.hpp"
#include "player/screen/player_menu.hpp"

namespace mirabel {

// The picture's height the quality setting ("auto", "720p") picks of the
// answer's streams; 0 when none plays.
std::uint32_t height_for_quality(const PlayerAnswer& answer, const std::string& quality);

class PlayerControls {
public:
    // The description's chapters at once; the service's, asked on a thread
    // of their own (PlayerContext::service_chapters), take their place
    // once they come.
    PlayerControls(PlayerContext& ctx, const VideoItem& video, std::shared_ptr<const PlayerAnswer> answer,
                   std::uint32_t total);
    ~PlayerControls();

    // The player request of this video: the picture's height chosen in the
    // menu holds for renewed addresses too.
    const StreamResolver& resolver() const { return resolve_; }
    const std::vector<Chapter>& chapters() {
        take_service_chapters();
        return chapters_;
    }
    // The service's chapters in place of the description's, once they came
    // (and the service has some); true when they took its place now.
    bool take_service_chapters();
    // The chapters known now, without looking for the service's.
    const std::vector<Chapter>& chapters() const { return chapters_; }
    // The picture's height that plays (chosen in the menu, else by the
    // setting; a live stream's the variant's it plays); 0 when not known.
    std::uint32_t playing_height() const;
    // Whether the picture is chosen by itself (the menu's Auto, or the
    // setting's when nothing was chosen in the menu).
    bool quality_automatic() const;

    // The screen's size, before the first pipeline.
    void set_screen(std::int32_t width, std::int32_t height) { screen_w_ = width, screen_h_ = height; }
    // The captions of the setting, fetched while B and Menu still go back:
    // nothing when the user went back, else what to tell ("" when all is
    // well). A track that has not come within kCaptionsWait is not waited
    // for: the video starts without it, and take_late_captions adds it.
    std::optional<std::string> open_captions(const std::string& language);
    static constexpr std::chrono::milliseconds kCaptionsWait{2000};
    // The track that came after the video started, now laid on the layer:
    // true when the pipeline must start again to show it.
    bool take_late_captions();

    // A pipeline starts at `at` seconds: its layer input, when it has one
    // (`from_start`: whether or not anything needs it yet).
    std::optional<LayerInput> starting(std::uint32_t at, std::uint32_t speed_percent, bool from_start);
    // The running pipeline has the layer: what the display shows is seen.
    bool showing() const { return showing_; }

    // A seek or a chapter jump to `at`: the position bar shows on the
    // pipeline started there.
    void moved(std::uint32_t at, std::uint32_t speed_percent);
    // A live stream now plays `behind` seconds behind its edge, of a window
    // of `window` seconds: the bar says so from now on.
    void live_at(std::uint32_t behind, std::uint32_t window) { display_.set_live(behind, window); }
    // A line on the running pipeline's layer.
    void show_line(std::string line, std::uint32_t pos, std::uint32_t speed_percent,
                   std::uint64_t shown_ms = kDisplayMs);
    // A line with a level (the volume's, in thousandths) on it.
    void show_level(std::string line, std::uint32_t permille, std::uint32_t pos, std::uint32_t speed_percent);
    // The info display on it, from `pos` on; what it says.
    void show_info(std::uint32_t pos, std::uint32_t speed_percent);
    void set_info(InfoText info) { display_.set_info(std::move(info)); }

    bool menu_open() const { return menu_.has_value(); }
    // The captions' track shown ("Off" for none).
    const std::string& captions() const { return captions_; }
    // Opens the menu on what plays at `pos`, with the features' `rows`
    // after the player's own; the next pipeline has room for it. False
    // when nothing can be drawn over the picture.
    bool open_menu(std::uint32_t pos, std::uint32_t speed_percent, std::vector<FeatureRow> rows);
    // A key while the menu is open; any action but None closes it. A
    // feature's row is picked with what plays `now`.
    MenuAction menu_key(Button button, const NowPlaying& now);

    // The picture of `height` from now on, through the running proxy: the
    // new streams (whether the sound is separate), or nothing when they
    // cannot be had.
    std::optional<ResolvedStream> set_quality(std::uint32_t height);
    // The one quality the answer plays from, when it offers no other ("360p
    // only"), else "".
    std::string quality_note() const;
    // Track `index` of the answer (-1: off) from the next pipeline on; what
    // to tell ("" when the user went back while it was fetched).
    std::string set_track(int index);

private:
    // The cues of `choice` fetched while B and Menu can still cancel:
    // nothing when they did, else what to tell ("" when all is well).
    std::optional<std::string> load(const CaptionChoice& choice, const std::string& language);
    bool ensure_layer();
    // The quality the menu's choice (or else the setting) asks for.
    std::string chosen_quality() const;
    // Lays the cues of `choice` on the layer: what to tell.
    std::string show_cues(const CaptionChoice& choice, const std::string& language, Result<std::vector<Cue>> cues);
    // The video's time from which a change shows on the running pipeline's
    // layer: the frame after the last one made (`pos` without a layer).
    std::uint64_t change_ms(std::uint32_t pos) const;

    PlayerContext& ctx_;
    const VideoItem& video_;
    std::shared_ptr<const PlayerAnswer> answer_;
    std::vector<Chapter> chapters_;
    StreamResolver resolve_;
    std::uint32_t height_ = 0;  // the picture chosen in the menu; 0: the setting's, or Auto
    bool auto_chosen_ = false;  // Auto was chosen in the menu
    int track_ = -1;            // the answer's track shown; -1: none, or one the setting chose
    std::string captions_ = "Off";
    std::int32_t screen_w_ = 0;
    std::int32_t screen_h_ = 0;
    PlayerDisplay display_;
    std::optional<PlayerMenu> menu_;
    bool display_used_ = false;  // a seek asked for the display: the layer stays
    bool showing_ = false;
    std::unique_ptr<PictureLayer> layer_;
    CancelToken chapters_cancel_;  // ends the chapters' request with the video
    std::future<Result<std::vector<Chapter>>> service_chapters_;
    // The captions' request still under way once the video started (one at
    // a time: a new choice ends the one before), and what it brings.
    struct LateCaptions {
        CaptionChoice choice;
        std::string language;
        std::unique_ptr<CancelToken> cancel;
        std::future<Result<std::vector<Cue>>> cues;
    };
    std::optional<LateCaptions> late_;
    void drop_late_captions();
};

}  // namespace mirabel
