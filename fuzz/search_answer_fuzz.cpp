// A search answer, a channel page (or its refusal), a watch-next answer, a
// playlist page or a suggestion answer: the JSON reading, the walks for
// videos and playlists and the continuation tokens.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "youtube/channel.hpp"
#include "youtube/curl.hpp"
#include "youtube/playlist.hpp"
#include "youtube/search.hpp"
#include "youtube/suggest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)mirabel::read_suggestions(bytes);
    auto answer = mirabel::parse_json_bytes(bytes);
    if (!answer) return 0;
    std::vector<mirabel::VideoItem> videos;
    mirabel::collect_videos(*answer, videos, "https://i.ytimg.com");
    std::vector<mirabel::VideoItem> filtered;
    mirabel::collect_videos(*answer, filtered, "https://i.ytimg.com", mirabel::Playlists::KeptWithChannels);
    (void)mirabel::find_continuation_token(*answer);
    (void)mirabel::read_channel_page(*answer, "UCsXVk37bltHxD1rDPwtNM8Q", "name", "https://i.ytimg.com");
    (void)mirabel::read_channel_refusal(*answer);
    (void)mirabel::read_related(*answer, "https://i.ytimg.com");
    (void)mirabel::read_playlist_cards(*answer, "https://i.ytimg.com");
    (void)mirabel::read_playlist_page(*answer, "https://i.ytimg.com");
    (void)mirabel::playlist_title(*answer);
    return 0;
}
