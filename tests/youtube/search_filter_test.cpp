/*
 * Pins the params text that carries a search's filters, from single bytes up to the form that is
 * sent. encode_proto writes message fields, base64_encode turns bytes into text, and search_params
 * gives the finished text for a SearchFilter, its padding written as %3D. The expected values are
 * literals, so a changed field number or field order fails here. filter_summary gives the readable
 * form and also labels failures in the table.
 */
#include "youtube/search_filter.hpp"

#include <gtest/gtest.h>

#include "youtube/channel.hpp"
#include "youtube/playlist.hpp"

namespace mirabel {
namespace {

// The wire form against params the service's clients sent: the recorded
// searches' filters (with their field 30, in the "-_" alphabet) and the
// channel tabs' params.
TEST(SearchFilter, EncoderMatchesRecordedParams) {
    const auto type_filter = [](std::uint64_t type) {
        // A field is its number, an integer, bytes, and whether the bytes are what is written.
        // Type 1 gives 12 02 10 01 for the nested message and F0 01 01 for field 30, in base64
        // EgIQAfABAQ==.
        return encode_proto({{2, 0, encode_proto({{2, type, {}, false}}), true}, {30, 1, {}, false}});
    };
    EXPECT_EQ(base64_encode(type_filter(1), true), "EgIQAfABAQ==");
    EXPECT_EQ(base64_encode(type_filter(2), true), "EgIQAvABAQ==");
    EXPECT_EQ(base64_encode(type_filter(3), true), "EgIQA_ABAQ==");
    // Byte 03 followed by F0 yields the six-bit value 63, where the two alphabets differ: _ above,
    // / by default.
    EXPECT_EQ(base64_encode(type_filter(3)), "EgIQA/ABAQ==");
    const auto tab = [](const std::string& name, std::uint32_t inner) {
        // An empty message must still be written, as its tag and a zero length: 42 00 when inner
        // is 8.
        const std::string empty_message = encode_proto({{inner, 0, {}, true}});
        return base64_encode(
            encode_proto({{2, 0, name, true}, {110, 0, encode_proto({{1, 0, empty_message, true}}), true}}));
    };
    EXPECT_EQ(tab("videos", 7), kChannelVideosParams);
    EXPECT_EQ(tab("playlists", 8), kChannelPlaylistsParams);
    EXPECT_EQ(base64_encode(""), "");
    EXPECT_EQ(base64_encode("a"), "YQ==");
    EXPECT_EQ(base64_encode("ab"), "YWI=");
    EXPECT_EQ(base64_encode("abc"), "YWJj");
    // 300 takes two bytes, low seven bits first: 44 with the continuation bit set is AC, then 300
    // / 128 leaves 02. The leading 08 is field 1 as an integer.
    EXPECT_EQ(encode_proto({{1, 300, {}, false}}), std::string("\x08\xac\x02", 3));
}

// Each choice's params. "Videos" is the value clients send; the others
// follow the message's field layout (sort 1; filters 2: date 1, kind 2,
// length 3, live 8).
TEST(SearchFilter, ParamsTable) {
    using K = SearchKind;
    using D = UploadDate;
    using L = SearchLength;
    using S = SearchSort;
    struct Case {
        SearchFilter filter;
        const char* params;
    };
    // Choices left at Any or Relevance write no field, so the default filter is empty text. This
    // week with under 4 minutes is 12 04 08 03 18 01: six bytes, hence no padding. The length
    // codes do not run by length: over 20 is 2, 4 to 20 is 3.
    const Case cases[] = {
        {{}, ""},
        {{K::Videos, D::Any, L::Any, S::Relevance}, "EgIQAQ%3D%3D"},
        {{K::Channels, D::Any, L::Any, S::Relevance}, "EgIQAg%3D%3D"},
        {{K::Playlists, D::Any, L::Any, S::Relevance}, "EgIQAw%3D%3D"},
        {{K::Live, D::Any, L::Any, S::Relevance}, "EgJAAQ%3D%3D"},
        {{K::Any, D::LastHour, L::Any, S::Relevance}, "EgIIAQ%3D%3D"},
        {{K::Any, D::Today, L::Any, S::Relevance}, "EgIIAg%3D%3D"},
        {{K::Any, D::ThisWeek, L::Any, S::Relevance}, "EgIIAw%3D%3D"},
        {{K::Any, D::ThisMonth, L::Any, S::Relevance}, "EgIIBA%3D%3D"},
        {{K::Any, D::ThisYear, L::Any, S::Relevance}, "EgIIBQ%3D%3D"},
        {{K::Any, D::Any, L::Under4, S::Relevance}, "EgIYAQ%3D%3D"},
        {{K::Any, D::Any, L::From4To20, S::Relevance}, "EgIYAw%3D%3D"},
        {{K::Any, D::Any, L::Over20, S::Relevance}, "EgIYAg%3D%3D"},
        // The same as the program's "latest" searches always sent.
        {{K::Any, D::Any, L::Any, S::UploadDate}, "CAI%3D"},
        {{K::Any, D::Any, L::Any, S::ViewCount}, "CAM%3D"},
        {{K::Any, D::Any, L::Any, S::Rating}, "CAE%3D"},
        {{K::Any, D::ThisWeek, L::Under4, S::Relevance}, "EgQIAxgB"},
        {{K::Videos, D::Today, L::Any, S::UploadDate}, "CAISBAgCEAE%3D"},
        {{K::Live, D::Any, L::Any, S::ViewCount}, "CAMSAkAB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(search_params(c.filter), c.params) << filter_summary(c.filter);
    }
}

TEST(SearchFilter, Summary) {
    EXPECT_EQ(filter_summary({}), "");
    // Parts come in the order kind, date, length, sort, and a choice left at its default adds
    // none.
    EXPECT_EQ(filter_summary({SearchKind::Any, UploadDate::ThisWeek, SearchLength::Under4, SearchSort::Relevance}),
              "this week, under 4 min");
    EXPECT_EQ(filter_summary({SearchKind::Live, UploadDate::Any, SearchLength::From4To20, SearchSort::Rating}),
              "live, 4–20 min, rating");
    EXPECT_EQ(kind_names().size(), 5U);
    EXPECT_EQ(date_names().size(), 6U);
    EXPECT_EQ(length_names().size(), 4U);
    EXPECT_EQ(sort_names().size(), 4U);
}

}  // namespace
}  // namespace mirabel
