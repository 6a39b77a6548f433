/*
 * Builds the browse requests for playlists and reads the JSON answers into playlist cards or pages
 * of videos. A fetch checks the id, builds a body, posts it and hands the answer to a reader,
 * which walks the tree recursively instead of following one fixed path, so entries are found at
 * whatever depth they sit. Lockups and the older renderers are both understood and end in the same
 * PlaylistCard or VideoItem. A set of ids, new for each reader call, goes down the walk and drops
 * repeats within one answer, not across pages.
 */
#include "youtube/playlist.hpp"

#include <unordered_set>

#include "base/log.hpp"
#include "base/text.hpp"
#include "youtube/categories.hpp"
#include "youtube/channel.hpp"
#include "youtube/search.hpp"
#include "youtube/service_profile.hpp"

namespace mirabel {

namespace {

// Takes a member_path lookup as it comes: a null pointer or a value that is not a string gives "".
// The type is tested first because get<std::string>() throws for another type.
std::string playlist_text(const Json* value) {
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// "simpleText", else the runs joined.
std::string playlist_field_text(const Json& entry, const char* name) {
    const Json* field = member_path(entry, {name});
    if (!field) return {};
    // A "simpleText" string is taken even when empty; the runs are then not looked at.
    if (const Json* simple = member_path(*field, {"simpleText"}); simple && simple->is_string()) {
        return simple->get<std::string>();
    }
    std::string joined;
    if (const Json* runs = member_path(*field, {"runs"}); runs && runs->is_array()) {
        // A run without text adds nothing; runs "A", " & " and "B" give "A & B".
        for (const auto& run : *runs) joined += playlist_text(member_path(run, {"text"}));
    }
    return joined;
}

// The first answer `pick` gives for `value` or anything under it, in walk
// order (array elements in order, object members in ascending byte order):
// an object `pick` answers for (even with "") is not looked into, and an
// empty answer lets the walk go on with the next value.
template <class Pick>
std::string first_under(const Json& value, const Pick& pick) {
    if (value.is_array()) {
        for (const auto& element : value) {
            if (auto found = first_under(element, pick); !found.empty()) return found;
        }
        return {};
    }
    if (!value.is_object()) return {};
    // No answer and an empty answer differ here: nullopt sends the walk into this object's
    // members, while "" closes the object and lets the caller try the next sibling.
    if (std::optional<std::string> answer = pick(value)) return *answer;
    for (const auto& [name, member] : value.items()) {
        if (auto found = first_under(member, pick); !found.empty()) return found;
    }
    return {};
}

// The channel a byline's first run or a metadata part's tap leads to.
std::string linked_channel(const Json& value) {
    return first_under(value, [](const Json& object) -> std::optional<std::string> {
        const Json* id = member_path(object, {"browseEndpoint", "browseId"});
        if (!id || !id->is_string()) return std::nullopt;
        // A link to something other than a channel answers "", so this object is passed over but
        // later siblings are still tried.
        return is_channel_id(id->get<std::string>()) ? id->get<std::string>() : std::string();
    });
}

// The video id in a thumbnail address (".../vi/ID/..."), or "".
std::string thumbnail_video(const std::string& url) {
    const auto at = url.find("/vi/");
    if (at == std::string::npos) return {};
    const auto end = url.find('/', at + 4);
    const std::string id = url.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4);
    return id.size() == 11 &&
                   id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
                       std::string::npos
               ? id
               : std::string();
}

// The first image source under `value`.
std::string first_image(const Json& value) {
    return first_under(value, [](const Json& object) -> std::optional<std::string> {
        const Json* url = member_path(object, {"url"});
        if (!url || !url->is_string()) return std::nullopt;
        return url->get<std::string>();
    });
}

// The first badge text under `value` that counts videos ("102 videos").
std::string video_count(const Json& value) {
    return first_under(value, [](const Json& object) -> std::optional<std::string> {
        const Json* text = member_path(object, {"thumbnailBadgeViewModel", "text"});
        // A badge that does not say "video" answers nullopt rather than "", so the object's own
        // members are still searched. The match is case-sensitive.
        if (!text || !text->is_string() || text->get_ref<const std::string&>().find("video") == std::string::npos) {
            return std::nullopt;
        }
        return text->get<std::string>();
    });
}

// Gives nothing for another content type or an id that is_playlist_id refuses; other gaps leave
// their field empty and keep the card.
std::optional<PlaylistCard> lockup_playlist(const Json& lockup, const std::string& host) {
    if (playlist_text(member_path(lockup, {"contentType"})) != "LOCKUP_CONTENT_TYPE_PLAYLIST") return std::nullopt;
    PlaylistCard card;
    card.id = playlist_text(member_path(lockup, {"contentId"}));
    if (!is_playlist_id(card.id)) return std::nullopt;
    const Json* meta = member_path(lockup, {"metadata", "lockupMetadataViewModel"});
    card.title = clean_title(meta ? playlist_text(member_path(*meta, {"title", "content"})) : "");
    // The owner is the metadata part that links a channel (a channel's own
    // tab has none: "View full playlist").
    if (const Json* rows =
            meta ? member_path(*meta, {"metadata", "contentMetadataViewModel", "metadataRows"}) : nullptr;
        rows && rows->is_array()) {
        for (const auto& row : *rows) {
            const Json* parts = member_path(row, {"metadataParts"});
            if (!parts || !parts->is_array()) continue;
            for (const auto& part : *parts) {
                const std::string channel = linked_channel(part);
                if (channel.empty()) continue;
                card.owner = playlist_text(member_path(part, {"text", "content"}));
                card.owner_id = channel;
                break;
            }
            // The break above leaves just the parts loop; a set owner_id ends the rows loop too,
            // so the first part that links a channel wins.
            if (!card.owner_id.empty()) break;
        }
    }
    card.count = video_count(lockup);
    if (const Json* image = member_path(lockup, {"contentImage"})) {
        // The answer's address serves to find the video id, and the card's address is made from
        // that id and `host`. One image address is tried: when it has no "/vi/ID" part,
        // thumbnail_url stays empty.
        if (auto video = thumbnail_video(first_image(*image)); !video.empty()) {
            card.thumbnail_url = thumbnail_url_for(video, host);
        }
    }
    return card;
}

std::optional<PlaylistCard> renderer_playlist(const Json& renderer, const std::string& host) {
    PlaylistCard card;
    card.id = playlist_text(member_path(renderer, {"playlistId"}));
    if (!is_playlist_id(card.id)) return std::nullopt;
    card.title = clean_title(playlist_field_text(renderer, "title"));
    card.owner = playlist_field_text(renderer, "shortBylineText");
    // Name and channel come from the same byline; a byline without a channel link leaves owner_id
    // empty and keeps the name.
    if (const Json* byline = member_path(renderer, {"shortBylineText"})) card.owner_id = linked_channel(*byline);
    const std::string count = playlist_text(member_path(renderer, {"videoCount"}));
    // "videoCount" is used when it is a string: "102" gives "102 videos". Otherwise the wording of
    // "videoCountText" is taken.
    card.count = count.empty() ? playlist_field_text(renderer, "videoCountText") : count + " videos";
    if (const Json* thumbs = member_path(renderer, {"thumbnails"})) {
        if (auto video = thumbnail_video(first_image(*thumbs)); !video.empty()) {
            card.thumbnail_url = thumbnail_url_for(video, host);
        }
    }
    return card;
}

// Collects cards depth first into `out`. An object that gave a card is not searched further, even
// when its id is a repeat; a lockup or renderer that gave none (a video's, a refused id) is walked
// into, so a playlist nested deeper is still found.
void walk_playlists(const Json& value, std::vector<PlaylistCard>& out, std::unordered_set<std::string>& seen,
                    const std::string& host) {
    if (value.is_array()) {
        for (const auto& element : value) walk_playlists(element, out, seen, host);
        return;
    }
    if (!value.is_object()) return;
    std::optional<PlaylistCard> card;
    if (const Json* lockup = member_path(value, {"lockupViewModel"})) card = lockup_playlist(*lockup, host);
    if (const Json* renderer = member_path(value, {"playlistRenderer"})) card = renderer_playlist(*renderer, host);
    if (card) {
        // The set copies the id before the card is moved away. For an id already there `second` is
        // false, which keeps the first card and its place.
        if (seen.insert(card->id).second) out.push_back(std::move(*card));
        return;
    }
    for (const auto& [name, member] : value.items()) walk_playlists(member, out, seen, host);
}

// "206" seconds as a card's length: "3:26", "1:02:03".
std::string length_text(const std::string& seconds) {
    // At most nine digits, so the largest value, 999999999, fits even a 32-bit unsigned long and
    // stoul cannot throw. Empty text, a sign or a letter gives "".
    if (seconds.empty() || seconds.size() > 9 || seconds.find_first_not_of("0123456789") != std::string::npos) {
        return {};
    }
    const unsigned long s = std::stoul(seconds);
    const auto two = [](unsigned long n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    // 3723 gives 3723 / 3600 = 1, 62 % 60 = 2 and 3723 % 60 = 3, so "1:02:03"; 206 gives 3 and 26,
    // so "3:26". The leading number is not padded.
    return s >= 3600 ? std::to_string(s / 3600) + ":" + two(s / 60 % 60) + ":" + two(s % 60)
                     : std::to_string(s / 60) + ":" + two(s % 60);
}

// An entry's views: the first part of its "videoInfo" ("1.8bn views",
// " • ", "9 years ago"); without them it says where it is.
std::string playlist_view_count(const Json& entry) {
    const Json* runs = member_path(entry, {"videoInfo", "runs"});
    // The emptiness test must come before front(), which needs an element. Without usable runs, a
    // "simpleText" is still tried.
    std::string views = runs && runs->is_array() && !runs->empty() ? playlist_text(member_path(runs->front(), {"text"}))
                                                                   : playlist_field_text(entry, "videoInfo");
    views = std::string(trim_space(views));
    return views.empty() ? "Playlist" : views;
}

// Private and deleted entries are not playable; their titles say so.
bool unplayable_title(const std::string& title) { return title == "[Private video]" || title == "[Deleted video]"; }

// A page's entry in the shape the service has used since mid-2026: a video
// lockup (its owner, length and avatar as a search's lockups have them).
void add_lockup_video(const Json& lockup, PlaylistPage& page, std::unordered_set<std::string>& seen,
                      const std::string& host) {
    // Lockups of other kinds are left out without counting as skipped.
    if (playlist_text(member_path(lockup, {"contentType"})) != "LOCKUP_CONTENT_TYPE_VIDEO") return;
    const std::string title =
        playlist_text(member_path(lockup, {"metadata", "lockupMetadataViewModel", "title", "content"}));
    std::optional<VideoItem> v = lockup_video(lockup, host);
    if (!v || v->id.size() != 11 || unplayable_title(title)) {
        ++page.skipped;
        return;
    }
    // A repeat is dropped silently: `skipped` counts unplayable entries, not duplicates.
    if (!seen.insert(v->id).second) return;
    // Its views and age are its second row; without them it says where it is.
    if (v->views == "Popular") v->views = "Playlist";
    page.videos.push_back(std::move(*v));
}

// Unlike walk_playlists, this is done with an object once it holds a lockup or a
// playlistVideoRenderer, whatever came of it, so nothing inside a skipped entry is taken for
// another entry.
void walk_playlist_videos(const Json& value, PlaylistPage& page, std::unordered_set<std::string>& seen,
                          const std::string& host) {
    if (value.is_array()) {
        for (const auto& element : value) walk_playlist_videos(element, page, seen, host);
        return;
    }
    if (!value.is_object()) return;
    if (const Json* lockup = member_path(value, {"lockupViewModel"}); lockup && lockup->is_object()) {
        add_lockup_video(*lockup, page, seen, host);
        return;
    }
    if (const Json* entry = member_path(value, {"playlistVideoRenderer"})) {
        const std::string id = playlist_text(member_path(*entry, {"videoId"}));
        // An explicit false marks the entry unplayable; a missing or non-boolean value does not.
        const Json* playable = member_path(*entry, {"isPlayable"});
        const std::string title = playlist_field_text(*entry, "title");
        // Private and deleted entries have no length, no owner and are not
        // playable.
        if (id.size() != 11 || (playable && playable->is_boolean() && !playable->get<bool>()) ||
            unplayable_title(title)) {
            ++page.skipped;
            return;
        }
        // The set is shared with the lockup branch, so a video present in both shapes is listed
        // once.
        if (!seen.insert(id).second) return;
        VideoItem v;
        v.id = id;
        v.title = clean_title(title);
        v.author = playlist_field_text(*entry, "shortBylineText");
        if (const Json* byline = member_path(*entry, {"shortBylineText"})) v.channel_id = linked_channel(*byline);
        v.duration = playlist_field_text(*entry, "lengthText");
        // The service's own wording is preferred; "lengthSeconds" is turned into text when there
        // is none.
        if (v.duration.empty()) v.duration = length_text(playlist_text(member_path(*entry, {"lengthSeconds"})));
        v.views = playlist_view_count(*entry);
        v.thumbnail_url = thumbnail_url_for(id, host);
        page.videos.push_back(std::move(v));
        return;
    }
    for (const auto& [name, member] : value.items()) walk_playlist_videos(member, page, seen, host);
}

}  // namespace

// The limits 12 and 66 are the two-letter prefix plus 10 to 64 letters. Both card readers and
// fetch_playlist_page depend on this check, so a prefix added here also lets new kinds of cards
// through.
bool is_playlist_id(std::string_view id) {
    if (id.size() < 12 || id.size() > 66) return false;
    const std::string_view prefix = id.substr(0, 2);
    if (prefix != "PL" && prefix != "OL" && prefix != "UU") return false;
    return id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
           std::string_view::npos;
}

namespace {

// The web client's context: playlists are browsed as channels are.
Json playlist_context(const std::string& region) {
    // The profile is held in a local so that both c_str() pointers stay valid through the call.
    const ProfileBrowser client = web_client();
    return client_context(client.name.c_str(), client.version.c_str(), region);
}

}  // namespace

std::string playlist_browse_body(const std::string& playlist_id, const std::string& region) {
    Json body = Json::object();
    // "PLabcdefghij" is browsed as "VLPLabcdefghij"; callers pass the id without the "VL".
    body["browseId"] = "VL" + playlist_id;
    body["context"] = playlist_context(region);
    return dump_json(body, -1);
}

std::string channel_playlists_body(const std::string& channel_id, const std::string& region) {
    Json body = Json::object();
    body["browseId"] = channel_id;
    body["context"] = playlist_context(region);
    // The browseId is the bare channel id here, so it is `params` that selects the Playlists tab.
    body["params"] = kChannelPlaylistsParams;
    return dump_json(body, -1);
}

// Looks at `value` itself and does not descend, so a caller can test entries one at a time during
// its own walk. With both members present, the renderer's reading replaces the lockup's.
std::optional<VideoItem> playlist_entry(const Json& value, const std::string& thumbnail_host) {
    if (!value.is_object()) return std::nullopt;
    std::optional<PlaylistCard> card;
    if (const Json* lockup = member_path(value, {"lockupViewModel"})) card = lockup_playlist(*lockup, thumbnail_host);
    if (const Json* renderer = member_path(value, {"playlistRenderer"})) {
        card = renderer_playlist(*renderer, thumbnail_host);
    }
    if (!card) return std::nullopt;
    return playlist_card_item(*card);
}

// The card borrows a video's fields: `duration` carries the count and `id` is a playlist's, so
// code handling items must look at `kind` before treating them as a video's.
VideoItem playlist_card_item(const PlaylistCard& card) {
    VideoItem v;
    v.id = card.id;
    v.title = card.title.empty() ? "Untitled playlist" : card.title;
    v.author = card.owner;
    v.views = "Playlist";
    v.duration = card.count;
    v.thumbnail_url = card.thumbnail_url;
    v.channel_id = card.owner_id;
    v.kind = VideoItem::Kind::Playlist;
    return v;
}

std::vector<PlaylistCard> read_playlist_cards(const Json& answer, const std::string& thumbnail_host) {
    std::vector<PlaylistCard> cards;
    std::unordered_set<std::string> seen;
    walk_playlists(answer, cards, seen, thumbnail_host);
    return cards;
}

PlaylistPage read_playlist_page(const Json& answer, const std::string& thumbnail_host) {
    PlaylistPage page;
    std::unordered_set<std::string> seen;
    walk_playlist_videos(answer, page, seen, thumbnail_host);
    // The token is sought in the whole answer, apart from the entries, so it may be set even when
    // `videos` is empty.
    page.token = find_continuation_token(answer);
    return page;
}

std::string playlist_title(const Json& answer) {
    // A header title that is a string is returned even when empty; the metadata is read when it is
    // missing or of another type.
    if (const Json* t = member_path(answer, {"header", "pageHeaderRenderer", "pageTitle"}); t && t->is_string()) {
        return t->get<std::string>();
    }
    return playlist_text(member_path(answer, {"metadata", "playlistMetadataRenderer", "title"}));
}

Result<PlaylistPage> fetch_playlist_page(const std::string& playlist_id, const std::string& token,
                                         const std::string& region, const YouTubeHosts& hosts, CommandRunner& runner) {
    // Checked before anything is logged or sent. With a token, the id serves just this check and
    // the log line, as the token alone names the page.
    if (!is_playlist_id(playlist_id)) return Error{"not a playlist"};
    log_line("[YouTube] Fetching " + std::string(token.empty() ? "playlist " : "more of playlist ") + playlist_id +
             "...");
    const std::string body =
        token.empty() ? playlist_browse_body(playlist_id, region) : browse_continuation_body(token, region);
    auto answer = innertube_web_post(kBrowsePath, body, hosts, runner);
    if (!answer) return answer.error();
    PlaylistPage page = read_playlist_page(*answer, hosts.thumbnails);
    // A successful page therefore holds at least one video; an answer whose entries were all
    // skipped is an error too.
    if (page.videos.empty()) return Error{"no videos"};
    return page;
}

Result<std::vector<PlaylistCard>> fetch_channel_playlists(const std::string& channel_id, const std::string& region,
                                                          const YouTubeHosts& hosts, CommandRunner& runner) {
    if (!is_channel_id(channel_id)) return Error{"not a channel"};
    log_line("[YouTube] Fetching the playlists of channel " + channel_id + "...");
    auto answer = innertube_web_post(kBrowsePath, channel_playlists_body(channel_id, region), hosts, runner);
    if (!answer) return answer.error();
    auto cards = read_playlist_cards(*answer, hosts.thumbnails);
    // A channel without playlists and an answer in an unknown shape both end here, as the reader
    // gives an empty list for either.
    if (cards.empty()) return Error{"no playlists"};
    return cards;
}

}  // namespace mirabel
