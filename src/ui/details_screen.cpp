/*
 * Opens the details of one video and turns button presses into scrolling, picking a time, opening
 * the channel and paging through comments. The working state is ctx.state.details: open_details
 * resets it, shows the screen at once and waits for the full answer; handle_details_button then
 * sends each press to the description or the comments. Comments come page by page, the first when
 * their tab is first shown. Over a paused player the same handlers run inside a loop that ends
 * when the screen changes and hands back how it ended.
 */
#include "ui/details_screen.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "ui/card_actions.hpp"
#include "ui/grid_buttons.hpp"
#include "youtube/text_marks.hpp"

namespace mirabel {

namespace {

constexpr std::uint32_t kDetailsToastFrames = 90;
constexpr std::size_t kCommentsPerPage = 5;
// How long the Details over the player waits between looks at the keys.
constexpr std::chrono::milliseconds kDetailsLoopSleep{16};

// The times written in the description, in order.
std::vector<TextMark> description_times(const DetailsState& d) {
    // Built afresh from the current description on each call. The state's pick counts into this
    // list from 1, and 0 stands for the channel.
    std::vector<TextMark> times;
    for (auto& mark : find_text_marks(d.info.description)) {
        if (mark.kind == TextMark::Kind::Time) times.push_back(std::move(mark));
    }
    return times;
}

// The highest scroll that still fills the view: 40 lines with 12 in view give 28. Text that fits
// gives 0, tested first because the sizes are unsigned and would wrap.
std::size_t last_scroll(const DetailsState& d) {
    const std::size_t n = d.layout.line_starts.size();
    return n > d.layout.in_view ? n - d.layout.in_view : 0;
}

// The picked time's line brought into view.
void show_pick(DetailsState& d, const std::vector<TextMark>& times) {
    if (d.pick == 0 || d.pick > times.size() || d.layout.line_starts.empty()) return;
    const auto& starts = d.layout.line_starts;
    const auto it = std::upper_bound(starts.begin(), starts.end(), times[d.pick - 1].start);
    const std::size_t line = static_cast<std::size_t>(it - starts.begin()) - 1;
    if (line < d.scroll) d.scroll = line;
    if (line >= d.scroll + d.layout.in_view) d.scroll = line + 1 - d.layout.in_view;
}

void choose_in_description(ScreenContext& ctx) {
    DetailsState& d = ctx.state.details;
    if (d.pick == 0) {
        if (d.info.channel_id.empty()) return;
        // Recorded for show_details_over_player, which returns it once its loop sees the screen
        // change.
        if (d.picture) d.end = {DetailsEnd::Kind::Leave, 0};
        ctx.state.screen = ScreenMode::Grid;
        open_channel_list(ctx, d.info.channel_id, d.info.channel);
        return;
    }
    const auto times = description_times(d);
    if (d.pick > times.size()) return;
    if (d.picture) {
        // The player goes on from there once the screen is gone.
        d.end = {DetailsEnd::Kind::PlayFrom, times[d.pick - 1].seconds};
        ctx.state.screen = d.back;
        return;
    }
    play_from(ctx, d.video, times[d.pick - 1].seconds);
}

void handle_description_button(ScreenContext& ctx, Button b) {
    DetailsState& d = ctx.state.details;
    const std::size_t page = std::max<std::size_t>(d.layout.in_view, 1);
    switch (b) {
        case Button::Up: d.scroll = d.scroll > 0 ? d.scroll - 1 : 0; break;
        case Button::Down: d.scroll = std::min(d.scroll + 1, last_scroll(d)); break;
        case Button::L1: d.scroll = d.scroll > page ? d.scroll - page : 0; break;
        case Button::R1: d.scroll = std::min(d.scroll + page, last_scroll(d)); break;
        case Button::Left:
        case Button::Right: {
            const auto times = description_times(d);
            // The pick runs from 0, the channel, to the number of times, and stops at both ends
            // instead of wrapping round.
            if (b == Button::Left && d.pick > 0) --d.pick;
            if (b == Button::Right && d.pick < times.size()) ++d.pick;
            show_pick(d, times);
            break;
        }
        case Button::A: choose_in_description(ctx); break;
        default: break;
    }
}

// A page of comments the token names, asked while `text` shows: nothing
// when the user went back.
std::optional<Result<CommentPage>> ask_page(ScreenContext& ctx, const std::string& token, const std::string& text,
                                            Meanwhile meanwhile) {
    // Callers unpack two layers: an empty optional is a wait the user ended, while a Result
    // without a value is a request that failed.
    return ctx.ask_while(text, meanwhile,
                         [&](CancelToken* cancel) { return ctx.services.videos.comment_page(token, cancel); });
}

// The comments' first page (of the sort `token` names, else the answer's
// own first), or what the tab says instead.
void load_comments(ScreenContext& ctx, const std::string& token) {
    DetailsState& d = ctx.state.details;
    // Set before the outcome is known, so a message, a missing token or a failed request is not
    // tried again on each return to the tab; a cancelled wait clears it below.
    d.comments_asked = true;
    if (!d.info.comments_message.empty()) {
        d.comments_note = d.info.comments_message;
        return;
    }
    const std::string& first = token.empty() ? d.info.comments_token : token;
    if (first.empty()) {
        // An empty note means open_details got its answer, so a missing token means there are no
        // comments. With a note still there the details never arrived, and nothing can be said
        // about comments.
        d.comments_note = d.note.empty() ? "No comments" : "The comments could not be loaded";
        return;
    }
    auto page = ask_page(ctx, first, "Loading comments…", Meanwhile::Drop);
    if (!page) {
        d.comments_asked = false;  // asked again when the tab is shown again
        d.comments_note = "The comments could not be loaded";
        return;
    }
    if (!*page) {
        log_line("[Native] No comments for " + d.video.id + ": " + page->error().message);
        d.comments_note = "The comments could not be loaded";
        return;
    }
    // Saved before the holder is emptied, since the new page may come without a sort menu and X
    // needs one to switch back.
    std::vector<CommentSort> sorts = std::move(d.comments.sorts);
    d.comments = HeldComments{};
    hold_comment_page(d.comments, std::move(**page), kMaxHeldComments);
    if (d.comments.sorts.empty()) d.comments.sorts = std::move(sorts);
    d.comment_cursor = 0;
    d.comments_note = d.comments.comments.empty() ? "No comments" : "";
}

// The next page of the list shown (the comments or the replies).
void load_more_comments(ScreenContext& ctx) {
    DetailsState& d = ctx.state.details;
    HeldComments& held = d.in_replies ? d.replies : d.comments;
    if (held.next_token.empty()) return;
    const std::string token = held.next_token;
    auto page =
        ask_page(ctx, token, d.in_replies ? "Loading more replies…" : "Loading more comments…", Meanwhile::Keep);
    if (!page) return;
    // A failure leaves the held comments and their next_token as they were, so the next press at
    // the end asks again.
    if (!*page) {
        log_line("[Native] No further comments for " + d.video.id + ": " + page->error().message);
        ctx.state.toast.set("Could not load more comments", kDetailsToastFrames);
        return;
    }
    hold_comment_page(held, std::move(**page), d.in_replies ? kMaxHeldReplies : kMaxHeldComments);
}

void open_replies(ScreenContext& ctx) {
    DetailsState& d = ctx.state.details;
    if (d.comment_cursor >= d.comments.comments.size()) return;
    const std::string token = d.comments.comments[d.comment_cursor].replies_token;
    if (token.empty()) return;
    auto page = ask_page(ctx, token, "Loading replies…", Meanwhile::Drop);
    if (!page) return;
    // The old replies are replaced after this check, so a failure leaves the comment list on
    // screen.
    if (!*page || (*page)->comments.empty()) {
        ctx.state.toast.set("Could not load the replies", kDetailsToastFrames);
        return;
    }
    d.replies = HeldComments{};
    hold_comment_page(d.replies, std::move(**page), kMaxHeldReplies);
    d.reply_cursor = 0;
    // Set last, once the replies and their cursor are ready, because this flag makes the handlers
    // read them.
    d.in_replies = true;
}

// X: the sort the answer's menu offers besides the one shown.
void switch_sort(ScreenContext& ctx) {
    DetailsState& d = ctx.state.details;
    const auto& sorts = d.comments.sorts;
    const auto other = std::find_if(sorts.begin(), sorts.end(), [](const CommentSort& s) { return !s.selected; });
    if (other == sorts.end()) return;
    // Copied, because load_comments moves the sort menu away and `other` points into it.
    const CommentSort chosen = *other;
    load_comments(ctx, chosen.token);
    // The new page's menu says which is selected; a page without one keeps
    // the old menu, turned.
    for (auto& s : d.comments.sorts) s.selected = s.token == chosen.token;
}

void handle_comments_button(ScreenContext& ctx, Button b) {
    DetailsState& d = ctx.state.details;
    const std::size_t n = (d.in_replies ? d.replies : d.comments).comments.size();
    std::size_t& cursor = d.in_replies ? d.reply_cursor : d.comment_cursor;
    switch (b) {
        case Button::Up: cursor = cursor > 0 ? cursor - 1 : 0; break;
        case Button::L1: cursor = cursor > kCommentsPerPage ? cursor - kCommentsPerPage : 0; break;
        case Button::Down:
        case Button::R1: {
            const std::size_t step = b == Button::Down ? 1 : kCommentsPerPage;
            // A step that would reach or pass the end fetches first. With 20 comments and the
            // cursor on 17, R1 aims at 22: if 20 more arrive the cursor lands on 22, else on the
            // last one, 19.
            if (n > 0 && cursor + step >= n) load_more_comments(ctx);
            const std::size_t now = (d.in_replies ? d.replies : d.comments).comments.size();
            if (now > 0) cursor = std::min(cursor + step, now - 1);
            break;
        }
        case Button::A:
            if (!d.in_replies) open_replies(ctx);
            break;
        case Button::X:
            if (!d.in_replies) switch_sort(ctx);
            break;
        default: break;
    }
}

// What a kept player answer tells of the video.
void fill_from_player(WatchDetails& info, const VideoDetails& details) {
    WatchDetails more;
    more.title = details.title;
    more.channel = details.author;
    more.channel_id = details.channel_id;
    more.description = cut_description(details.description);
    fill_details(info, more);
}

}  // namespace

void open_details(ScreenContext& ctx, const VideoItem& video, const std::vector<std::uint32_t>* picture) {
    AppState& s = ctx.state;
    DetailsState& d = s.details;
    // Clears the layout, the pick, the cursors and the previous end in one go; `video` must
    // therefore not refer into this state.
    d = DetailsState{};
    d.back = s.screen == ScreenMode::Details ? ScreenMode::Grid : s.screen;
    if (d.back == ScreenMode::CardMenu) d.back = ScreenMode::Grid;
    d.picture = picture;
    d.video = video;
    d.info.video_id = video.id;
    d.info.title = video.title;
    d.info.channel = video.author;
    d.info.channel_id = video.channel_id;
    d.info.views = video.views;
    if (const auto kept = ctx.services.playback.kept_answer(video.id)) fill_from_player(d.info, kept->details);
    d.note = "Loading…";
    s.screen = ScreenMode::Details;
    log_line("[Native] Details of " + video.id);
    auto got = ctx.ask_while("Loading…", Meanwhile::Drop,
                             [&](CancelToken* cancel) { return ctx.services.videos.watch_details(video.id, cancel); });
    if (!got) {
        d.note = "The details were not loaded";
        return;
    }
    if (!*got) {
        log_line("[Native] No details for " + video.id + ": " + got->error().message);
        d.note = "The details could not be loaded";
        return;
    }
    fill_details(d.info, **got);
    // load_comments takes an empty note to mean that the details arrived.
    d.note.clear();
}

void handle_details_button(ScreenContext& ctx, Button b) {
    DetailsState& d = ctx.state.details;
    if (b == Button::B || b == Button::Menu) {
        if (d.in_replies && b == Button::B) {
            d.in_replies = false;
        } else {
            ctx.state.screen = d.back;
        }
        return;
    }
    if (b == Button::Y) {
        d.comments_tab = !d.comments_tab;
        d.in_replies = false;
        if (d.comments_tab && !d.comments_asked) load_comments(ctx, "");
        return;
    }
    if (d.comments_tab) {
        handle_comments_button(ctx, b);
    } else {
        handle_description_button(ctx, b);
    }
}

DetailsEnd show_details_over_player(ScreenContext& ctx, const VideoItem& video,
                                    const std::vector<std::uint32_t>& picture) {
    AppState& s = ctx.state;
    open_details(ctx, video, &picture);
    while (s.running && s.screen == ScreenMode::Details) {
        ctx.services.display.redraw(s);
        std::optional<Button> b = ctx.input.poll();
        // The screen is redrawn once per key, not once per poll: this inner loop waits until a
        // button comes or the program stops.
        while (!b && s.running) {
            ctx.services.machine.sleep(kDetailsLoopSleep);
            b = ctx.input.poll();
        }
        if (b) handle_details_button(ctx, *b);
    }
    const DetailsEnd end = s.details.end;
    // The caller owns the picture and the state merely points at it, so the pointer is dropped
    // before returning.
    s.details.picture = nullptr;
    return end;
}

}  // namespace mirabel
