// The outside hosts the YouTube client talks to: fixed values of the build,
// kept here and nowhere else. Functions that make requests take the hosts
// as an argument (by default a fresh YouTubeHosts{}), so tests point them at
// a server on 127.0.0.1; worker threads keep their own copy.
#pragma once

#include <string>

namespace mirabel {

struct YouTubeHosts {
    std::string innertube = "https://www.youtube.com";                        // web API: search and player
    std::string thumbnails = "https://i.ytimg.com";                           // thumbnail images
    std::string suggestions = "https://suggestqueries-clients6.youtube.com";  // search suggestions
};

}  // namespace mirabel
