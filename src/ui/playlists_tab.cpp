/*
 * Builds the Playlists tab from the saved queue and playlists, opens its cards and edits the list
 * opened from them. A card's id carries the playlist's place in the saved list, and
 * selected_tab_card reads it back. The records may have changed since they were shown, so opening,
 * editing or deleting a playlist loads them again and compares them with the screen first; a
 * mismatch stops the action. An edit goes through take_edited_list, the change itself and
 * save_edited_list, and the shown list follows once the save has worked.
 */
#include "ui/playlists_tab.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "base/text.hpp"
#include "graphics/theme.hpp"
#include "ui/card_actions.hpp"
#include "youtube/categories.hpp"
#include "youtube/hosts.hpp"

namespace mirabel {

namespace {

constexpr std::uint32_t kTabToastFrames = 90;

std::string video_count(std::size_t n) { return std::to_string(n) + (n == 1 ? " video" : " videos"); }

// The thumbnail a list shows: its first video's.
std::string first_thumbnail(const std::vector<VideoItem>& videos, const std::string& host) {
    if (videos.empty()) return "";
    const VideoItem& v = videos.front();
    return v.thumbnail_url.empty() ? thumbnail_url_for(v.id, host) : v.thumbnail_url;
}

// Compares ids in order and nothing else, so a changed title or view count does not count as a
// different list. Lists of different lengths are unequal.
bool same_videos(const std::vector<VideoItem>& a, const std::vector<VideoItem>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const VideoItem& x, const VideoItem& y) { return x.id == y.id; });
}

// Brings a place into the list's range: 4 among three videos becomes 2. The empty list is handled
// apart because size() - 1 would wrap around.
void select(AppState& s, std::size_t at) { s.selected = s.videos.empty() ? 0 : std::min(at, s.videos.size() - 1); }

constexpr const char* kEmptyQueueText = "The queue is empty. Press START on a video and choose Play next.";
constexpr const char* kEmptyPlaylistText = "Nothing here yet. Press START on a video and choose Save to playlist.";

// The opened list's videos as the files hold them now, to change: the
// queue, or the opened playlist's (checked to be the one shown). Nothing
// when the file no longer holds what is shown: then the list is shown as it
// is now and the change is not made.
struct EditedList {
    std::vector<VideoItem> queue;
    PlaylistsLoad playlists;
    // Points into `queue` or `playlists` of this same object, so the object is filled and passed
    // by reference; a copy would still point into the first one.
    std::vector<VideoItem>* videos = nullptr;
};

bool take_edited_list(ScreenContext& ctx, EditedList& e) {
    AppState& s = ctx.state;
    if (shows_queue(s)) {
        e.queue = ctx.services.records.queue();
        e.videos = &e.queue;
    } else if (shows_saved_playlist(s)) {
        e.playlists = ctx.services.records.playlists();
        const OpenedList& o = s.opened.back();
        // The place alone is not enough: after a playlist before it is deleted, the same place
        // holds another one, which the name reveals.
        if (o.saved_place >= e.playlists.playlists.size() || e.playlists.playlists[o.saved_place].name != o.name) {
            s.toast.set("The playlist has changed", kTabToastFrames);
            return false;
        }
        e.videos = &e.playlists.playlists[o.saved_place].videos;
    } else {
        return false;
    }
    // The selection is an index into the shown list but is applied to the loaded one, so the two
    // must match. With A, B, C shown and B selected, a file now holding X, A, B, C would have A at
    // that index.
    if (!same_videos(*e.videos, s.videos)) {
        s.videos = *e.videos;
        select(s, s.selected);
        return false;
    }
    return true;
}

// Saves the changed list; shows it when saved, else says why.
bool save_edited_list(ScreenContext& ctx, EditedList& e) {
    AppState& s = ctx.state;
    // The edited videos lie inside the loaded playlists, so the whole set is written. The choice
    // relies on the same list still being open as when it was taken.
    const Status saved = shows_queue(s) ? ctx.services.records.save_queue(e.queue)
                                        : ctx.services.records.save_playlists(e.playlists.playlists);
    if (!saved) {
        s.toast.set(save_failure_text(saved), kTabToastFrames);
        return false;
    }
    s.videos = *e.videos;
    return true;
}

}  // namespace

