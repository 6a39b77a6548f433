// A player answer: the JSON reading, the choice of streams and of captions,
// the chapters of its description.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "player/answer/captions.hpp"
#include "player/answer/chapters.hpp"
#include "player/answer/resolve.hpp"
#include "youtube/curl.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto answer = mirabel::parse_json_bytes(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!answer) return 0;
    (void)mirabel::choose_streams(*answer);
    const auto read = mirabel::read_player_answer(*answer);
    (void)mirabel::choose_streams(read, mirabel::preference_for_quality("720p"));
    for (const char* language : {"en", "vi", "pt-BR", "zh-Hans", "zh-TW", "es-419"})
        (void)mirabel::choose_captions(read, language);
    (void)mirabel::read_chapters(read.details.description);
    return 0;
}
