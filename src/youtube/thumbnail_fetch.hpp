// request_thumbnail: never waits on the network.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/shared_state.hpp"
#include "youtube/thumbnail.hpp"

namespace mirabel {

// The image when it is in memory or in the disk cache; otherwise nothing,
// with a download started unless one for the URL is already running. When
// the download succeeds the image is put in the map and needs_redraw raised.
// Called on the main thread.
std::shared_ptr<const Thumbnail> request_thumbnail(const SharedState& shared, const std::string& url,
                                                   const std::string& cache_dir = "cache");

}  // namespace mirabel
