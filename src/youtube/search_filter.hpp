// The filters of a search (kind, upload date, length, sort) and the
// request's `params` they become: the service's own protobuf message
// (sort as field 1; the filter message as field 2, holding the upload date
// as field 1, the kind as field 2, the length as field 3 and "live" as
// feature field 8), base64 and percent-encoded as the web client sends it.
// Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirabel {

enum class SearchKind : std::uint8_t { Any, Videos, Channels, Playlists, Live };
enum class UploadDate : std::uint8_t { Any, LastHour, Today, ThisWeek, ThisMonth, ThisYear };
enum class SearchLength : std::uint8_t { Any, Under4, From4To20, Over20 };
enum class SearchSort : std::uint8_t { Relevance, UploadDate, ViewCount, Rating };

struct SearchFilter {
    SearchKind kind = SearchKind::Any;
    UploadDate date = UploadDate::Any;
    SearchLength length = SearchLength::Any;
    SearchSort sort = SearchSort::Relevance;

    bool empty() const { return *this == SearchFilter{}; }
    bool operator==(const SearchFilter&) const = default;
};

// Protobuf's wire form for the few fields the filters need: a varint field
// or a length-delimited one, in the order given.
struct ProtoField {
    std::uint32_t number = 0;
    std::uint64_t varint = 0;
    std::string bytes;  // a message's (or a string's) bytes when `nested`
    bool nested = false;
};
std::string encode_proto(const std::vector<ProtoField>& fields);

// RFC 4648 base64: the standard alphabet with padding, or (url_safe) the
// "-_" alphabet with padding.
std::string base64_encode(std::string_view bytes, bool url_safe = false);

// The filters' message, base64 (standard alphabet) and percent-encoded;
// "" when no filter is set.
std::string search_params(const SearchFilter& filter);

// The filters' names as the results' title bar shows them, in the order
// of the row (kind, date, length, sort), joined by ", "; "" when none is set.
std::string filter_summary(const SearchFilter& filter);

// The choices of each part of the row, in the order of the enumerations,
// as the row words them (the first: "any kind", "any date", "any length",
// "relevance").
const std::vector<std::string>& kind_names();
const std::vector<std::string>& date_names();
const std::vector<std::string>& length_names();
const std::vector<std::string>& sort_names();

// One part of the row (0 kind, 1 upload date, 2 length, 3 sort): the
// index of its choice and the choice's name; a part past the row is
// {0, ""}.
struct FilterChoice {
    std::size_t index = 0;
    std::string name;
};
FilterChoice filter_choice(const SearchFilter& filter, std::size_t part);

// The part's next choice, after the last its first again.
void next_filter_choice(SearchFilter& filter, std::size_t part);

}  // namespace mirabel
