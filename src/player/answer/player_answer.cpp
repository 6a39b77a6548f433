#include "player/answer/player_answer.hpp"

#include "base/text.hpp"
#include "youtube/curl.hpp"

namespace mirabel {

namespace {

const Json* member(const Json* j, const char* name) {
    if (!j || !j->is_object()) return nullptr;
    const auto it = j->find(name);
    return it == j->end() ? nullptr : &*it;
}

std::string string_of(const Json* j) { return j && j->is_string() ? j->get<std::string>() : std::string(); }

bool true_of(const Json* j) { return j && j->is_boolean() && j->get<bool>(); }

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

// A decimal number written as a string ("contentLength", "lengthSeconds").
std::uint64_t decimal_of(const Json* j, std::uint64_t max = UINT64_MAX) {
    if (!j || !j->is_string()) return 0;
    return parse_unsigned(j->get_ref<const std::string&>(), max).value_or(0);
}

// A text as the service writes it: simpleText, or runs joined.
std::string text_of(const Json* j) {
    if (!j) return "";
    if (j->is_string()) return j->get<std::string>();
    if (const Json* simple = member(j, "simpleText"); simple && simple->is_string()) return simple->get<std::string>();
    std::string out;
    if (const Json* runs = member(j, "runs"); runs && runs->is_array()) {
        for (const auto& run : *runs) out += string_of(member(&run, "text"));
    }
    return out;
}

Playability read_playability(const Json* p) {
    Playability out;
    out.status = string_of(member(p, "status"));
    out.reason = string_of(member(p, "reason"));
    if (const Json* messages = member(p, "messages"); messages && messages->is_array()) {
        for (const auto& m : *messages) {
            if (m.is_string()) out.messages.push_back(m.get<std::string>());
        }
    }
    const Json* screen = member(member(p, "errorScreen"), "playerErrorMessageRenderer");
    out.screen_reason = text_of(member(screen, "reason"));
    out.screen_subreason = text_of(member(screen, "subreason"));
    return out;
}

VideoDetails read_details(const Json* d) {
    VideoDetails out;
    out.video_id = string_of(member(d, "videoId"));
    out.title = string_of(member(d, "title"));
    out.author = string_of(member(d, "author"));
    out.channel_id = string_of(member(d, "channelId"));
    out.length_seconds = static_cast<std::uint32_t>(decimal_of(member(d, "lengthSeconds"), UINT32_MAX));
    out.is_live = true_of(member(d, "isLive"));
    out.is_upcoming = true_of(member(d, "isUpcoming"));
    out.description = string_of(member(d, "shortDescription"));
    return out;
}

StreamFormat read_format(const Json& f) {
    StreamFormat out;
    out.itag = integer(member(&f, "itag"));
    out.mime_type = string_of(member(&f, "mimeType"));
    // An answer can never hand curl an option or a local file.
    if (std::string url = string_of(member(&f, "url")); is_web_url(url)) out.url = std::move(url);
    out.content_length = decimal_of(member(&f, "contentLength"));
    out.bitrate = integer(member(&f, "bitrate"));
    out.width = integer(member(&f, "width"));
    out.height = integer(member(&f, "height"));
    out.audio_channels = integer(member(&f, "audioChannels"));
    const Json* track = member(&f, "audioTrack");
    out.audio_default = true_of(member(track, "audioIsDefault"));
    out.auto_dubbed = true_of(member(track, "isAutoDubbed"));
    return out;
}

std::vector<StreamFormat> read_formats(const Json* array) {
    std::vector<StreamFormat> out;
    if (!array || !array->is_array()) return out;
    for (const auto& f : *array) {
        if (f.is_object()) out.push_back(read_format(f));
    }
    return out;
}

// A whole number at least 0, else nothing.
std::optional<std::size_t> index_of(const Json* value) {
    if (!value || !value->is_number_integer() || value->get<std::int64_t>() < 0) return std::nullopt;
    return static_cast<std::size_t>(value->get<std::int64_t>());
}

// The default sound track's default caption track (defaultAudioTrackIndex,
// else the first sound track), as an index into the service's list.
std::optional<std::size_t> default_caption_index(const Json* renderer) {
    const Json* audio = member(renderer, "audioTracks");
    if (!audio || !audio->is_array() || audio->empty()) return std::nullopt;
    const std::size_t at = index_of(member(renderer, "defaultAudioTrackIndex")).value_or(0);
    if (at >= audio->size()) return std::nullopt;
    return index_of(member(&(*audio)[at], "defaultCaptionTrackIndex"));
}

// The tracks with a web address, and which of them is the default.
std::vector<CaptionTrack> read_captions(const Json* answer, std::optional<std::size_t>& default_caption) {
    std::vector<CaptionTrack> out;
    const Json* renderer = member(member(answer, "captions"), "playerCaptionsTracklistRenderer");
    const Json* tracks = member(renderer, "captionTracks");
    if (!tracks || !tracks->is_array()) return out;
    const std::optional<std::size_t> wanted = default_caption_index(renderer);
    for (std::size_t i = 0; i < tracks->size(); ++i) {
        const Json& t = (*tracks)[i];
        CaptionTrack track;
        track.base_url = string_of(member(&t, "baseUrl"));
        if (!is_web_url(track.base_url)) continue;
        track.language_code = string_of(member(&t, "languageCode"));
        track.name = text_of(member(&t, "name"));
        track.automatic = string_of(member(&t, "kind")) == "asr";
        if (wanted == i) default_caption = out.size();
        out.push_back(std::move(track));
    }
    return out;
}

std::vector<std::string> read_translation_languages(const Json* answer) {
    std::vector<std::string> out;
    const Json* languages =
        member(member(member(answer, "captions"), "playerCaptionsTracklistRenderer"), "translationLanguages");
    if (!languages || !languages->is_array()) return out;
    for (const auto& l : *languages) {
        if (std::string code = string_of(member(&l, "languageCode")); !code.empty()) out.push_back(std::move(code));
    }
    return out;
}

}  // namespace

PlayerAnswer read_player_answer(const Json& answer) {
    PlayerAnswer out;
    out.playability = read_playability(member(&answer, "playabilityStatus"));
    out.details = read_details(member(&answer, "videoDetails"));
    const Json* data = member(&answer, "streamingData");
    out.formats = read_formats(member(data, "formats"));
    out.adaptive_formats = read_formats(member(data, "adaptiveFormats"));
    out.captions = read_captions(&answer, out.default_caption);
    out.translation_languages = read_translation_languages(&answer);
    if (std::string hls = string_of(member(data, "hlsManifestUrl")); is_web_url(hls)) out.hls_url = std::move(hls);
    out.visitor_data = string_of(member(member(&answer, "responseContext"), "visitorData"));
    return out;
}

PlayFailure playability_failure(const Playability& p) {
    PlayFailure out;
    for (const std::string* text : {&p.reason, &p.screen_reason, p.messages.empty() ? nullptr : &p.messages.front()}) {
        if (text && !text->empty()) {
            out.reason = *text;
            break;
        }
    }
    if (out.reason.empty()) {
        out.reason = kNoFormatsText;
        return out;
    }
    for (const std::string* text : {&p.screen_subreason, p.messages.empty() ? nullptr : &p.messages.front()}) {
        if (text && !text->empty() && *text != out.reason) {
            out.detail = *text;
            break;
        }
    }
    return out;
}

}  // namespace mirabel
