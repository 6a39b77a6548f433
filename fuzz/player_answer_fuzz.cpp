// A player answer: the JSON reading and the choice of streams.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "player/resolve.hpp"
#include "youtube/curl.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto answer = mirabel::parse_json_bytes(std::string_view(reinterpret_cast<const char*>(data), size));
    if (answer) (void)mirabel::choose_streams(*answer);
    return 0;
}
