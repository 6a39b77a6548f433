/*
 * Opens lists over the grid, pages them, closes them again, and changes subscriptions, all on the
 * main loop's AppState. The openers fetch through ask_while, whose result has two layers: an empty
 * outer one ends the action quietly, an inner error is logged and put in a toast, and a value goes
 * to open_list. open_list and close_opened_list are a pair that move the covered list into the
 * stack and back. Because open_list clears the toast, a message about the new list has to be set
 * after it.
 */
#include "ui/card_actions.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "graphics/theme.hpp"
#include "input/interruptible.hpp"
#include "ui/texts.hpp"

namespace mirabel {

namespace {

// A lower bound only: Toast::set raises it to the text's reading time, which is at least 2 s or
// 125 frames, so these toasts last longer than 90 frames.
constexpr std::uint32_t kToastFrames = 90;
constexpr std::uint32_t kUnsubscribeUndoFrames = 180;  // about 3 s
// An opened channel lists at most this many uploads.
constexpr std::size_t kMaxOpenedVideos = 2000;

// A playlist's page passed over entries that cannot be played.
void say_skipped(AppState& s, std::size_t skipped) {
    // Returning here leaves the toast already shown untouched, since a set would replace it.
    if (skipped == 0) return;
    s.toast.set(std::to_string(skipped) + (skipped == 1 ? " private or deleted video" : " private or deleted videos") +
                    " skipped",
                kToastFrames);
}

// The selected card's channel: the one its answer linked, else looked up
// through one player request (and kept on the card). Nothing when it
// cannot be found or the user went back.
std::optional<std::string> selection_channel(ScreenContext& ctx) {
    // The caller must have checked that the selection is inside the list. The index is taken
    // before the wait and used again after it, so the list has to keep its order while ask_while
    // runs.
    AppState& s = ctx.state;
    const std::size_t at = s.selected;
    if (!s.videos[at].channel_id.empty()) return s.videos[at].channel_id;
    const std::string video_id = s.videos[at].id;
    auto id = ctx.ask_while("Connecting...", Meanwhile::Drop,
                            [&](CancelToken* cancel) { return ctx.services.videos.channel_of(video_id, cancel); });
    if (!id) return std::nullopt;
    VideoItem& v = s.videos[at];
    if (!*id) {
        log_line("[Native] No channel for " + v.id + ": " + id->error().message);
        s.toast.set("Could not find the channel", kToastFrames);
        return std::nullopt;
    }
    // Stored on the card, so the next action on it returns above without a request.
    v.channel_id = **id;
    return v.channel_id;
}

}  // namespace

// The caller fills in what identifies the new list (kind, ids, name, token); its `videos` and
// `selected` are overwritten here with the list being covered.
void open_list(ScreenContext& ctx, OpenedList opened, std::vector<VideoItem> videos) {
    AppState& s = ctx.state;
    std::vector<OpenedList> levels = std::move(s.opened);
    // At the limit the new level inherits what the top level had saved, and the list on screen is
    // dropped. With 16 levels open, a 17th list takes the 16th's place, and B then leads to the
    // list that was under the 16th.
    if (levels.size() >= kOpenedLevels) {
        opened.videos = std::move(levels.back().videos);
        opened.selected = levels.back().selected;
        levels.pop_back();
    } else {
        opened.videos = std::move(s.videos);
        opened.selected = s.selected;
    }
    // The covered list has to be moved out before this call replaces it. The stack is held in a
    // local meanwhile and put back afterwards, whatever the call does to s.opened.
    ctx.show_list(std::move(videos));
    levels.push_back(std::move(opened));
    s.opened = std::move(levels);
    s.toast.clear();
}

// Resolving the channel may itself need a request, so opening a card without a channel id can wait
// twice: once for the id, once for the uploads.
void open_channel(ScreenContext& ctx) {
    AppState& s = ctx.state;
    if (s.selected >= s.videos.size()) return;
    const auto channel = selection_channel(ctx);
    if (!channel) return;
    const VideoItem& card = s.videos[s.selected];
    open_channel_list(ctx, *channel, card.is_channel() ? card.title : card.author);
}

// `name` may be a string inside s.videos, as when open_channel passes a card's title, so it is
// read only before open_list replaces that list.
void open_channel_list(ScreenContext& ctx, const std::string& channel_id, const std::string& name) {
    AppState& s = ctx.state;
    auto page = ctx.ask_while("Loading " + name + "...", Meanwhile::Drop, [&](CancelToken* cancel) {
        return ctx.services.videos.channel_page(channel_id, name, "", cancel);
    });
    if (!page) return;
    if (!*page) {
        log_line("[Native] Channel " + channel_id + " not shown: " + page->error().message);
        s.toast.set("Could not load the channel", kToastFrames);
        return;
    }
    // A refusal arrives inside a successful page, so it is tested apart from the error and before
    // the first video is read.
    if (const auto& refusal = (*page)->refusal) {
        // The service's own words; the name it gives is the channel's.
        log_line("[Native] Channel " + channel_id + " (" + (refusal->name.empty() ? name : refusal->name) +
                 ") not shown: " + refusal->text);
        s.toast.set(refusal->text, kToastFrames);
        return;
    }
    // The list takes its name from the first upload's author, not from the name passed in. front()
    // needs a page with at least one video, and the copy is made before the videos are moved away.
    const std::string shown = (*page)->videos.front().author;
    open_list(ctx, OpenedList{OpenedList::Kind::Channel, channel_id, shown, (*page)->token.value_or(""), {}, 0},
              std::move((*page)->videos));
}

void open_playlist(ScreenContext& ctx) {
    AppState& s = ctx.state;
    if (s.selected >= s.videos.size() || !s.videos[s.selected].is_playlist()) return;
    // A copy, because its strings are passed on by reference while the list that holds the card
    // gets replaced.
    const VideoItem card = s.videos[s.selected];
    (void)open_youtube_playlist(ctx, card.id, card.title, card.channel_id);
}

bool open_youtube_playlist(ScreenContext& ctx, const std::string& id, const std::string& title,
                           const std::string& owner_id) {
    AppState& s = ctx.state;
    auto page = ctx.ask_while("Loading " + title + "...", Meanwhile::Drop,
                              [&](CancelToken* cancel) { return ctx.services.videos.playlist_page(id, "", cancel); });
    if (!page) return false;
    if (!*page) {
        log_line("[Native] Playlist " + id + " not shown: " + page->error().message);
        s.toast.set("Could not load the playlist", kToastFrames);
        return false;
    }
    // A missing token becomes "", which load_more_of_opened takes as the end of the list.
    OpenedList opened{OpenedList::Kind::Playlist, owner_id, title, (*page)->token.value_or(""), {}, 0};
    opened.playlist_id = id;
    open_list(ctx, std::move(opened), std::move((*page)->videos));
    // Comes after open_list, which would clear this toast.
    say_skipped(s, (*page)->skipped);
    return true;
}

void open_channel_playlists(ScreenContext& ctx) {
    AppState& s = ctx.state;
    if (s.opened.empty() || s.opened.back().kind != OpenedList::Kind::Channel) return;
    // Copied out because open_list moves the stack these strings live in.
    const std::string channel_id = s.opened.back().channel_id;
    const std::string name = s.opened.back().name;
    auto cards = ctx.ask_while("Loading the playlists of " + name + "...", Meanwhile::Drop, [&](CancelToken* cancel) {
        return ctx.services.videos.channel_playlists(channel_id, name, cancel);
    });
    if (!cards) return;
    if (!*cards) {
        log_line("[Native] No playlists of " + channel_id + ": " + cards->error().message);
        s.toast.set("No playlists on this channel", kToastFrames);
        return;
    }
    open_list(ctx, OpenedList{OpenedList::Kind::Playlists, channel_id, name, "", {}, 0}, std::move(**cards));
}

void open_related(ScreenContext& ctx) {
    AppState& s = ctx.state;
    if (s.selected >= s.videos.size()) return;
    const VideoItem v = s.videos[s.selected];
    auto related = ctx.ask_while("Loading related videos...", Meanwhile::Drop,
                                 [&](CancelToken* cancel) { return ctx.services.videos.related_videos(v.id, cancel); });
    if (!related) return;
    if (!*related) {
        log_line("[Native] No related videos for " + v.id + ": " + related->error().message);
        s.toast.set("No related videos", kToastFrames);
        return;
    }
    open_list(ctx, OpenedList{OpenedList::Kind::Related, "", v.title, "", {}, 0}, std::move(**related));
}

// The order of the tests matters: full and failed results are answered first, so `added` is read
// only for a change that was saved. undo_unsubscribe passes a default result and relies on it
// reaching the unsubscribed text.
std::string subscription_toast(const SubscribeResult& result, const std::string& name, Language language) {
    if (result.full) return "Subscriptions are full (1,000 channels)";
    if (!result.saved) return save_failure_text(result.saved);
    return result.added ? texts::subscribed(language, name) : texts::unsubscribed(language, name);
}

void toggle_subscription_of_selection(ScreenContext& ctx) {
    AppState& s = ctx.state;
    if (s.selected >= s.videos.size()) return;
    const auto channel = selection_channel(ctx);
    if (!channel) return;
    const VideoItem& card = s.videos[s.selected];
    // A channel's own card is named by its title (its author is its handle).
    const std::string name = card.is_channel() ? card.title : card.author;
    (void)change_subscription(ctx, Channel{*channel, name});
}

// Toggles the stored record first and touches the lists only if that was saved. Each call drops
// the earlier undo offer, even when the change fails, so at most the latest unsubscribe can be
// undone.
SubscribeResult change_subscription(ScreenContext& ctx, const Channel& channel) {
    AppState& s = ctx.state;
    const SubscribeResult result = ctx.services.records.toggle_subscription(channel);
    s.unsubscribe_undo.reset();
    const bool removed = result.saved && !result.full && !result.added;
    s.toast.set(subscription_toast(result, channel.name, s.settings.language),
                removed ? kUnsubscribeUndoFrames : kToastFrames);
    // The row starts out empty; undo_unsubscribe puts a row back only if one has been filled in
    // since.
    if (removed) s.unsubscribe_undo = AppState::Unsubscribed{channel, std::nullopt};
    if (!result.saved || result.full) return result;
    if (result.added) {
        // Its feed is asked at once and merged into the tab.
        ctx.services.videos.subscribed_to(channel, result.channels);
        return result;
    }
    // Its videos leave the tab and the kept list at once.
    ctx.services.videos.unsubscribed_from(channel.id);
    // Only the Subscriptions tab's own list is edited here; other tabs and search results keep the
    // channel's videos.
    if (s.category != kSubscriptionsCategory || !s.search_query.empty()) return result;
    // The tab's list is shown, or waits below the lists opened from it.
    const bool shown = s.opened.empty();
    // open_list saves a covered list in the level opened over it, so the tab's list sits in the
    // front level, however many are stacked above.
    std::vector<VideoItem>& list = shown ? s.videos : s.opened.front().videos;
    std::size_t& selected = shown ? s.selected : s.opened.front().selected;
    // The selection follows its card by id, since erasing shifts the places. With A, B, C and C
    // selected at 2, removing B puts C at 1 and the selection moves there. If the selected card
    // itself goes, the index stays, limited to the last card, or 0 in an empty list.
    const std::string at = selected < list.size() ? list[selected].id : "";
    std::erase_if(list, [&](const VideoItem& v) { return v.channel_id == channel.id; });
    const auto same = std::find_if(list.begin(), list.end(), [&](const VideoItem& v) { return v.id == at; });
    selected = same != list.end() ? static_cast<std::size_t>(same - list.begin())
                                  : std::min(selected, list.empty() ? 0 : list.size() - 1);
    return result;
}

bool undo_unsubscribe(ScreenContext& ctx) {
    AppState& s = ctx.state;
    // The offer holds only while its exact toast is on screen, so the text is built again and
    // compared. Another message, or the same one in another language, ends it.
    if (!s.unsubscribe_undo || !s.toast.visible() ||
        s.toast.text != subscription_toast({}, s.unsubscribe_undo->channel.name, s.settings.language)) {
        return false;
    }
    // Moved out before the call, because change_subscription resets unsubscribe_undo while still
    // using the channel passed by reference.
    const AppState::Unsubscribed undo = std::move(*s.unsubscribe_undo);
    s.unsubscribe_undo.reset();
    const SubscribeResult result = change_subscription(ctx, undo.channel);
    // True even when subscribing failed: the key was used, and change_subscription has already put
    // the outcome in a toast.
    if (!result.added || !undo.row) return true;
    if (s.screen == ScreenMode::Subscriptions) {
        // The saved place is limited to the rows there now: a row from place 5 goes in at 3, the
        // end, when three are left.
        const std::size_t at = std::min(undo.row->first, s.manage_rows.size());
        s.manage_rows.insert(s.manage_rows.begin() + static_cast<std::ptrdiff_t>(at), undo.row->second);
        s.manage_cursor = at;
    }
    return true;
}

bool close_opened_list(ScreenContext& ctx) {
    AppState& s = ctx.state;
    if (s.opened.empty()) return false;
    OpenedList back = std::move(s.opened.back());
    s.opened.pop_back();
    s.videos = std::move(back.videos);
    // The saved index is limited to the list as it is now, and is 0 when that is empty.
    s.selected = std::min(back.selected, s.videos.empty() ? 0 : s.videos.size() - 1);
    s.toast.clear();  // it was the closed list's
    ctx.request_page_thumbnails();
    return true;
}

// True means an opened list dealt with the request, even if nothing was added; false leaves it to
// the caller.
bool load_more_of_opened(ScreenContext& ctx) {
    AppState& s = ctx.state;
    if (s.opened.empty()) return false;
    OpenedList& o = s.opened.back();
    const bool paged = o.kind == OpenedList::Kind::Channel || o.kind == OpenedList::Kind::Playlist;
    // The limit is tested before asking, so the last page may carry the list past 2000.
    if (!paged || o.token.empty() || s.videos.size() >= kMaxOpenedVideos) return true;
    const bool playlist = o.kind == OpenedList::Kind::Playlist;
    auto page = ctx.ask_while(kLoadingMoreText, Meanwhile::Keep, [&](CancelToken* cancel) {
        return playlist ? ctx.services.videos.playlist_page(o.playlist_id, o.token, cancel)
                        : ctx.services.videos.channel_page(o.channel_id, o.name, o.token, cancel);
    });
    if (!page) return true;  // the token stays: the next page is asked again
    if (!*page) {
        log_line("[Native] No more " +
                 std::string(playlist ? "videos of playlist " + o.playlist_id : "uploads of " + o.channel_id) + ": " +
                 page->error().message);
        // After an error the list counts as finished and is not asked for again, unlike after a
        // cancel, which keeps the token.
        o.token.clear();
        return true;
    }
    o.token = (*page)->token.value_or("");
    if (playlist) say_skipped(s, (*page)->skipped);
    for (auto& v : (*page)->videos) {
        // Compared with the whole list, including cards just added from this page, so a video
        // repeated within a page or across pages is listed once.
        const bool listed =
            std::any_of(s.videos.begin(), s.videos.end(), [&](const VideoItem& w) { return w.id == v.id; });
        if (!listed) s.videos.push_back(std::move(v));
    }
    return true;
}

}  // namespace mirabel
