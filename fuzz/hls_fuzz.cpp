// A live stream's playlists: both readers, the variant a quality takes, the
// numbering of a window that starts again and the playlists handed to
// ffmpeg, over whatever the service might send.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "player/proxy/hls.hpp"
#include "player/proxy/live_stream.hpp"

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
        // The same window read again after a later one: numbered on.
        mirabel::HlsNumbering numbering{.first = media->media_sequence + 1};
        mirabel::HlsMedia again = *media;
        (void)mirabel::renumber_hls(again, numbering, media->segments.size());
        (void)mirabel::renumber_hls(*media, numbering, again.segments.empty() ? 0 : again.segments.back().sequence + 1);
        (void)mirabel::local_media_playlist(*media, "video");
        if (!media->segments.empty()) (void)mirabel::hls_segment(*media, media->segments.back().sequence);
    }
    (void)mirabel::resolve_hls_uri(base, text.substr(0, 512));
    return 0;
}
