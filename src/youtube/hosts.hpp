// The outside hosts the YouTube client talks to: fixed values of the build,
// kept here and nowhere else. Functions that make requests take the base
// address as an argument, so tests point them at a server on 127.0.0.1.
#pragma once

#include <string>

namespace mirabel {

struct YouTubeHosts {
    std::string innertube = "https://www.youtube.com";  // web API: search and player
    std::string thumbnails = "https://i.ytimg.com";     // thumbnail images
};

// Never destroyed: detached worker threads may still read it while the
// process exits.
inline const YouTubeHosts& kYouTubeHosts = *new YouTubeHosts{};

}  // namespace mirabel
