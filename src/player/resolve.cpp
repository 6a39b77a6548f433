#include "player/resolve.hpp"

#include "base/log.hpp"
#include "base/text.hpp"
#include "storage/records.hpp"
#include "youtube/curl.hpp"

namespace mirabel {

const char* const kVisitorData =
    "CgttSXJBYkVsMXg0USjg1dnIBjIKCgJVUxIEGgAgDAswVXqfxOkOM1h9osfsETZbgKXK7xQ5XoOozfIXPGGGq9D1Gj9kia7T+B1C"
    "Z4yx1vsgRWqPtNn+I0htkrfcASZLcJW63wQpTnOYveIHLFF2m8DlCi9UeZ7D6A0yV3yhxusQNVp/pMnuEzhdgqfM8RY7YIWqz/QZ"
    "PmOIrdL3HEFmi7DV+h9EaY6z2P0iR2yRttsAJUpvlLneAyhNcpe84QYrUHWav+QJLlN4ncLnDDFWe6DF6g80WX6jyO0SN1yBpsvw"
    "FTpfhKnO8xg9Yoes0fYbQGWKr9T5HkNojbLX/CFGa5C12v8kSW6TuN0CJ0xxlrvgBSpPdJm+4wgtUnecweYLMFV6n8TpDjNYfaLH"
    "7BE2W4Clyu8UOV6DqM3yFzxhhqvQ9Ro/ZImu0/gdQmeMsdb7IEVqj7TZ/"
    "iNIbZK33AEmS3CVut8EKU5zmL3iByxRdpvA5QovVHmew+gNMld8ocbrEDU=";

namespace {

const Json* member(const Json& j, const char* name) {
    if (!j.is_object()) return nullptr;
    const auto it = j.find(name);
    return it == j.end() ? nullptr : &*it;
}

// A non-negative whole number that fits a signed 64-bit value.
std::optional<std::int64_t> integer(const Json* j) {
    if (!j) return std::nullopt;
    if (j->is_number_unsigned()) {
        const auto v = j->get<std::uint64_t>();
        if (v <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(v);
        return std::nullopt;
    }
    if (j->is_number_integer() && j->get<std::int64_t>() >= 0) return j->get<std::int64_t>();
    return std::nullopt;
}

// The format's address, when it is a web address: an answer can never hand
// curl an option or a local file.
const std::string* web_url(const Json& format) {
    const Json* url = member(format, "url");
    if (!url || !url->is_string()) return nullptr;
    const std::string* s = url->get_ptr<const std::string*>();
    return is_web_url(*s) ? s : nullptr;
}

bool has_itag(const Json& format, std::int64_t itag) { return integer(member(format, "itag")) == itag; }

bool mime_starts(const Json& format, std::string_view prefix) {
    const Json* mime = member(format, "mimeType");
    return mime && mime->is_string() && mime->get_ref<const std::string&>().starts_with(prefix);
}

bool audio_flag(const Json& format, const char* name) {
    const Json* track = member(format, "audioTrack");
    const Json* flag = track ? member(*track, name) : nullptr;
    return flag && flag->is_boolean() && flag->get<bool>();
}

const Json* streaming_array(const Json& answer, const char* name) {
    const Json* data = member(answer, "streamingData");
    const Json* array = data ? member(*data, name) : nullptr;
    return array && array->is_array() ? array : nullptr;
}

}  // namespace

std::string player_body(const std::string& video_id) {
    Json client = Json::object();
    client["clientName"] = "VISIONOS";
    client["clientVersion"] = "1.02";
    client["deviceMake"] = "Apple";
    client["deviceModel"] = "RealityDevice17,1";
    client["gl"] = "US";
    client["hl"] = "en";
    client["osName"] = "visionOS";
    client["osVersion"] = "26.5.23O471";
    client["userAgent"] = kPlayerUserAgent;
    client["visitorData"] = kVisitorData;
    Json body = Json::object();
    body["contentCheckOk"] = true;
    body["context"] = Json{{"client", client}};
    body["playbackContext"] =
        Json{{"contentPlaybackContext", Json{{"html5Preference", "HTML5_PREF_WANTS"}, {"signatureTimestamp", 20717}}}};
    body["racyCheckOk"] = true;
    body["videoId"] = video_id;
    return dump_json(body, -1);
}

std::vector<std::string> player_headers() {
    return {"Content-Type: application/json", "X-YouTube-Client-Name: 101", "X-YouTube-Client-Version: 1.02",
            std::string("Origin: ") + kPlayerOrigin, std::string("User-Agent: ") + kPlayerUserAgent};
}

std::uint64_t parse_content_length(const Json& format) {
    const Json* len = member(format, "contentLength");
    if (!len || !len->is_string()) return 0;
    return parse_unsigned(len->get_ref<const std::string&>()).value_or(0);
}

std::optional<ResolvedStream> choose_streams(const Json& answer) {
    if (const Json* formats = streaming_array(answer, "formats")) {
        for (const auto& f : *formats) {
            const std::string* url = web_url(f);
            const auto channels = integer(member(f, "audioChannels"));
            if (url && channels && *channels >= 1) return ResolvedStream{*url, "", parse_content_length(f), 0};
        }
    }
    const Json* adaptive = streaming_array(answer, "adaptiveFormats");
    if (!adaptive || adaptive->empty()) return std::nullopt;

    const Json* video = nullptr;
    for (std::int64_t itag : {134, 135, 136, 160}) {
        for (const auto& f : *adaptive) {
            if (web_url(f) && has_itag(f, itag)) {
                video = &f;
                break;
            }
        }
        if (video) break;
    }
    if (!video) {
        for (const auto& f : *adaptive) {
            if (web_url(f) && mime_starts(f, "video/mp4")) {
                video = &f;
                break;
            }
        }
    }
    if (!video) return std::nullopt;

    const Json* audio = nullptr;
    for (const auto& f : *adaptive) {
        if (!has_itag(f, 140) || !web_url(f)) continue;
        const bool is_default = audio_flag(f, "audioIsDefault");
        const bool dubbed = audio_flag(f, "isAutoDubbed");
        if (is_default || !dubbed) {
            audio = &f;
            if (is_default) break;
        } else if (!audio) {
            audio = &f;
        }
    }
    if (!audio) {
        for (const auto& f : *adaptive) {
            if (web_url(f) && mime_starts(f, "audio/")) {
                audio = &f;
                break;
            }
        }
    }
    ResolvedStream stream{*web_url(*video), "", parse_content_length(*video), 0};
    if (audio) {
        stream.audio_url = *web_url(*audio);
        stream.audio_length = parse_content_length(*audio);
    }
    return stream;
}

std::optional<ResolvedStream> resolve_stream(const std::string& video_id, const YouTubeHosts& hosts,
                                             CommandRunner& runner) {
    const std::string url = hosts.innertube + kPlayerPath;
    auto result = run_curl(player_args(player_headers(), player_body(video_id), url), kMaxAnswerBytes, runner);
    if (!result) {
        log_line("[Player] Curl exec error: " + result.error().message);
        return std::nullopt;
    }
    log_line("[Player] Curl output size: " + std::to_string(result->out.size()) +
             " bytes, exit status: " + std::to_string(result->exit_status));
    auto answer = parse_json_bytes(result->out);
    if (!answer) {
        log_line("[Player] JSON parse error: " + answer.error().message);
        return std::nullopt;
    }
    const Json* playability = member(*answer, "playabilityStatus");
    const Json* status = playability ? member(*playability, "status") : nullptr;
    log_line("[Player] Playability status: " + (status ? status->dump() : std::string("null")));
    auto stream = choose_streams(*answer);
    if (stream) {
        log_line("[Player] Stream resolved! Video clen=" + std::to_string(stream->video_length) +
                 ", Audio clen=" + std::to_string(stream->audio_length));
    }
    return stream;
}

std::string answer_channel(const Json& answer) {
    const Json* details = member(answer, "videoDetails");
    const Json* id = details ? member(*details, "channelId") : nullptr;
    return id && id->is_string() && is_channel_id(id->get<std::string>()) ? id->get<std::string>() : std::string();
}

Result<std::string> resolve_channel(const std::string& video_id, const YouTubeHosts& hosts, CommandRunner& runner) {
    log_line("[YouTube] Looking up the channel of " + video_id + "...");
    const std::string url = hosts.innertube + kPlayerPath;
    auto result = run_curl(player_args(player_headers(), player_body(video_id), url), kMaxAnswerBytes, runner);
    if (!result) return result.error();
    if (!result->succeeded()) return Error{"no answer"};
    auto answer = parse_json_bytes(result->out);
    if (!answer) return answer.error();
    std::string channel = answer_channel(*answer);
    if (channel.empty()) return Error{"the answer names no channel"};
    return channel;
}

}  // namespace mirabel
