/*
 * Builds the JSON of an InnerTube search, sends it through curl and turns the answer into cards.
 * search_online drives one search: search_body, innertube_request, then collect_videos for the
 * cards and find_continuation_token for the next page, two separate walks over the same parsed
 * answer. The token is kept in the shared continuations map under the exact query text, where
 * fetch_more_videos looks it up. fetch_videos turns to the fallback list when a search gives no
 * cards. Answers are read leniently: a missing or mistyped member yields a default text or skips
 * the entry.
 */
#include "youtube/search.hpp"

#include <algorithm>
#include <unordered_set>

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "youtube/card_marks.hpp"
#include "youtube/categories.hpp"
#include "youtube/curl.hpp"
#include "youtube/playlist.hpp"
#include "youtube/service_profile.hpp"

namespace mirabel {

namespace {

Json context_for(const std::string& region) {
    const ProfileBrowser client = search_client();
    return client_context(client.name.c_str(), client.version.c_str(), region);
}

std::string dump_compact(const Json& j) { return dump_json(j, -1); }

// The result points into `object`, so it is usable only while that JSON lives unchanged. Null
// covers a non-object, an absent member and a member that is not a string.
const std::string* string_member(const Json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// Only the first run is read; views_text joins the runs itself because a count can be split over
// several.
const std::string* runs_text(const Json& field) {
    if (!field.is_object()) return nullptr;
    const auto runs = field.find("runs");
    if (runs == field.end() || !runs->is_array() || runs->empty()) return nullptr;
    return string_member(runs->front(), "text");
}

const std::string* simple_text(const Json& field) { return string_member(field, "simpleText"); }

enum class TextOrder { RunsFirst, SimpleFirst };

// Fields come in two forms, and `order` says which one wins when both are present. The fallback is
// for a missing or unreadable field; a text that is present but empty is returned as it is.
std::string text_field(const Json& entry, const char* name, TextOrder order, const char* fallback) {
    const auto it = entry.find(name);
    if (it == entry.end()) return fallback;
    const std::string* first = order == TextOrder::RunsFirst ? runs_text(*it) : simple_text(*it);
    if (first) return *first;
    const std::string* second = order == TextOrder::RunsFirst ? simple_text(*it) : runs_text(*it);
    return second ? *second : fallback;
}

// The member names under which one kind of renderer keeps its texts, so that walk_videos can build
// a card from any of the three kinds with the same code.
struct EntryShape {
    const char* title;
    const char* author;
    const char* views;
};
constexpr EntryShape kMobileShape{"headline", "shortBylineText", "shortViewCountText"};
constexpr EntryShape kDesktopShape{"title", "ownerText", "viewCountText"};
// The older grid of a channel's shelves and of some search shelves.
constexpr EntryShape kGridShape{"title", "shortBylineText", "viewCountText"};

// Tested on whole code points, not bytes. The bounds are inclusive: U+2190 to U+21FF are dropped,
// while U+2200 is kept.
bool in_ranges(char32_t c) {
    return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0x2190 && c <= 0x21FF) ||
           (c >= 0x25A0 && c <= 0x27BF) || (c >= 0x2300 && c <= 0x23FF) || (c >= 0x2B00 && c <= 0x2BFF) ||
           (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x200B && c <= 0x200F) || c == 0xFEFF;
}

// The channel of a video entry: its byline run's browse endpoint (absent
// when the byline names several uploaders).
std::string entry_channel(const Json& entry, const EntryShape& shape) {
    // The shape's own author field is tried first, then the two bylines. A field without runs, or
    // whose first run links no valid channel id, passes the turn to the next.
    for (const char* field : {shape.author, "longBylineText", "shortBylineText"}) {
        const Json* runs = member_path(entry, {field, "runs"});
        if (!runs || !runs->is_array() || runs->empty()) continue;
        const Json* id = member_path(runs->front(), {"navigationEndpoint", "browseEndpoint", "browseId"});
        if (id && id->is_string() && is_channel_id(id->get<std::string>())) return id->get<std::string>();
    }
    return {};
}

// The view count: its simple text, else every run of it ("46" " watching"
// of a live stream), else "Popular".
std::string views_text(const Json& entry, const char* name) {
    const auto it = entry.find(name);
    if (it == entry.end()) return "Popular";
    // The simple form is complete in itself, so the runs are joined only when it is absent.
    if (const std::string* simple = simple_text(*it)) return *simple;
    const Json* runs = member_path(*it, {"runs"});
    std::string joined;
    if (runs && runs->is_array()) {
        for (const auto& run : *runs) {
            if (const std::string* t = string_member(run, "text")) joined += *t;
        }
    }
    return joined.empty() ? "Popular" : joined;
}

// A renderer's length: its lengthText, else (the grid's entries) the time
// overlay on its thumbnail.
std::string entry_duration(const Json& entry) {
    std::string length = text_field(entry, "lengthText", TextOrder::SimpleFirst, "");
    if (!length.empty()) return length;
    const Json* overlays = member_path(entry, {"thumbnailOverlays"});
    if (!overlays || !overlays->is_array()) return {};
    for (const auto& overlay : *overlays) {
        const Json* status = member_path(overlay, {"thumbnailOverlayTimeStatusRenderer"});
        if (!status) continue;
        length = text_field(*status, "text", TextOrder::SimpleFirst, "");
        // Overlays also carry words in place of a time. A text with a character other than digits
        // and colons is passed over and the next overlay is tried.
        if (length.find_first_not_of("0123456789:") == std::string::npos) return length;
    }
    return {};
}

// The text of the first thumbnailBadgeViewModel under `value` that reads as
// a duration ("1:07:34"), or "".
std::string badge_duration(const Json& value) {
    // A depth-first search: the badge can sit at different depths, so no fixed path is used. The
    // first match ends the whole recursion through the non-empty return.
    if (value.is_array()) {
        for (const auto& element : value) {
            if (auto d = badge_duration(element); !d.empty()) return d;
        }
        return {};
    }
    if (!value.is_object()) return {};
    if (const Json* text = member_path(value, {"thumbnailBadgeViewModel", "text"}); text && text->is_string()) {
        const std::string& t = text->get_ref<const std::string&>();
        // The colon is required so that a bare number on a badge is not taken for a length:
        // "12:05" passes, "1080" does not.
        const bool clock =
            !t.empty() && t.find_first_not_of("0123456789:") == std::string::npos && t.find(':') != std::string::npos;
        if (clock) return t;
    }
    // Reached also when this object's badge holds some other text, so a duration deeper down or in
    // a later sibling is still found.
    for (const auto& [name, member] : value.items()) {
        if (auto d = badge_duration(member); !d.empty()) return d;
    }
    return {};
}

}  // namespace

// The metadata rows are the channel name, then views and age; a channel's
// own page has only the second row.
std::optional<VideoItem> lockup_video(const Json& lockup, const std::string& host) {
    const std::string* id = string_member(lockup, "contentId");
    const std::string* type = string_member(lockup, "contentType");
    // Playlists and other lockups share this renderer, so the type decides before anything else is
    // read.
    if (!id || !type || *type != "LOCKUP_CONTENT_TYPE_VIDEO") return std::nullopt;
    const Json* meta = member_path(lockup, {"metadata", "lockupMetadataViewModel"});
    if (!meta) return std::nullopt;
    const Json* title = member_path(*meta, {"title", "content"});
    std::vector<std::string> rows;
    if (const Json* r = member_path(*meta, {"metadata", "contentMetadataViewModel", "metadataRows"});
        r && r->is_array()) {
        for (const auto& row : *r) {
            // A row of badges alone ("Fundraiser") is no text row.
            const Json* parts = member_path(row, {"metadataParts"});
            if (!parts) continue;
            const Json* first = parts->is_array() && !parts->empty() ? &parts->front() : nullptr;
            const Json* text = first ? member_path(*first, {"text", "content"}) : nullptr;
            // A row whose first part has no readable text is still added, as an empty string. The
            // rows are told apart by position, and dropping it would shift the views into the
            // channel name's place.
            rows.push_back(text && text->is_string() ? text->get<std::string>() : std::string());
        }
    }
    VideoItem v;
    v.id = *id;
    v.title = clean_title(title && title->is_string() ? title->get<std::string>() : "Untitled Video");
    // With rows {"Some Channel", "1M views"} the author is rows[0] and the views rows[1]. With
    // {"1M views"} alone the author is the default and the views are rows[0].
    v.author = rows.size() >= 2 && !rows[0].empty() ? rows[0] : "YouTube Creator";
    v.views = rows.empty() ? "Popular" : rows.size() >= 2 ? rows[1] : rows[0];
    // Catches the row that was added empty above; the case of no rows is already settled.
    if (v.views.empty()) v.views = "Popular";
    v.duration = badge_duration(lockup);
    v.thumbnail_url = thumbnail_url_for(*id, host);
    const Json* channel = member_path(*meta, {"image", "decoratedAvatarViewModel", "rendererContext", "commandContext",
                                              "onTap", "innertubeCommand", "browseEndpoint", "browseId"});
    if (channel && channel->is_string() && is_channel_id(channel->get<std::string>())) v.channel_id = *channel;
    mark_card(lockup, v);
    return v;
}

namespace {

// A channel a search found (channelRenderer): its card.
std::optional<VideoItem> channel_card(const Json& value) {
    const Json* r = member_path(value, {"channelRenderer"});
    if (!r) return std::nullopt;
    const std::string* id = string_member(*r, "channelId");
    // The id is checked before a card is made. On nullopt the walk goes on into the object as into
    // any other.
    if (!id || !is_channel_id(*id)) return std::nullopt;
    VideoItem v;
    v.id = *id;
    v.channel_id = *id;
    v.title = clean_title(text_field(*r, "title", TextOrder::SimpleFirst, "Untitled channel"));
    // The handle comes as the subscriber count's text, the subscribers as
    // the video count's.
    v.author = text_field(*r, "subscriberCountText", TextOrder::SimpleFirst, "");
    v.views = text_field(*r, "videoCountText", TextOrder::SimpleFirst, "Channel");
    v.duration = "Channel";  // where a video's length goes
    // The kind is what marks the card as a channel, since its id fills the same field as a
    // video's.
    v.kind = VideoItem::Kind::Channel;
    return v;
}

// `seen` holds the ids of `out`: a lookup per entry keeps a large answer
// linear.
void walk_videos(const Json& value, std::vector<VideoItem>& out, std::unordered_set<std::string>& seen,
                 const std::string& host, Playlists playlists) {
    // An array is only a container: its elements are walked in order, which is what keeps the
    // cards in the order of the answer.
    if (value.is_array()) {
        for (const auto& element : value) walk_videos(element, out, seen, host, playlists);
        return;
    }
    if (!value.is_object()) return;
    // Playlists are tested before videos, and the return keeps the walk out of the playlist's own
    // members, so videos nested in it do not become cards of their own. With Skipped this test is
    // not made and the walk goes on inside.
    if (playlists != Playlists::Skipped) {
        if (auto card = playlist_entry(value, host)) {
            // A repeated playlist adds nothing, but still ends the walk of this object.
            if (seen.insert(card->id).second) out.push_back(std::move(*card));
            return;
        }
    }
    if (playlists == Playlists::KeptWithChannels) {
        if (auto card = channel_card(value)) {
            if (seen.insert(card->id).second) out.push_back(std::move(*card));
            return;
        }
    }
    const Json* entry = nullptr;
    const EntryShape* shape = nullptr;
    // At most one renderer is taken per object, in this order, and the shape is set together with
    // the entry: wherever `entry` is non-null below, `shape` is too.
    if (auto it = value.find("videoWithContextRenderer"); it != value.end()) {
        entry = &*it;
        shape = &kMobileShape;
    } else if (auto it2 = value.find("videoRenderer"); it2 != value.end()) {
        entry = &*it2;
        shape = &kDesktopShape;
    } else if (auto it3 = value.find("gridVideoRenderer"); it3 != value.end()) {
        entry = &*it3;
        shape = &kGridShape;
    }
    if (entry && entry->is_object()) {
        if (const std::string* id = string_member(*entry, "videoId")) {
            // The insert is both the test and the record, so the card of a repeated id is not even
            // built. The first occurrence keeps its place and its texts.
            if (seen.insert(*id).second) {
                VideoItem card{
                    *id,
                    clean_title(text_field(*entry, shape->title, TextOrder::RunsFirst, "Untitled Video")),
                    text_field(*entry, shape->author, TextOrder::RunsFirst, "YouTube Creator"),
                    views_text(*entry, shape->views),
                    entry_duration(*entry),
                    thumbnail_url_for(*id, host),
                    entry_channel(*entry, *shape),
                };
                // The marks are set before the card is moved into `out`; after the move it must
                // not be used.
                mark_card(*entry, card);
                out.push_back(std::move(card));
            }
        }
    } else if (auto lockup = value.find("lockupViewModel"); lockup != value.end() && lockup->is_object()) {
        // lockup_video runs first because the id goes into `seen` only when a card results; a
        // rejected lockup must not block a later entry with the same id.
        if (auto v = lockup_video(*lockup, host); v && seen.insert(v->id).second) out.push_back(std::move(*v));
    }
    // The walk goes on below an object that gave a card, since entries can be nested. It meets the
    // same renderer again from inside, and `seen` stops a second card for an id already taken.
    for (const auto& [name, member] : value.items()) walk_videos(member, out, seen, host, playlists);
}

std::string current_region(const SharedState& shared) { return shared.region->get(); }

// Paging tokens are kept for the last queries only: past the bound, one
// other query's token is dropped (its next page starts a fresh search).
constexpr std::size_t kMaxContinuations = 256;

void remember_token(std::unordered_map<std::string, SharedState::SearchPaging>& map, const std::string& query,
                    std::string token, bool channels) {
    // A query already in the map replaces its own token and drops no other. With 256 queries held,
    // a new one first erases begin(), which in an unordered map is an arbitrary entry, not the
    // oldest.
    if (map.size() >= kMaxContinuations && !map.contains(query)) map.erase(map.begin());
    // `channels` is stored with the token so that later pages are collected in the same way as the
    // first.
    map[query] = {std::move(token), channels};
}

// Runs one InnerTube request; nothing when it failed or did not parse.
std::optional<Json> innertube_request(const std::string& body, const YouTubeHosts& hosts, CommandRunner& runner) {
    const std::string url = hosts.innertube + kSearchPath;
    // The host comes from the caller, so the finished URL is checked before a process is started
    // for it.
    if (!is_web_url(url)) return std::nullopt;
    auto result = run_curl(search_args(body, url), kMaxAnswerBytes, runner);
    // Two failures are told apart by the types but treated alike: no result at all, and a curl
    // that ran without succeeding.
    if (!result || !result->succeeded()) return std::nullopt;
    auto parsed = parse_json_bytes(result->out);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

}  // namespace

// Both language and country are derived from the one region string, so callers do not pass them
// separately.
Json client_context(const char* name, const char* version, const std::string& region) {
    const LanguageCountry lc = language_and_country(region);
    Json client = Json::object();
    client["clientName"] = name;
    client["clientVersion"] = version;
    client["gl"] = lc.gl;
    client["hl"] = lc.hl;
    // The doubled braces hold one name and value pair, which the JSON library reads as an object
    // with the single member "client", not as an array.
    return Json{{"client", client}};
}

std::string search_body(const std::string& query, const std::string& region, const std::string& params) {
    Json body = Json::object();
    body["context"] = context_for(region);
    if (!params.empty()) {
        // The words in the query count only when no filters were given, so chosen filters are not
        // overridden. The match is on a substring: "latest news" sets the member, "Latest news"
        // does not.
        body["params"] = params;
    } else if (query.find("moi nhat") != std::string::npos || query.find("latest") != std::string::npos) {
        // Written already percent-encoded, the form in which search_params returns its value.
        body["params"] = "CAI%3D";
    }
    body["query"] = query;
    return dump_compact(body);
}

std::string continuation_body(const std::string& token, const std::string& region) {
    Json body = Json::object();
    body["context"] = context_for(region);
    // The query text is not sent again; the token alone says which page is wanted.
    body["continuation"] = token;
    return dump_compact(body);
}

void collect_videos(const Json& answer, std::vector<VideoItem>& out, const std::string& thumbnail_host,
                    Playlists playlists) {
    std::unordered_set<std::string> seen;
    // Ids already in `out` count as seen, so a list with earlier cards can be extended without
    // repeating them.
    for (const auto& v : out) seen.insert(v.id);
    walk_videos(answer, out, seen, thumbnail_host, playlists);
}

// Depth-first like walk_videos, but it stops at the first token. A continuationCommand without a
// string token does not end the search: its members are walked like the others.
std::optional<std::string> find_continuation_token(const Json& value) {
    if (value.is_array()) {
        for (const auto& element : value) {
            if (auto token = find_continuation_token(element)) return token;
        }
        return std::nullopt;
    }
    if (!value.is_object()) return std::nullopt;
    if (auto it = value.find("continuationCommand"); it != value.end()) {
        if (const std::string* token = string_member(*it, "token")) return *token;
    }
    for (const auto& [name, member] : value.items()) {
        if (auto token = find_continuation_token(member)) return token;
    }
    return std::nullopt;
}

std::string clean_title(const std::string& title) {
    std::string kept;
    kept.reserve(title.size());
    std::size_t pos = 0;
    // utf8_next moves `pos` past the code point it reads, which is what advances the loop.
    while (pos < title.size()) {
        const std::size_t start = pos;
        const char32_t c = utf8_next(title, pos);
        // The original bytes from `start` to `pos` are copied, so kept characters are not encoded
        // anew.
        if (!in_ranges(c)) kept.append(title, start, pos - start);
    }
    std::string out;
    // Splitting comes after the removal, because a dropped character can leave two spaces side by
    // side: "A ★ B" becomes "A  B", then "A B". A title of dropped characters alone ends up empty.
    for (const auto& word : split_unicode_words(kept)) {
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

std::optional<std::vector<VideoItem>> search_online(const SharedState& shared, const std::string& query,
                                                    const YouTubeHosts& hosts, CommandRunner& runner,
                                                    const std::string& params) {
    const std::string region = current_region(shared);
    log_line("[YouTube] Fetching query via InnerTube (MWEB, region: " + region + "): " + query);
    if (!params.empty()) log_line("[YouTube] Search filters: " + params);
    auto answer = innertube_request(search_body(query, region, params), hosts, runner);
    // Nothing means the request failed; an answer without videos returns an empty list further
    // down. Callers can tell the two apart.
    if (!answer) return std::nullopt;
    std::vector<VideoItem> videos;
    // Channel cards are wanted only in a filtered search, and non-empty params are the sign of
    // one.
    collect_videos(*answer, videos, hosts.thumbnails, params.empty() ? Playlists::Kept : Playlists::KeptWithChannels);
    // The token is stored before the list is checked, so an answer without cards can still be
    // paged.
    if (auto token = find_continuation_token(*answer)) {
        shared.continuations->with([&](auto& map) { remember_token(map, query, std::move(*token), !params.empty()); });
    }
    if (videos.empty()) {
        log_line("[YouTube] No videos in the answer for '" + query + "'.");
        return videos;
    }
    log_line("[YouTube] Successfully fetched " + std::to_string(videos.size()) + " videos online for '" + query + "'.");
    return videos;
}

std::vector<VideoItem> fetch_videos(const SharedState& shared, const std::string& query, const YouTubeHosts& hosts,
                                    CommandRunner& runner) {
    // A failed request and an empty answer are treated alike here: both lead to the fallback list.
    if (auto videos = search_online(shared, query, hosts, runner); videos && !videos->empty())
        return std::move(*videos);
    log_line("[YouTube] Using fallback videos for '" + query + "' (region: " + current_region(shared) + ")");
    return fallback_videos(query);
}

std::vector<VideoItem> fetch_more_videos(const SharedState& shared, const std::string& query, const YouTubeHosts& hosts,
                                         CommandRunner& runner) {
    const std::string region = current_region(shared);
    // The entry is copied out of the map, so the slow request below runs after this access has
    // ended and does not depend on the entry staying there.
    const auto paging = shared.continuations->with([&](auto& map) -> std::optional<SharedState::SearchPaging> {
        const auto it = map.find(query);
        if (it == map.end()) return std::nullopt;
        return it->second;
    });
    if (paging) {
        log_line("[YouTube] Fetching continuation for query '" + query + "'...");
        // When the request fails the map is left as it was, so the same page can be asked for
        // again by a later call.
        if (auto answer = innertube_request(continuation_body(paging->token, region), hosts, runner)) {
            std::vector<VideoItem> videos;
            collect_videos(*answer, videos, hosts.thumbnails,
                           paging->channels ? Playlists::KeptWithChannels : Playlists::Kept);
            auto next = find_continuation_token(*answer);
            // The used token is replaced by the next one, or erased on the last page. Without the
            // erase the same page would be fetched over and over.
            shared.continuations->with([&](auto& map) {
                if (next) {
                    remember_token(map, query, std::move(*next), paging->channels);
                } else {
                    map.erase(query);
                }
            });
            // An empty page is not returned; control falls through to the fresh search, although
            // the token has already moved on.
            if (!videos.empty()) {
                log_line("[YouTube] Lazy-loaded " + std::to_string(videos.size()) + " additional videos online for '" +
                         query + "'.");
                return videos;
            }
        }
    }
    // For "jazz" this searches "jazz video", and a token from that answer is stored under "jazz
    // video", not under "jazz".
    return fetch_videos(shared, query + " video", hosts, runner);
}

}  // namespace mirabel
