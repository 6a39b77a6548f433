// A live stream's playlists: both readers, the variant a quality takes and
// the playlists handed to ffmpeg, over whatever the service might send.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "player/hls.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string_view base = "https://manifest.example/a/b/master.m3u8";
    if (auto master = mirabel::read_hls_master(text, base)) {
        for (const std::uint32_t quality : {0u, 144u, 720u, 1080u}) {
            if (const auto at = mirabel::choose_hls_variant(*master, quality)) {
                const auto& variant = master->variants[*at];
                (void)mirabel::local_master_playlist(variant, mirabel::hls_audio_of(*master, variant) != nullptr);
            }
        }
    }
    if (auto media = mirabel::read_hls_media(text, base)) {
        (void)mirabel::local_media_playlist(*media, "video");
        if (!media->segments.empty()) (void)mirabel::hls_segment(*media, media->segments.back().sequence);
    }
    (void)mirabel::resolve_hls_uri(base, text.substr(0, 512));
    return 0;
}
