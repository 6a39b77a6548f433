// The player endpoint's answer, read once into one value: whether the video
// plays and, when not, the service's own words for why; the video's details;
// every format; the caption tracks and the HLS address. The choice of
// streams and the texts the user reads come from this value, never from the
// JSON again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace mirabel {

// playabilityStatus: its status ("OK", "UNPLAYABLE", "LOGIN_REQUIRED",
// "LIVE_STREAM_OFFLINE", "ERROR", ...) and its texts, as the service wrote
// them (in the request's language).
struct Playability {
    std::string status;  // "" when the answer has none
    std::string reason;
    std::vector<std::string> messages;
    std::string screen_reason;     // errorScreen.playerErrorMessageRenderer.reason
    std::string screen_subreason;  // its subreason, runs joined
};

struct VideoDetails {
    std::string video_id;
    std::string title;
    std::string author;
    std::string channel_id;
    std::uint32_t length_seconds = 0;  // 0 when unknown (a live stream)
    bool is_live = false;
    bool is_upcoming = false;
    std::string description;  // shortDescription: where the chapters are
};

// One entry of formats or adaptiveFormats. Numbers the answer does not give
// as whole numbers are absent.
struct StreamFormat {
    std::optional<std::int64_t> itag;
    std::string mime_type;
    std::string url;  // only a web address; "" otherwise (a signatureCipher, an option, a file)
    std::uint64_t content_length = 0;
    std::optional<std::int64_t> bitrate;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::optional<std::int64_t> audio_channels;
    bool audio_default = false;  // audioTrack.audioIsDefault
    bool auto_dubbed = false;    // audioTrack.isAutoDubbed
};

struct CaptionTrack {
    std::string base_url;
    std::string language_code;
    std::string name;
    bool automatic = false;  // kind "asr"
};

struct PlayerAnswer {
    Playability playability;
    VideoDetails details;
    std::vector<StreamFormat> formats;           // combined picture and sound
    std::vector<StreamFormat> adaptive_formats;  // one track each
    std::vector<CaptionTrack> captions;
    // The track the service shows by default with the default sound track
    // (its defaultCaptionTrackIndex), as an index into `captions`.
    std::optional<std::size_t> default_caption;
    // The languages the service translates the tracks into (their codes).
    std::vector<std::string> translation_languages;
    std::string hls_url;
    // responseContext.visitorData: the visitor data the service hands out.
    std::string visitor_data;
};

// Members missing or of another type read as absent; never fails.
PlayerAnswer read_player_answer(const Json& answer);

// Why a video does not play, in the words the user reads: the service's
// reason (or the error screen's, or its first message) and a second line
// when the service gave one.
struct PlayFailure {
    std::string reason;
    std::string detail;
};

inline constexpr const char* kNoConnectionText = "No connection";
inline constexpr const char* kNoFormatsText = "This video cannot be played here";

// The answer's own words; without any, kNoFormatsText.
PlayFailure playability_failure(const Playability& playability);

}  // namespace mirabel
