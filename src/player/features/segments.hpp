// Sponsor segments: the parts of a video (a sponsor's message, an intro,
// a reminder to subscribe) that the public segments' service names, asked
// by the first four hex digits of the video id's SHA-256 so the service
// never learns which video plays. Building the request and reading its
// answer are pure; `fetch_segments` runs the one curl.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/machine.hpp"
#include "base/result.hpp"

namespace mirabel {

inline constexpr const char* kSegmentsHost = "https://sponsor.ajay.app";
// An answer past this is not one the program asked for.
inline constexpr std::size_t kMaxSegmentsAnswer = 1024 * 1024;
// Segments kept of one video, the first by their start.
inline constexpr std::size_t kMaxSegments = 64;
// Shorter segments are not worth a jump.
inline constexpr std::uint32_t kShortestSegmentMs = 1000;

struct Segment {
    std::string category;  // the service's name: "sponsor", "intro", ...
    std::uint32_t start_ms = 0;
    std::uint32_t end_ms = 0;

    bool operator==(const Segment&) const = default;
};

// The first four hex digits (lower case) of the SHA-256 of `video_id`.
std::string segment_hash_prefix(std::string_view video_id);

// host + "/api/skipSegments/PREFIX?categories=[...]", the list
// percent-encoded.
std::string segments_url(const std::string& host, std::string_view video_id,
                         const std::vector<std::string>& categories);

// The segments of `video_id` in an answer for its prefix (a JSON array
// of videos, each with its "segments"): those to jump over ("skip", the
// service's default action) of a category the settings know, at least
// kShortestSegmentMs long, inside the video's length when the answer gives
// one, by their start, at most kMaxSegments. No entry for the video: none.
// A damaged, oversized or misshapen answer is an error.
Result<std::vector<Segment>> read_segments(std::string_view answer, std::string_view video_id);

// Asks the service (one curl with short time-outs). An answer of 404 is
// the service's word for no segments; any other failure is an error.
Result<std::vector<Segment>> fetch_segments(std::string_view video_id, const std::vector<std::string>& categories,
                                            const std::string& host = kSegmentsHost,
                                            CommandRunner& runner = real_machine(), CancelToken* cancel = nullptr);

}  // namespace mirabel