// The queue's card comes first and the playlists follow in saved order, so the playlist at place 0
// is the tab's card 1. The author, views and duration fields serve as plain captions here.
std::vector<VideoItem> playlists_tab_cards(const std::vector<VideoItem>& queue,
                                           const std::vector<UserPlaylist>& playlists,
                                           const std::string& thumbnail_host) {
    std::vector<VideoItem> cards;
    VideoItem row;
    row.id = kQueueCardId;
    row.title = "Queue";
    row.author = "Plays next";
    row.views = "Queue";
    row.duration = video_count(queue.size());
    row.thumbnail_url = first_thumbnail(queue, thumbnail_host);
    row.kind = VideoItem::Kind::Playlist;
    cards.push_back(std::move(row));
    for (std::size_t i = 0; i < playlists.size(); ++i) {
        const UserPlaylist& p = playlists[i];
        VideoItem card;
        // The number is the place in the saved list, not on the tab. It goes stale when a playlist
        // is removed, so the tab has to be rebuilt after such a change.
        card.id = (p.is_link() ? kLinkCardPrefix : kSavedCardPrefix) + std::to_string(i);
        card.title = p.name;
        card.kind = VideoItem::Kind::Playlist;
        if (p.is_link()) {
            card.author = p.owner.empty() ? "YouTube" : p.owner;
            card.views = "Saved playlist";
            card.duration = "YouTube";
        } else {
            card.author = "You";
            card.views = "Playlist";
            card.duration = video_count(p.videos.size());
            card.thumbnail_url = first_thumbnail(p.videos, thumbnail_host);
        }
        cards.push_back(std::move(card));
    }
    return cards;
}

// Writes `place` for a saved playlist or a link and leaves it untouched for the queue or no card,
// so callers set it beforehand.
TabCard selected_tab_card(const AppState& state, std::size_t* place) {
    if (!shows_tab(state, kPlaylistsCategory) || state.selected >= state.videos.size()) return TabCard::None;
    const std::string& id = state.videos[state.selected].id;
    if (id == kQueueCardId) return TabCard::Queue;
    const bool link = id.starts_with(kLinkCardPrefix);
    if (!link && !id.starts_with(kSavedCardPrefix)) return TabCard::None;
    const std::string_view prefix = link ? kLinkCardPrefix : kSavedCardPrefix;
    // What follows the prefix is the place: the prefix and "3" give 3. Text that does not parse
    // counts as no card.
    const auto at = parse_unsigned(std::string_view(id).substr(prefix.size()), kMaxPlaylists);
    if (!at) return TabCard::None;
    if (place) *place = static_cast<std::size_t>(*at);
    if (link) return TabCard::Link;
    // The saved playlist at place 0 is Watch later, which delete_selected_playlist refuses because
    // it accepts Own and Link alone.
    return *at == 0 ? TabCard::WatchLater : TabCard::Own;
}

bool shows_queue(const AppState& state) {
    return !state.opened.empty() && state.opened.back().kind == OpenedList::Kind::Queue;
}

bool shows_saved_playlist(const AppState& state) {
    return !state.opened.empty() && state.opened.back().kind == OpenedList::Kind::Saved;
}

void show_playlists_tab(ScreenContext& ctx, bool keep) {
    AppState& s = ctx.state;
    // Read before show_list replaces the cards, then brought into range, since the new tab may
    // hold fewer of them.
    const std::size_t at = s.selected;
    const PlaylistsLoad load = ctx.services.records.playlists();
    ctx.show_list(playlists_tab_cards(ctx.services.records.queue(), load.playlists, YouTubeHosts{}.thumbnails));
    if (keep) {
        select(s, at);
        ctx.request_page_thumbnails();
    }
}

void open_queue_list(ScreenContext& ctx) {
    open_list(ctx, OpenedList{OpenedList::Kind::Queue, "", "Queue", "", {}, 0}, ctx.services.records.queue());
    ctx.state.empty_text = kEmptyQueueText;
}

