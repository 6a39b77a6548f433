// A channel's Atom feed as the service (or anything in its place) answers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "youtube/feed.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)mirabel::read_channel_feed(std::string_view(reinterpret_cast<const char*>(data), size),
                                     "https://i.ytimg.com");
    return 0;
}
