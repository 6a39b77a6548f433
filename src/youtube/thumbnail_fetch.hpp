// Thumbnails for the grid: in memory, on disk under cache/, or downloaded by
// a small fixed pool of worker threads. Nothing here waits on the network.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "base/machine.hpp"
#include "core/shared_state.hpp"
#include "youtube/thumbnail.hpp"

namespace mirabel {

// Download workers, started on the first request; downloads waiting for
// one, at most (a request past that is dropped and made again when its page
// is shown again); thumbnail files kept under cache/, at most (the least
// recently used are removed first).
inline constexpr int kThumbnailWorkers = 3;
inline constexpr std::size_t kThumbnailQueue = 64;
inline constexpr std::size_t kThumbnailFiles = 512;

// Asked by the main loop for a card in view: the image when it is in memory
// (counted as used) or in the disk cache (decoded and kept in memory);
// otherwise nothing, with a download queued unless one for the URL is
// queued or running already, or the URL failed and its back-off has not
// passed. When a download succeeds the image is kept in memory, its file
// written under `cache_dir`, and needs_redraw raised; when it fails the
// URL's back-off grows. The workers run curl through `runner`, which must
// outlive the download. Main thread.
std::shared_ptr<const Thumbnail> request_thumbnail(
    const SharedState& shared, const std::string& url, const std::string& cache_dir = "cache",
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now(),
    CommandRunner& runner = real_machine());

// The image when it is in memory; no side effect (drawing uses this).
std::shared_ptr<const Thumbnail> find_thumbnail(const SharedState& shared, const std::string& url);

// Removes the least recently used thumbnail files of `cache_dir` (by their
// modification time) until at most `keep` are left; other files stay.
void prune_thumbnail_files(const std::string& cache_dir, std::size_t keep = kThumbnailFiles);

}  // namespace mirabel
