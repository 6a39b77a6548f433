#include "storage/records.hpp"

#include <array>

#include "base/json.hpp"

namespace mirabel {

namespace {

constexpr std::array<const char*, 6> kVideoKeys = {"id", "title", "author", "views", "duration", "thumbnail_url"};

constexpr JsonLimits kRecordLimits{.max_depth = 128, .reject_duplicate_keys = true};

OrderedJson video_to_json(const VideoItem& v) {
    OrderedJson o = OrderedJson::object();
    o["id"] = v.id;
    o["title"] = v.title;
    o["author"] = v.author;
    o["views"] = v.views;
    o["duration"] = v.duration;
    o["thumbnail_url"] = v.thumbnail_url;
    return o;
}

// Reads the record's text fields, named by `keys`, from an object or from an
// array of exactly that many texts.
template <std::size_t N>
std::optional<std::array<std::string, N>> read_fields(const Json& j, const std::array<const char*, N>& keys) {
    std::array<std::string, N> out;
    if (j.is_array()) {
        if (j.size() != N) return std::nullopt;
        for (std::size_t i = 0; i < N; ++i) {
            if (!j[i].is_string()) return std::nullopt;
            out[i] = j[i].get<std::string>();
        }
        return out;
    }
    if (!j.is_object()) return std::nullopt;
    for (std::size_t i = 0; i < N; ++i) {
        const auto it = j.find(keys[i]);
        if (it == j.end() || !it->is_string()) return std::nullopt;
        out[i] = it->template get<std::string>();
    }
    return out;
}

}  // namespace

std::string serialize_config(const AppConfig& config) {
    OrderedJson o = OrderedJson::object();
    o["region"] = config.region;
    return dump_json(o, 2);
}

std::string serialize_videos(const std::vector<VideoItem>& videos, JsonStyle style) {
    OrderedJson a = OrderedJson::array();
    for (const auto& v : videos) a.push_back(video_to_json(v));
    return dump_json(a, style == JsonStyle::Indented ? 2 : -1);
}

std::optional<AppConfig> parse_config(std::string_view text) {
    auto parsed = parse_json_text(text, kRecordLimits);
    if (!parsed) return std::nullopt;
    static constexpr std::array<const char*, 1> kKeys = {"region"};
    auto fields = read_fields(*parsed, kKeys);
    if (!fields) return std::nullopt;
    return AppConfig{std::move((*fields)[0])};
}

std::optional<std::vector<VideoItem>> parse_videos(std::string_view text) {
    auto parsed = parse_json_text(text, kRecordLimits);
    if (!parsed || !parsed->is_array()) return std::nullopt;
    std::vector<VideoItem> out;
    out.reserve(parsed->size());
    for (const auto& element : *parsed) {
        auto f = read_fields(element, kVideoKeys);
        if (!f) return std::nullopt;
        auto& s = *f;
        out.push_back(
            {std::move(s[0]), std::move(s[1]), std::move(s[2]), std::move(s[3]), std::move(s[4]), std::move(s[5])});
    }
    return out;
}

}  // namespace mirabel
