/*
 * Asks InnerTube, as its web client, for a channel's uploads and for the videos related to one
 * video. Each fetch builds a JSON body, posts it through innertube_web_post and hands the parsed
 * answer to a reader, which does no network work itself. A channel page may carry a token; given
 * back to fetch_channel_page, it asks for the page after it. A channel's answer is searched for a
 * refusal only when it held no videos. No state is kept here between calls.
 */
#include "youtube/channel.hpp"

#include "base/log.hpp"
#include "youtube/categories.hpp"
#include "youtube/curl.hpp"
#include "youtube/search.hpp"
#include "youtube/service_profile.hpp"

namespace mirabel {

namespace {

// Name and version come from web_client(), as do the headers of innertube_web_post, so body and
// headers describe the same client.
Json web_context(const std::string& region) {
    const ProfileBrowser client = web_client();
    return client_context(client.name.c_str(), client.version.c_str(), region);
}

// The token of the first continuationItemRenderer in walk order: the one
// that ends a grid or a list (filter chips carry tokens of their own).
std::optional<std::string> item_continuation(const Json& value) {
    if (value.is_array()) {
        for (const auto& element : value) {
            if (auto token = item_continuation(element)) return token;
        }
        return std::nullopt;
    }
    if (!value.is_object()) return std::nullopt;
    if (auto it = value.find("continuationItemRenderer"); it != value.end()) {
        // A renderer without a token does not end the search: the walk goes on through its members
        // and then its siblings.
        if (auto token = find_continuation_token(*it)) return token;
    }
    for (const auto& [name, member] : value.items()) {
        if (auto token = item_continuation(member)) return token;
    }
    return std::nullopt;
}

// A missing step and an end that is no string both give "", so callers test for emptiness alone.
std::string string_at_path(const Json& value, std::initializer_list<const char*> path) {
    const Json* at = member_path(value, path);
    return at && at->is_string() ? at->get<std::string>() : std::string();
}

// A text field: its simpleText, else its runs joined.
std::string joined_text(const Json* field) {
    // Null is accepted so that the result of member_path can be passed on untested.
    if (!field) return {};
    // An empty simpleText counts as absent, and the runs are tried.
    if (std::string simple = string_at_path(*field, {"simpleText"}); !simple.empty()) return simple;
    std::string joined;
    if (const Json* runs = member_path(*field, {"runs"}); runs && runs->is_array()) {
        for (const auto& run : *runs) joined += string_at_path(run, {"text"});
    }
    return joined;
}

// The first channelAgeGateRenderer of the answer, in walk order.
const Json* age_gate(const Json& value) {
    if (value.is_array()) {
        for (const auto& element : value) {
            if (const Json* gate = age_gate(element)) return gate;
        }
        return nullptr;
    }
    if (!value.is_object()) return nullptr;
    // The pointer leads into the caller's answer and is valid only as long as that lives. A member
    // of this name that is no object is searched like the others.
    if (const Json* gate = member_path(value, {"channelAgeGateRenderer"}); gate && gate->is_object()) return gate;
    for (const auto& [name, member] : value.items()) {
        if (const Json* gate = age_gate(member)) return gate;
    }
    return nullptr;
}

}  // namespace

// The signs are tried in order: an error alert with a text, then an age gate, then an error
// object. The first found gives the message, and only the gate supplies a channel title as well.
std::optional<ChannelRefusal> read_channel_refusal(const Json& answer) {
    if (!answer.is_object()) return std::nullopt;
    if (const Json* alerts = member_path(answer, {"alerts"}); alerts && alerts->is_array()) {
        for (const auto& alert : *alerts) {
            const Json* renderer = member_path(alert, {"alertRenderer"});
            // Alerts of other types are no refusal. An ERROR alert without text is passed over
            // too, so a later alert or the age gate can still give the reason.
            if (!renderer || string_at_path(*renderer, {"type"}) != "ERROR") continue;
            std::string text = clean_title(joined_text(member_path(*renderer, {"text"})));
            if (!text.empty()) return ChannelRefusal{std::move(text), ""};
        }
    }
    if (const Json* gate = age_gate(answer)) {
        std::string text = clean_title(joined_text(member_path(*gate, {"header"})));
        if (text.empty()) text = "Sign in to view this channel";
        return ChannelRefusal{std::move(text), clean_title(string_at_path(*gate, {"channelTitle"}))};
    }
    const Json* error = member_path(answer, {"error"});
    // Either the status or the code 400 is enough. Other errors give nothing, so that a different
    // failure is not reported as a channel that does not exist.
    if (error && (string_at_path(*error, {"status"}) == "INVALID_ARGUMENT" ||
                  (member_path(*error, {"code"}) && *member_path(*error, {"code"}) == 400))) {
        return ChannelRefusal{"This channel does not exist.", ""};
    }
    return std::nullopt;
}

Result<Json> innertube_web_post(const std::string& path, const std::string& body, const YouTubeHosts& hosts,
                                CommandRunner& runner) {
    const std::string url = hosts.innertube + path;
    // Checked before curl is started, since the host part comes from the caller.
    if (!is_web_url(url)) return Error{"not a web address"};
    const ProfileBrowser web = web_client();
    const std::vector<std::string> headers = {"Content-Type: application/json",
                                              "X-YouTube-Client-Name: " + std::to_string(web.id),
                                              "X-YouTube-Client-Version: " + web.version};
    auto result = run_curl(player_args(headers, body, url), kMaxAnswerBytes, runner);
    // A failure to run curl keeps its own error; a run that ended badly becomes "no answer" below.
    if (!result) return result.error();
    if (!result->succeeded()) return Error{"no answer"};
    auto parsed = parse_json_bytes(result->out);
    if (!parsed) return Error{"an answer that is no JSON"};
    // The dereferenced result is an lvalue, so without the move the whole parsed answer would be
    // copied.
    return std::move(*parsed);
}

std::string channel_browse_body(const std::string& channel_id, const std::string& region) {
    Json body = Json::object();
    body["browseId"] = channel_id;
    body["context"] = web_context(region);
    body["params"] = kChannelVideosParams;
    return dump_json(body, -1);
}

// The body names no channel: the token alone says which list goes on and where.
std::string browse_continuation_body(const std::string& token, const std::string& region) {
    Json body = Json::object();
    body["context"] = web_context(region);
    body["continuation"] = token;
    return dump_json(body, -1);
}

std::string related_body(const std::string& video_id, const std::string& region) {
    Json body = Json::object();
    body["context"] = web_context(region);
    body["videoId"] = video_id;
    return dump_json(body, -1);
}

VideoPage read_channel_page(const Json& answer, const std::string& channel_id, const std::string& channel_name,
                            const std::string& thumbnail_host) {
    VideoPage page;
    collect_videos(answer, page.videos, thumbnail_host);
    for (auto& v : page.videos) {
        // Only videos that name no channel are filled in, so one by another channel keeps its own
        // id and author. With an empty channel_name the id is still set and the author stays as
        // read.
        if (!v.channel_id.empty()) continue;
        v.channel_id = channel_id;
        if (!channel_name.empty()) v.author = channel_name;
    }
    // No token means that the answer offers no further page.
    page.token = item_continuation(answer);
    return page;
}

std::string channel_title(const Json& answer) {
    // For an answer that is no object, end() stands in for a failed find, so the next test covers
    // both cases.
    const auto meta = answer.is_object() ? answer.find("metadata") : answer.end();
    if (meta == answer.end() || !meta->is_object()) return {};
    const auto renderer = meta->find("channelMetadataRenderer");
    if (renderer == meta->end() || !renderer->is_object()) return {};
    const auto title = renderer->find("title");
    return title != renderer->end() && title->is_string() ? title->get<std::string>() : std::string();
}

std::vector<VideoItem> read_related(const Json& answer, const std::string& thumbnail_host) {
    std::vector<VideoItem> videos;
    const Json* at = &answer;
    // The name secondaryResults appears twice because one object of that name lies inside another.
    // Walking down to it first keeps videos from other parts of the answer out of the list.
    for (const char* name : {"contents", "twoColumnWatchNextResults", "secondaryResults", "secondaryResults"}) {
        // The key is tested first because operator[] on a const object requires it to exist.
        if (!at->is_object() || !at->contains(name)) return videos;
        at = &(*at)[name];
    }
    collect_videos(*at, videos, thumbnail_host);
    return videos;
}

Result<VideoPage> fetch_channel_page(const std::string& channel_id, const std::string& channel_name,
                                     const std::string& token, const std::string& region, const YouTubeHosts& hosts,
                                     CommandRunner& runner) {
    log_line("[YouTube] Fetching " + std::string(token.empty() ? "the uploads" : "more uploads") + " of channel " +
             channel_id + "...");
    // An empty token asks for the first page. The channel id is needed for later pages too, as
    // read_channel_page fills it in.
    const std::string body =
        token.empty() ? channel_browse_body(channel_id, region) : browse_continuation_body(token, region);
    auto answer = innertube_web_post(kBrowsePath, body, hosts, runner);
    if (!answer) return answer.error();
    const std::string title = channel_title(*answer);
    // The title in the answer wins over the caller's name, which serves when the answer has no
    // metadata.
    VideoPage page = read_channel_page(*answer, channel_id, title.empty() ? channel_name : title, hosts.thumbnails);
    // Videos come before alerts: a page that has some is returned without a look for a refusal.
    if (page.videos.empty()) {
        page.refusal = read_channel_refusal(*answer);
        if (!page.refusal) return Error{"no videos"};
        log_line("[YouTube] Channel " + channel_id + " refused: " + page.refusal->text);
        // A refused page must not lead to a request for more, even if its answer held a token.
        page.token.reset();
    }
    return page;
}

Result<std::vector<VideoItem>> fetch_related(const std::string& video_id, const std::string& region,
                                             const YouTubeHosts& hosts, CommandRunner& runner) {
    log_line("[YouTube] Fetching videos related to " + video_id + "...");
    auto answer = innertube_web_post(kNextPath, related_body(video_id, region), hosts, runner);
    if (!answer) return answer.error();
    auto videos = read_related(*answer, hosts.thumbnails);
    // An empty list becomes an error, so a successful result holds at least one video.
    if (videos.empty()) return Error{"no videos"};
    return videos;
}

}  // namespace mirabel
