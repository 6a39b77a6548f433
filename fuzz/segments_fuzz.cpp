// The sponsor segments' answer (after curl's status line): whatever it
// holds, what the reader keeps is sorted, bounded, at least a second long
// and of a category the settings know.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/segment_settings.hpp"
#include "player/features/segments.hpp"
#include "player/proxy/live_stream.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const mirabel::FetchedText fetched = mirabel::split_fetched_text(text);
    for (const std::string_view body : {text, std::string_view(fetched.body)}) {
        const auto segments = mirabel::read_segments(body, "dQw4w9WgXcQ");
        if (!segments) continue;
        if (segments->size() > mirabel::kMaxSegments) std::abort();
        for (std::size_t i = 0; i < segments->size(); ++i) {
            const mirabel::Segment& s = (*segments)[i];
            if (s.end_ms < s.start_ms + mirabel::kShortestSegmentMs) std::abort();
            if (!mirabel::SegmentSettings::group_of(s.category)) std::abort();
            if (i > 0 && (*segments)[i - 1].start_ms > s.start_ms) std::abort();
        }
    }
    return 0;
}
