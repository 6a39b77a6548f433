// The decoded thumbnails kept in memory, and the back-off of thumbnail
// addresses whose download failed. Both live in SharedState behind their
// own mutex; both are bounded.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/image.hpp"

namespace mirabel {

// 16 MB of decoded pixels: about seventy 320x180 thumbnails, more than ten
// pages of the grid.
inline constexpr std::size_t kThumbnailMemoryBytes = 16 * 1024 * 1024;

// Images by URL, at most `max_bytes` of pixels; the least recently used go
// first. An image larger than the bound alone is not kept.
class ThumbnailCache {
public:
    explicit ThumbnailCache(std::size_t max_bytes = kThumbnailMemoryBytes) : max_bytes_(max_bytes) {}

    // The image, without counting it as used (drawing reads this way).
    std::shared_ptr<const Image> find(const std::string& url) const;
    // The image, counted as just used.
    std::shared_ptr<const Image> use(const std::string& url);
    // Keeps the image as the most recently used, then drops the least
    // recently used ones until the bound holds.
    void insert(const std::string& url, std::shared_ptr<const Image> image);

    std::size_t bytes() const { return bytes_; }
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::shared_ptr<const Image> image;
        std::list<std::string>::iterator at;  // its place in order_
    };
    static std::size_t bytes_of(const Image& image) { return image.pixels.size() * sizeof(std::uint32_t); }

    std::size_t max_bytes_;
    std::size_t bytes_ = 0;
    std::list<std::string> order_;  // most recently used first
    std::unordered_map<std::string, Entry> entries_;
};

// When a thumbnail address that failed may be tried again: 2 s after the
// first failure, doubling up to 60 s. At most kMaxEntries addresses are
// remembered; past that the one due soonest is forgotten.
class RetryBackoff {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxEntries = 1024;
    static constexpr Clock::duration kFirst = std::chrono::seconds(2);
    static constexpr Clock::duration kLongest = std::chrono::seconds(60);

    bool may_try(const std::string& url, Clock::time_point now) const;
    void failed(const std::string& url, Clock::time_point now);
    void succeeded(const std::string& url) { entries_.erase(url); }
    // Whether the URL's last download failed (a card shows it cannot be had).
    bool failed_last(const std::string& url) const { return entries_.contains(url); }
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        Clock::time_point retry_at;
        Clock::duration wait;
    };
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace mirabel
