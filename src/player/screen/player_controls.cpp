/*
 * Holds what the viewer can change during one video and decides whether a pipeline gets the
 * picture layer. Menu keys, seeks and fetched captions change the state here, and the next call of
 * starting() turns that state into a layer input, or none for the plain pipeline. Captions and the
 * service's chapters are fetched on threads of their own, and their results are picked up later by
 * polling. Lines, levels and the info display instead go onto the running pipeline's layer, timed
 * by change_ms().
 */
#include "player/screen/player_controls.hpp"

#include "base/log.hpp"
#include "input/interruptible.hpp"
#include "player/answer/resolve.hpp"
#include "youtube/trust.hpp"

namespace mirabel {

namespace {

// The height in the form the quality setting has: 720 gives "720p".
std::string height_setting(std::uint32_t height) { return std::to_string(height) + "p"; }

}  // namespace

// The members are built in the order they are declared: chapters_ reads answer_, and display_
// takes its own copy of chapters_, so both must come after what they read.
PlayerControls::PlayerControls(PlayerContext& ctx, const VideoItem& video, std::shared_ptr<const PlayerAnswer> answer,
                               std::uint32_t total)
    : ctx_(ctx),
      video_(video),
      answer_(std::move(answer)),
      chapters_(answer_ ? read_chapters(answer_->details.description) : std::vector<Chapter>{}),
      resolve_([this](const std::string& id, CancelToken* cancel) {
          Resolution r = ctx_.resolve(id, cancel);
          // With nothing chosen in the menu the answer's resolution stands as it came.
          if ((height_ == 0 && !auto_chosen_) || !r || !r.answer) return r;
          Resolution chosen = resolution_of(r.answer, preference_for_quality(chosen_quality()));
          // A renewed answer may lack the chosen height; what was resolved first is then better
          // than nothing.
          return chosen ? chosen : r;
      }),
      display_(total, chapters_) {
    // A live stream has no chapters; a downloaded file asks nothing.
    if (!ctx_.service_chapters || !answer_ || answer_->details.is_live || video_.id.size() != 11) return;
    // The id is copied for the thread, while the token is only pointed to. chapters_cancel_ is
    // declared before the future, so it is destroyed after the future has joined the thread.
    service_chapters_ = std::async(std::launch::async, [ask = ctx_.service_chapters, id = video_.id,
                                                        cancel = &chapters_cancel_] { return ask(id, cancel); });
}

PlayerControls::~PlayerControls() {
    chapters_cancel_.cancel();  // the request's thread is joined with its future
    drop_late_captions();
}

// Cancels first, then waits: the thread still uses the token that late_ owns, so late_ may go only
// when the request has ended.
void PlayerControls::drop_late_captions() {
    if (!late_) return;
    late_->cancel->cancel();
    if (late_->cues.valid()) late_->cues.wait();
    late_.reset();
}

// Polls without waiting. get() empties the future, so a result is looked at once, and a failed or
// empty one leaves the description's chapters for good.
bool PlayerControls::take_service_chapters() {
    if (!service_chapters_.valid() ||
        service_chapters_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        return false;
    }
    auto chapters = service_chapters_.get();
    if (!chapters) {
        log_line("[Player] No chapters from the service: " + chapters.error().message);
        return false;
    }
    if (chapters->empty()) return false;
    log_line("[Player] Chapters: " + std::to_string(chapters->size()) + " of the service" +
             (chapters_.empty() ? "" : ", in place of the description's " + std::to_string(chapters_.size())));
    chapters_ = std::move(*chapters);
    // The display keeps a copy under its own lock, since the feed's thread reads it while
    // chapters_ changes here.
    display_.set_chapters(chapters_);
    return true;
}

// A layer once made stays until the controls go. A failure is not remembered, so the next call
// tries again.
bool PlayerControls::ensure_layer() {
    if (layer_) return true;
    auto layer = PictureLayer::start(ctx_.text, display_, "/tmp/mirabel-captions-XXXXXX");
    if (!layer) {
        log_line("[Player] Nothing can be drawn over the picture: " + layer.error().message);
        return false;
    }
    layer_ = std::move(*layer);
    return true;
}

std::optional<std::string> PlayerControls::load(const CaptionChoice& choice, const std::string& language) {
    drop_late_captions();
    // The token has a heap place of its own, so the pointer given to the thread stays good when
    // this struct is moved into late_.
    LateCaptions late{choice, language, std::make_unique<CancelToken>(), {}};
    late.cues = std::async(std::launch::async, [url = choice.url, &machine = ctx_.machine, cancel = late.cancel.get()] {
        return fetch_captions(url, machine, cancel);
    });
    const WaitStyle style{"[Player] User pressed Back while the captions were being fetched; cancelling the request",
                          false, std::chrono::milliseconds(20)};
    bool came = false;
    const bool waited = run_interruptibly(
        ctx_.input, Meanwhile::Drop,
        [&](CancelToken* cancel) {
            const auto until = std::chrono::steady_clock::now() + kCaptionsWait;
            // Ends when the cues are there, when kCaptionsWait is over or when the user goes back,
            // looking every 20 ms.
            while (!(came = late.cues.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready) &&
                   std::chrono::steady_clock::now() < until && !(cancel && cancel->cancelled())) {}
        },
        style);
    if (!waited) {
        // The request must end before this function returns, as its token goes with the local
        // struct.
        late.cancel->cancel();
        late.cues.wait();
        return std::nullopt;
    }
    if (!came) {
        log_line("[Player] The captions have not come within " + std::to_string(kCaptionsWait.count() / 1000) +
                 " s; the video starts without them");
        // The request goes on in late_ for take_late_captions(). The empty text means there is
        // nothing to tell yet, not that the captions show.
        late_ = std::move(late);
        return "";
    }
    return show_cues(choice, language, late.cues.get());
}

// A failure returns before captions_ is set, so the name shown stays that of the cues the layer
// still has.
std::string PlayerControls::show_cues(const CaptionChoice& choice, const std::string& language,
                                      Result<std::vector<Cue>> cues) {
    if (!cues) {
        log_line("[Player] Captions not shown: " + cues.error().message);
        // A refused certificate is said with its reason.
        const std::string& why = cues.error().message;
        return why.starts_with(secure_failure_message("")) ? why : "The captions could not be loaded";
    }
    if (!ensure_layer()) return "The captions could not be shown";
    log_line("[Player] Captions: " + choice.name + (choice.translated ? " translated to " + language : "") + " (" +
             std::to_string(cues->size()) + " cues)");
    layer_->set_cues(std::move(*cues));
    // A track "English" translated to "de" is named "English (de)".
    captions_ = choice.translated ? choice.name + " (" + language + ")" : choice.name;
    return "";
}

// late_ is emptied before the cues are shown, so each result is tried once. A failed one gives
// false, and the pipeline is not started again for it.
bool PlayerControls::take_late_captions() {
    if (!late_ || late_->cues.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    LateCaptions late = std::move(*late_);
    late_.reset();
    return show_cues(late.choice, late.language, late.cues.get()).empty();
}

// Leaves track_ at -1, as the track comes from the setting and not from the menu.
std::optional<std::string> PlayerControls::open_captions(const std::string& language) {
    if (!answer_ || language == "off") return "";
    const auto choice = choose_captions(*answer_, language);
    if (!choice) {
        log_line("[Player] No caption track in " + language + " for this video");
        return "No captions in " + language + " for this video";
    }
    return load(*choice, language);
}

std::optional<LayerInput> PlayerControls::starting(std::uint32_t at, std::uint32_t speed_percent, bool from_start) {
    // Cleared first, so that each return without a layer leaves change_ms() counting from the
    // player's position.
    showing_ = false;
    if (from_start && screen_w_ > 0) (void)ensure_layer();
    if (!layer_) return std::nullopt;
    // An existing layer is used only for a reason: the menu, a first start, cues or an earlier
    // seek. Otherwise the pipeline is spared the second input.
    if (!menu_ && !from_start && !layer_->has_cues() && !display_used_) return std::nullopt;
    const LayerGeometry geometry = menu_ ? menu_layer(screen_w_, screen_h_) : info_layer(screen_w_, screen_h_);
    // Must come before input(), which reads the geometry set here.
    layer_->starting(geometry, at, speed_percent);
    showing_ = true;
    return layer_->input();
}

// Call it before starting(): display_used_ makes that pipeline take the layer. A jump to 125 s
// shows the bar from 125000 ms, the time of the pipeline's frame 0.
void PlayerControls::moved(std::uint32_t at, std::uint32_t speed_percent) {
    if (!ensure_layer()) return;
    take_service_chapters();
    display_used_ = true;
    display_.show_position(std::uint64_t{at} * 1000, speed_percent);
}

std::uint64_t PlayerControls::change_ms(std::uint32_t pos) const {
    // If the last frame made is at 93000 ms, a change counts from 93001 and shows on the next, at
    // 93040 at normal speed.
    return showing_ && layer_ ? layer_->made_ms() + 1 : std::uint64_t{pos} * 1000;
}

void PlayerControls::show_line(std::string line, std::uint32_t pos, std::uint32_t speed_percent,
                               std::uint64_t shown_ms) {
    display_.show_line(std::move(line), change_ms(pos), speed_percent, shown_ms);
}

void PlayerControls::show_level(std::string line, std::uint32_t permille, std::uint32_t pos,
                                std::uint32_t speed_percent) {
    display_.show_level(std::move(line), permille, change_ms(pos), speed_percent);
}

void PlayerControls::show_info(std::uint32_t pos, std::uint32_t speed_percent) {
    take_service_chapters();
    display_.show_info(change_ms(pos), speed_percent);
}

std::uint32_t height_for_quality(const PlayerAnswer& answer, const std::string& quality) {
    const auto stream = choose_streams(answer, preference_for_quality(quality));
    return stream ? height_of_stream(answer, stream->video_url) : 0;
}

// The menu's height comes first, then the menu's Auto, then the setting. height_ is 0 in both
// later cases, so auto_chosen_ tells them apart.
std::string PlayerControls::chosen_quality() const {
    if (height_ != 0) return height_setting(height_);
    return auto_chosen_ ? std::string(kAutoQuality) : ctx_.settings->get().quality;
}

bool PlayerControls::quality_automatic() const { return chosen_quality() == kAutoQuality; }

std::uint32_t PlayerControls::playing_height() const {
    if (!answer_) return 0;
    if (answer_->details.is_live) {
        // While the proxy knows no height for the live stream, the answer's streams decide below.
        if (const std::uint32_t live = ctx_.proxy.live_height(video_.id); live > 0) return live;
    }
    return height_for_quality(*answer_, chosen_quality());
}

bool PlayerControls::open_menu(std::uint32_t pos, std::uint32_t speed_percent, std::vector<FeatureRow> rows) {
    if (!ensure_layer()) return false;
    MenuChoices choices;
    // Heights are offered only when the proxy has a resolve time for the video, because
    // set_quality() fails without one.
    if (answer_ && ctx_.proxy.resolved_at(video_.id)) choices.heights = offered_heights(*answer_);
    choices.only_quality = quality_note();
    choices.height = playing_height();
    choices.automatic = quality_automatic();
    if (answer_) choices.auto_height = height_for_quality(*answer_, kAutoQuality);
    choices.speed_percent = speed_percent;
    if (answer_) {
        // Kept in the answer's order, so track_ and the index set_track() takes mean the same
        // entry.
        for (const auto& t : answer_->captions) choices.tracks.push_back(t.name);
    }
    choices.track = track_;
    choices.captions = captions_;
    choices.rows = std::move(rows);
    menu_.emplace(std::move(choices));
    // The display copies title, rows and cursor, so it must be told again after each key.
    display_.show_menu(&*menu_);
    log_line("[Player] Menu opened at " + std::to_string(pos) + "s");
    return true;
}

// The menu must be open. A key that only moves within it gives None, and the menu stays.
MenuAction PlayerControls::menu_key(Button button, const NowPlaying& now) {
    MenuAction action = menu_->press(button);
    if (action.kind == MenuAction::Kind::None) {
        display_.show_menu(&*menu_);
        return action;
    }
    if (action.kind == MenuAction::Kind::Feature) {
        const FeatureRow& row = menu_->feature(action.row);
        // Picked before the menu is reset, because the row lives inside it.
        if (row.pick) action.command = row.pick(static_cast<std::size_t>(action.value), now);
    }
    menu_.reset();
    display_.show_menu(nullptr);
    return action;
}

std::string PlayerControls::quality_note() const { return answer_ ? single_quality_note(*answer_) : ""; }

std::optional<ResolvedStream> PlayerControls::set_quality(std::uint32_t height) {
    if (!answer_) return std::nullopt;
    // 0: Auto, the best the answer has.
    const std::string quality = height == 0 ? std::string(kAutoQuality) : height_setting(height);
    auto stream = choose_streams(*answer_, preference_for_quality(quality));
    const auto resolved_at = ctx_.proxy.resolved_at(video_.id);
    // The proxy must take the new streams before the choice is stored; on failure the earlier
    // choice still holds.
    if (!stream || !resolved_at || !ctx_.proxy.renew(video_.id, *stream, *resolved_at)) {
        log_line("[Player] Quality " + quality + " could not be had for this video");
        return std::nullopt;
    }
    height_ = height;
    auto_chosen_ = height == 0;
    log_line("[Player] Quality: " + quality + " for this video");
    return stream;
}

std::string PlayerControls::set_track(int index) {
    // An index outside the answer's tracks turns captions off just as -1 does, and ends a request
    // still under way.
    if (!answer_ || index < 0 || static_cast<std::size_t>(index) >= answer_->captions.size()) {
        drop_late_captions();
        if (layer_) layer_->set_cues({});
        track_ = -1;
        captions_ = "Off";
        log_line("[Player] Captions: off for this video");
        return "Captions: Off";
    }
    const CaptionTrack& track = answer_->captions[static_cast<std::size_t>(index)];
    // When this fails or the user goes back, track_ and the cues on the layer stay as they were. A
    // track that is merely late counts as chosen already.
    const auto loaded = load(track_choice(track), track.language_code);
    if (!loaded) return "";
    if (!loaded->empty()) return *loaded;
    track_ = index;
    return "Captions: " + track.name;
}

}  // namespace mirabel
