/*
 * Turns the service's two kinds of JSON answer into one WatchDetails. The player answer is mostly
 * flat strings, while the watch-next answer is a list of nested renderers, each handed to a reader
 * that fills its own fields. Lookups are checked before use, so a missing piece leaves its field
 * empty instead of failing the whole. fill_details lays one result over another, and
 * fetch_watch_details alone makes a request and reports errors.
 */
#include "youtube/watch_details.hpp"

#include "base/log.hpp"
#include "base/text.hpp"
#include "youtube/answer_text.hpp"
#include "youtube/channel.hpp"

namespace mirabel {

namespace {

// The like button's count ("561k") of the primary info's actions.
std::string like_count(const Json& primary) {
    // Two layouts are tried for each button, the nested view models first and the older toggle
    // button second. The first hit ends the search, so the like button is expected ahead of any
    // other toggle button.
    const Json* buttons = member_path(primary, {"videoActions", "menuRenderer", "topLevelButtons"});
    if (!buttons || !buttons->is_array()) return {};
    for (const auto& button : *buttons) {
        const Json* title =
            member_path(button, {"segmentedLikeDislikeButtonViewModel", "likeButtonViewModel", "likeButtonViewModel",
                                 "toggleButtonViewModel", "toggleButtonViewModel", "defaultButtonViewModel",
                                 "buttonViewModel", "title"});
        if (title && title->is_string()) return title->get<std::string>();
        const Json* older = member_path(button, {"toggleButtonRenderer", "defaultText"});
        if (older && older->is_object()) return text_of(*older);
    }
    return {};
}

void read_primary(const Json& primary, WatchDetails& d) {
    if (const Json* title = member_path(primary, {"title"})) d.title = text_of(*title);
    // The name occurs twice on purpose: the outer viewCount wraps a renderer whose own viewCount
    // holds the text.
    const Json* views = member_path(primary, {"viewCount", "videoViewCountRenderer", "viewCount"});
    if (views) d.views = text_of(*views);
    if (const Json* date = member_path(primary, {"dateText"})) d.date = text_of(*date);
    d.likes = like_count(primary);
}

// The owner and the description are read independently, so an answer lacking one still gives the
// other.
void read_secondary(const Json& secondary, WatchDetails& d) {
    const Json* owner = member_path(secondary, {"owner", "videoOwnerRenderer"});
    if (owner) {
        if (const Json* title = member_path(*owner, {"title"})) d.channel = text_of(*title);
        const Json* id = member_path(*owner, {"navigationEndpoint", "browseEndpoint", "browseId"});
        if (id && id->is_string()) d.channel_id = id->get<std::string>();
    }
    // The newer layout has the description as one plain string. If that is absent or not a string,
    // the older text object is tried.
    if (const Json* text = member_path(secondary, {"attributedDescription", "content"}); text && text->is_string()) {
        d.description = cut_description(text->get<std::string>());
    } else if (const Json* older = member_path(secondary, {"description"})) {
        d.description = cut_description(text_of(*older));
    }
}

// The comment section: its first continuation token, or the words of a
// section without one.
void read_comment_section(const Json& section, WatchDetails& d) {
    const Json* contents = member_path(section, {"contents"});
    if (!contents || !contents->is_array()) return;
    for (const auto& item : *contents) {
        const Json* token =
            member_path(item, {"continuationItemRenderer", "continuationEndpoint", "continuationCommand", "token"});
        if (token && token->is_string()) {
            // A token ends the reading, but a message met before it stays, so both fields can be
            // set.
            d.comments_token = token->get<std::string>();
            return;
        }
        // The first message with words is kept; later ones, even from another comment section, do
        // not replace it.
        if (const Json* message = member_path(item, {"messageRenderer", "text"}); message && d.comments_message.empty())
            d.comments_message = text_of(*message);
    }
}

}  // namespace

// Works on UTF-8 bytes. If the limit falls inside a three-byte character after its second byte,
// the loop drops the continuation byte and the next step the lead byte. A complete multi-byte
// character at the very end goes the same way, so valid text may end up to four bytes below the
// limit; a final ASCII byte stays.
std::string cut_description(std::string text) {
    if (text.size() <= kMaxDescriptionBytes) return text;
    text.resize(kMaxDescriptionBytes);
    // Back to the start of the last whole character.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
    return text;
}

// Likes and the comment fields are not read here and stay empty; a watch-next answer can supply
// them through fill_details.
WatchDetails details_from_player(const Json& answer) {
    WatchDetails d;
    const Json* details = member_path(answer, {"videoDetails"});
    if (details) {
        d.video_id = string_at(*details, "videoId");
        d.title = string_at(*details, "title");
        d.channel = string_at(*details, "author");
        d.channel_id = string_at(*details, "channelId");
        // The player gives a bare number, which is worded here to look like the watch-next
        // answer's views.
        d.views = views_from_count(string_at(*details, "viewCount"));
        d.description = cut_description(string_at(*details, "shortDescription"));
    }
    if (const Json* micro = member_path(answer, {"microformat", "playerMicroformatRenderer"})) {
        std::string date = string_at(*micro, "publishDate");
        if (date.empty()) date = string_at(*micro, "uploadDate");
        // Drops a time of day after the 'T'. Without one, find gives npos and the text is kept
        // whole.
        d.date = date.substr(0, date.find('T'));
    }
    return d;
}

WatchDetails details_from_watch_next(const Json& answer) {
    WatchDetails d;
    const Json* id = member_path(answer, {"currentVideoEndpoint", "watchEndpoint", "videoId"});
    if (id && id->is_string()) d.video_id = id->get<std::string>();
    const Json* contents =
        member_path(answer, {"contents", "twoColumnWatchNextResults", "results", "results", "contents"});
    // Without the list, the result still carries the video id if that was found.
    if (!contents || !contents->is_array()) return d;
    // The readers write to different fields, so the order of the items does not matter.
    for (const auto& item : *contents) {
        if (const Json* primary = member_path(item, {"videoPrimaryInfoRenderer"})) read_primary(*primary, d);
        if (const Json* secondary = member_path(item, {"videoSecondaryInfoRenderer"})) read_secondary(*secondary, d);
        const Json* section = member_path(item, {"itemSectionRenderer"});
        if (section && string_at(*section, "sectionIdentifier") == "comment-item-section")
            read_comment_section(*section, d);
    }
    return d;
}

// An empty field in `more` never erases a held one. The list names each member of WatchDetails: a
// field added to the struct must be added here too, or it is silently not carried over.
void fill_details(WatchDetails& held, const WatchDetails& more) {
    for (auto member : {&WatchDetails::video_id, &WatchDetails::title, &WatchDetails::channel,
                        &WatchDetails::channel_id, &WatchDetails::views, &WatchDetails::date, &WatchDetails::likes,
                        &WatchDetails::description, &WatchDetails::comments_token, &WatchDetails::comments_message}) {
        if (!(more.*member).empty()) held.*member = more.*member;
    }
}

Result<WatchDetails> fetch_watch_details(const std::string& video_id, const std::string& region,
                                         const YouTubeHosts& hosts, CommandRunner& runner) {
    log_line("[YouTube] Fetching the details of " + video_id + "...");
    auto answer = innertube_web_post(kNextPath, related_body(video_id, region), hosts, runner);
    if (!answer) return answer.error();
    WatchDetails details = details_from_watch_next(*answer);
    // An answer can arrive intact and still describe no video. Views, likes or an id alone do not
    // count as details.
    if (details.title.empty() && details.channel.empty() && details.description.empty()) return Error{"no details"};
    return details;
}

std::string views_from_count(const std::string& count) {
    if (count.empty() || !parse_digits(count)) return count;
    std::string grouped;
    // The first group takes the digits left over from threes: 8 digits give 2, so "22111847"
    // becomes "22", ",111", ",847". A length divisible by three starts with a full group, since an
    // empty one would put a comma in front.
    const std::size_t first = count.size() % 3 == 0 ? 3 : count.size() % 3;
    grouped = count.substr(0, first);
    for (std::size_t i = first; i < count.size(); i += 3) grouped += "," + count.substr(i, 3);
    // Only "1" is singular; "0" reads "0 views".
    return grouped + (count == "1" ? " view" : " views");
}

}  // namespace mirabel