bool open_tab_card(ScreenContext& ctx) {
    AppState& s = ctx.state;
    std::size_t place = 0;
    const TabCard card = selected_tab_card(s, &place);
    if (card == TabCard::None) return false;
    if (card == TabCard::Queue) {
        open_queue_list(ctx);
        return true;
    }
    const PlaylistsLoad load = ctx.services.records.playlists();
    // The card's title was set from the playlist's name, so a difference means that another
    // playlist now has this place or that it was renamed.
    if (place >= load.playlists.size() || load.playlists[place].name != s.videos[s.selected].title) {
        // Changed since the tab was shown: shown as it is now.
        show_playlists_tab(ctx, true);
        return false;
    }
    const UserPlaylist& p = load.playlists[place];
    if (p.is_link()) return open_youtube_playlist(ctx, p.playlist_id, p.name, "");
    OpenedList opened{OpenedList::Kind::Saved, "", p.name, "", {}, 0};
    // Kept with the name so that take_edited_list can later find this playlist again and check
    // that it is the same one.
    opened.saved_place = place;
    open_list(ctx, std::move(opened), p.videos);
    s.empty_text = kEmptyPlaylistText;
    return true;
}

void refresh_queue_list(ScreenContext& ctx) {
    AppState& s = ctx.state;
    if (!shows_queue(s)) return;
    // Taken over without comparing, as nothing is edited here; the selection keeps its index, not
    // its video.
    s.videos = ctx.services.records.queue();
    select(s, s.selected);
    ctx.request_page_thumbnails();
}

void move_selected_video(ScreenContext& ctx, bool up) {
    AppState& s = ctx.state;
    EditedList e;
    if (!take_edited_list(ctx, e) || !move_one_place(*e.videos, s.selected, up)) return;
    // The selection follows the moved video, from 3 to 2 on the way up, and stays put when the
    // save fails.
    if (save_edited_list(ctx, e)) select(s, up ? s.selected - 1 : s.selected + 1);
}

void remove_selected_video(ScreenContext& ctx) {
    AppState& s = ctx.state;
    EditedList e;
    if (!take_edited_list(ctx, e) || s.selected >= e.videos->size()) return;
    // Copied before the erase, after which this index names the next video or none.
    const std::string title = (*e.videos)[s.selected].title;
    e.videos->erase(e.videos->begin() + static_cast<std::ptrdiff_t>(s.selected));
    if (!save_edited_list(ctx, e)) return;
    // The index stays, so the next video becomes selected; after removing the last of four, it
    // drops from 3 to 2.
    select(s, s.selected);
    ctx.request_page_thumbnails();
    s.toast.set(shows_queue(s) ? "Removed from the queue" : "Removed from " + s.opened.back().name, kTabToastFrames);
    log_line("[Main] Removed '" + title + "' from " + (shows_queue(s) ? "the queue" : s.opened.back().name));
}

void clear_queue(ScreenContext& ctx) {
    AppState& s = ctx.state;
    if (const Status saved = ctx.services.records.save_queue({}); !saved) {
        s.toast.set(save_failure_text(saved), kTabToastFrames);
        return;
    }
    log_line("[Main] Queue cleared");
    // An open queue is emptied in place, while the tab is rebuilt so that its queue card says "0
    // videos". Any other list on screen is left as it is.
    if (shows_queue(s)) {
        s.videos.clear();
        select(s, 0);
    } else if (shows_tab(s, kPlaylistsCategory)) {
        show_playlists_tab(ctx, true);
    }
    s.toast.set("Queue cleared", kTabToastFrames);
}

void delete_selected_playlist(ScreenContext& ctx) {
    AppState& s = ctx.state;
    std::size_t place = 0;
    const TabCard card = selected_tab_card(s, &place);
    if (card != TabCard::Own && card != TabCard::Link) return;
    PlaylistsLoad load = ctx.services.records.playlists();
    if (place >= load.playlists.size() || load.playlists[place].name != s.videos[s.selected].title) {
        show_playlists_tab(ctx, true);
        return;
    }
    // Copied because the place belongs to the following playlist once this one is deleted.
    const std::string name = load.playlists[place].name;
    if (delete_playlist(load.playlists, place) != PlaylistChange::Done) return;
    if (const Status saved = ctx.services.records.save_playlists(load.playlists); !saved) {
        s.toast.set(save_failure_text(saved), kTabToastFrames);
        return;
    }
    log_line("[Main] Deleted the playlist '" + name + "'");
    // Later playlists have moved up one place, so the cards are rebuilt to carry the new places in
    // their ids.
    show_playlists_tab(ctx, true);
    s.toast.set("Deleted " + name, kTabToastFrames);
}

}  // namespace mirabel
