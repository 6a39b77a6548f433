/*
 * Keeps decoded images within a byte budget and spaces out retries of failed addresses. In the
 * cache a list holds the order of use and a map finds the entries, each pointing at its list node,
 * so list, map and byte count must change together. Callers share ownership, so an image they
 * still hold outlives its eviction.
 */
#include "core/thumbnail_cache.hpp"

#include <algorithm>

namespace mirabel {

std::shared_ptr<const Image> ThumbnailCache::find(const std::string& url) const {
    const auto it = entries_.find(url);
    return it == entries_.end() ? nullptr : it->second.image;
}

std::shared_ptr<const Image> ThumbnailCache::use(const std::string& url) {
    const auto it = entries_.find(url);
    if (it == entries_.end()) return nullptr;
    // splice relinks the node without copying it, so the iterator stored in the entry stays valid.
    order_.splice(order_.begin(), order_, it->second.at);
    return it->second.image;
}

void ThumbnailCache::insert(const std::string& url, std::shared_ptr<const Image> image) {
    if (!image) return;
    if (auto it = entries_.find(url); it != entries_.end()) {
        bytes_ -= bytes_of(*it->second.image);
        order_.erase(it->second.at);
        entries_.erase(it);
    }
    const std::size_t size = bytes_of(*image);
    // The old image is already gone here, so an oversized replacement leaves the URL with none.
    if (size > max_bytes_) return;
    order_.push_front(url);
    entries_.emplace(url, Entry{std::move(image), order_.begin()});
    bytes_ += size;
    // The new entry sits at the front and fits alone, so the loop stops before reaching it.
    while (bytes_ > max_bytes_) {
        const auto last = entries_.find(order_.back());
        bytes_ -= bytes_of(*last->second.image);
        entries_.erase(last);
        order_.pop_back();
    }
}

bool RetryBackoff::may_try(const std::string& url, Clock::time_point now) const {
    const auto it = entries_.find(url);
    return it == entries_.end() || now >= it->second.retry_at;
}

void RetryBackoff::failed(const std::string& url, Clock::time_point now) {
    auto it = entries_.find(url);
    if (it == entries_.end()) {
        if (entries_.size() >= kMaxEntries) {
            entries_.erase(std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
                return a.second.retry_at < b.second.retry_at;
            }));
        }
        entries_.emplace(url, Entry{now + kFirst, kFirst});
        return;
    }
    // Successive waits run 2, 4, 8, 16, 32, then 60 s, as 64 is capped.
    it->second.wait = std::min(it->second.wait * 2, kLongest);
    it->second.retry_at = now + it->second.wait;
}

}  // namespace mirabel
