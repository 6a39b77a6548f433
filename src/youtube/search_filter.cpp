/*
 * Turns a SearchFilter into the request's parameter and into the names shown for it. search_params
 * maps the choices to field numbers and values, encode_proto writes them as bytes, and base64 and
 * percent-encoding make them text. The name lists are indexed by the enumerators' own values, and
 * next_filter_choice also takes its number of choices from them, so list and enumeration must keep
 * the same order and length.
 */
#include "youtube/search_filter.hpp"

#include "base/text.hpp"

namespace mirabel {

namespace {

// Seven bits per byte, lowest first, with the top bit set on all but the last byte: 300 becomes AC
// 02. Zero still writes one byte.
void put_varint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
}

// The values the service gives each choice (0: the field is left out).
std::uint64_t kind_value(SearchKind k) {
    switch (k) {
        case SearchKind::Videos: return 1;
        case SearchKind::Channels: return 2;
        case SearchKind::Playlists: return 3;
        case SearchKind::Any:
        // Live is sent as a feature field of its own, so it has no kind value here.
        case SearchKind::Live: return 0;
    }
    return 0;
}

// The wire values do not follow the enumeration: From4To20 is its second choice after Any but is
// sent as 3, so a plain cast would pick the wrong length.
std::uint64_t length_value(SearchLength l) {
    switch (l) {
        case SearchLength::Under4: return 1;
        case SearchLength::Over20: return 2;
        case SearchLength::From4To20: return 3;
        case SearchLength::Any: return 0;
    }
    return 0;
}

// Mapped by hand for the same reason: UploadDate is 1 in the enumeration and 2 on the wire.
std::uint64_t sort_value(SearchSort s) {
    switch (s) {
        case SearchSort::Rating: return 1;
        case SearchSort::UploadDate: return 2;
        case SearchSort::ViewCount: return 3;
        case SearchSort::Relevance: return 0;
    }
    return 0;
}

constexpr std::uint32_t kLiveFeatureField = 8;

}  // namespace

std::string encode_proto(const std::vector<ProtoField>& fields) {
    std::string out;
    for (const auto& f : fields) {
        // The tag holds the field number above three bits of wire type, 2 for length-delimited and
        // 0 for varint: nested field 2 gives 12 hex.
        put_varint(out, (static_cast<std::uint64_t>(f.number) << 3) | (f.nested ? 2U : 0U));
        if (f.nested) {
            put_varint(out, f.bytes.size());
            out += f.bytes;
        } else {
            put_varint(out, f.varint);
        }
    }
    return out;
}

std::string base64_encode(std::string_view bytes, bool url_safe) {
    const char* alphabet = url_safe ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                                    : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t chunk = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            // Bytes past the end count as zero, so the shifts below are the same for a short last
            // group.
            chunk = (chunk << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0U);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            // n input bytes fill n + 1 characters and the rest is padding: the single byte 08
            // gives "CA==".
            out += k <= n ? alphabet[(chunk >> (18 - 6 * k)) & 0x3F] : '=';
        }
    }
    return out;
}

std::string search_params(const SearchFilter& filter) {
    if (filter.empty()) return {};
    std::vector<ProtoField> inner;
    // The date alone is cast directly, so the order of UploadDate is part of the request format:
    // LastHour is sent as 1, ThisYear as 5.
    if (filter.date != UploadDate::Any) inner.push_back({1, static_cast<std::uint64_t>(filter.date), {}, false});
    if (const auto kind = kind_value(filter.kind)) inner.push_back({2, kind, {}, false});
    if (const auto length = length_value(filter.length)) inner.push_back({3, length, {}, false});
    if (filter.kind == SearchKind::Live) inner.push_back({kLiveFeatureField, 1, {}, false});
    std::vector<ProtoField> outer;
    if (const auto sort = sort_value(filter.sort)) outer.push_back({1, sort, {}, false});
    // The inner message is left out when only the sort is set. Videos alone gives inner bytes 10
    // 01, outer 12 02 10 01 and base64 "EgIQAQ==" before percent-encoding.
    if (!inner.empty()) outer.push_back({2, 0, encode_proto(inner), true});
    return percent_encode(base64_encode(encode_proto(outer)));
}

const std::vector<std::string>& kind_names() {
    static const std::vector<std::string> names = {"any kind", "videos", "channels", "playlists", "live"};
    return names;
}

const std::vector<std::string>& date_names() {
    static const std::vector<std::string> names = {"any", "last hour", "today", "this week", "this month", "this year"};
    return names;
}

const std::vector<std::string>& length_names() {
    static const std::vector<std::string> names = {"any length", "under 4 min", "4–20 min", "over 20 min"};
    return names;
}

const std::vector<std::string>& sort_names() {
    static const std::vector<std::string> names = {"relevance", "upload date", "view count", "rating"};
    return names;
}

FilterChoice filter_choice(const SearchFilter& filter, std::size_t part) {
    const std::vector<std::string>* names[] = {&kind_names(), &date_names(), &length_names(), &sort_names()};
    const std::size_t index[] = {static_cast<std::size_t>(filter.kind), static_cast<std::size_t>(filter.date),
                                 static_cast<std::size_t>(filter.length), static_cast<std::size_t>(filter.sort)};
    // The part is tested first, since the short circuit keeps index[part] inside the array.
    if (part >= 4 || index[part] >= names[part]->size()) return {};
    return {index[part], (*names[part])[index[part]]};
}

void next_filter_choice(SearchFilter& filter, std::size_t part) {
    const auto next = [](auto value, std::size_t count) {
        // The remainder wraps the last choice to the first: for the five kinds, Live (4) goes to 5
        // % 5 = 0, Any.
        return static_cast<decltype(value)>((static_cast<std::size_t>(value) + 1) % count);
    };
    switch (part) {
        case 0: filter.kind = next(filter.kind, kind_names().size()); break;
        case 1: filter.date = next(filter.date, date_names().size()); break;
        case 2: filter.length = next(filter.length, length_names().size()); break;
        case 3: filter.sort = next(filter.sort, sort_names().size()); break;
        default: break;
    }
}

std::string filter_summary(const SearchFilter& filter) {
    std::string out;
    const auto add = [&](const std::vector<std::string>& names, std::size_t index) {
        // Index 0 is the unset choice of each part and is left out, so videos from this week read
        // "videos, this week".
        if (index == 0 || index >= names.size()) return;
        if (!out.empty()) out += ", ";
        out += names[index];
    };
    add(kind_names(), static_cast<std::size_t>(filter.kind));
    add(date_names(), static_cast<std::size_t>(filter.date));
    add(length_names(), static_cast<std::size_t>(filter.length));
    add(sort_names(), static_cast<std::size_t>(filter.sort));
    return out;
}

}  // namespace mirabel
