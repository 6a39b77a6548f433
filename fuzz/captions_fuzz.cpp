// A caption track's json3 file, a description's chapters and the
// service's chapters of a watch-next answer: the readers and the lookups
// by time over whatever they read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "player/answer/captions.hpp"
#include "player/answer/chapters.hpp"
#include "youtube/curl.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto cues = mirabel::read_json3_captions(text)) {
        for (const auto& c : *cues) {
            (void)mirabel::caption_lines_at(*cues, c.start_ms);
            (void)mirabel::caption_lines_at(*cues, c.end_ms);
            (void)mirabel::caption_words_at(*cues, c.start_ms);
            for (const auto& w : c.words) (void)mirabel::caption_words_at(*cues, w.at_ms);
        }
    }
    const auto chapters = mirabel::read_chapters(text);
    for (const auto& c : chapters) {
        (void)mirabel::previous_chapter_start(chapters, c.start + 1);
        (void)mirabel::next_chapter_start(chapters, c.start);
    }
    if (auto answer = mirabel::parse_json_bytes(text)) (void)mirabel::read_service_chapters(*answer);
    return 0;
}
