// A test stream in HLS laid out as the service's live streams are: a master
// playlist of one H.264 picture variant with its AAC sound in a rendition of
// its own ("master.m3u8", "p_0.m3u8" and "p_1.m3u8"), in segments of 2 s
// ("s_0_N.ts" of the picture, "s_1_N.ts" of the sound), made by ffmpeg at
// once; and the routes that serve such a folder's files.
#pragma once

#include <dirent.h>

#include <string>

#include "base/json.hpp"
#include "base/process.hpp"

namespace mirabel::test {

// `seconds` of a moving pattern and a tone into `folder` (which exists).
// False when ffmpeg is missing or fails.
inline bool make_hls_stream(const std::string& folder, int seconds) {
    const std::string d = std::to_string(seconds);
    const auto made = run_quiet({"ffmpeg",
                                 "-loglevel",
                                 "error",
                                 "-y",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "testsrc=d=" + d + ":s=320x180:r=25",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "sine=f=440:d=" + d,
                                 "-c:v",
                                 "libx264",
                                 "-preset",
                                 "ultrafast",
                                 "-pix_fmt",
                                 "yuv420p",
                                 "-g",
                                 "50",
                                 "-keyint_min",
                                 "50",
                                 "-sc_threshold",
                                 "0",
                                 "-c:a",
                                 "aac",
                                 "-f",
                                 "hls",
                                 "-hls_time",
                                 "2",
                                 "-hls_playlist_type",
                                 "vod",
                                 "-master_pl_name",
                                 "master.m3u8",
                                 "-var_stream_map",
                                 "v:0,agroup:aud a:0,agroup:aud",
                                 "-hls_segment_filename",
                                 folder + "/s_%v_%d.ts",
                                 folder + "/p_%v.m3u8"});
    return made && *made == 0;
}

// Every file of `folder` served under `prefix` ("/hls/"), the one named
// `refuse` answered 403.
inline Json hls_folder_routes(const std::string& folder, const std::string& prefix, const std::string& refuse = "") {
    Json routes = Json::object();
    DIR* d = ::opendir(folder.c_str());
    while (const dirent* e = d ? ::readdir(d) : nullptr) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        routes[prefix + name] = name == refuse ? Json{{"status", 403}} : Json{{"file", folder + "/" + name}};
    }
    if (d) ::closedir(d);
    return routes;
}

}  // namespace mirabel::test
