#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace mirabel {
namespace {

TEST(Utf8, DecodesScalarsAndReplacesBadBytes) {
    struct Case {
        std::string text;
        std::u32string want;
    };
    // Some literals are split because a hex escape takes in every hex digit after it: "\xFFa"
    // would be one escape, not FF and then a.
    const std::vector<Case> cases = {
        {"a", U"a"},
        {"Đà", U"Đà"},
        {"\xE2\x80\xA2", U"\u2022"},
        {"\xF0\x9F\x93\xBA", U"\U0001F4FA"},
        {"\xFF"
         "a",
         U"\uFFFDa"},
        {"\xC3", U"\uFFFD"},  // truncated
        {"\xE1\xBA"
         "a",
         U"\uFFFD\uFFFDa"},                       // truncated in the middle
        {"\xC0\xAF", U"\uFFFD\uFFFD"},            // overlong
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
        {"\xEF\xBF\xBD", U"\uFFFD"},              // a genuine U+FFFD
    };
    for (const auto& c : cases) {
        std::u32string got;
        // utf8_next moves pos itself, so it must advance even on a bad byte or this loop would not
        // end. E1 BA a takes three calls, one per byte.
        for (std::size_t pos = 0; pos < c.text.size();) got += utf8_next(c.text, pos);
        EXPECT_EQ(got, c.want) << c.text;
    }
    // A genuine U+FFFD decodes to the same character as a bad byte, so validity cannot be judged
    // from the decoded text.
    EXPECT_TRUE(utf8_valid("Tôi \xEF\xBF\xBD"));
    EXPECT_FALSE(utf8_valid("\xC3"));
}

TEST(Utf8, PopBackRemovesWholeCharacters) {
    // A cut sequence loses one byte per call: a E1 BA becomes a E1, not a.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""}, {"ab", "a"}, {"aĐ", "a"}, {"a\xF0\x9F\x93\xBA", "a"}, {"a\xE1\xBA", "a\xE1"}, {"\x80\x80", "\x80"},
    };
    for (auto [in, want] : cases) {
        std::string s = in;
        utf8_pop_back(s);
        EXPECT_EQ(s, want) << in;
    }
}

// A bounded text is cut before the character that would not fit whole:
// CJK (three bytes a character), Vietnamese (one to three), emoji (four).
TEST(Utf8, APrefixEndsBetweenCharacters) {
    const struct {
        std::string text;
        std::size_t bound;
        std::string want;
    } cases[] = {
        {"日本語のタイトル", 7, "日本"},
        {"日本語のタイトル", 6, "日本"},
        {"日本語のタイトル", 100, "日本語のタイトル"},
        {"Tiếng Việt", 4, "Ti"},
        {"Tiếng Việt", 5, "Tiế"},
        {"Tiếng Việt", 12, "Tiếng Vi"},
        {"Tiếng Việt", 14, "Tiếng Việt"},
        {"ok \xF0\x9F\x8E\xB5\xF0\x9F\x8E\xB6", 6, "ok "},
        {"ok \xF0\x9F\x8E\xB5\xF0\x9F\x8E\xB6", 7, "ok \xF0\x9F\x8E\xB5"},
        {"\x80\x80\x80\x80\x80", 2, "\x80\x80"},  // no character to keep whole: cut where the bound is
        {"", 3, ""},
    };
    for (const auto& c : cases) {
        const std::string_view cut = utf8_prefix(c.text, c.bound);
        EXPECT_EQ(cut, c.want) << c.text << " " << c.bound;
        EXPECT_LE(cut.size(), c.bound);
    }
}

TEST(Utf8, CaseFoldingAndTrimming) {
    const std::pair<std::string, std::string> folded[] = {
        {"Hello KITTY 123", "hello kitty 123"},
        {"ĐÀ LẠT Ơ Ư ẤỂỖ", "đà lạt ơ ư ấểỗ"},    // Vietnamese
        {"ÀÉÎÕÜ × ß ÿŸ", "àéîõü × ß ÿÿ"},        // Latin-1: × and ß stay
        {"ĀĞŁŃŽ İ ı", "āğłńž İ ı"},              // Latin Extended-A; the dotted and dotless i stay
        {"ΑΒΓ ΣΩ АБВЯ ЁЂЏ", "αβγ σω абвя ёђџ"},  // Greek and Cyrillic
        {"日本 😀", "日本 😀"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},  // a bad byte is read as U+FFFD
    };
    for (const auto& [text, want] : folded) EXPECT_EQ(fold_case(text), want) << text;

    const std::pair<std::string, std::string> trimmed[] = {
        {"  cats  ", "cats"}, {"\t\u3000a b\u00A0", "a b"}, {"   ", ""}, {"", ""}, {"x", "x"}};
    for (const auto& [text, want] : trimmed) EXPECT_EQ(trim_unicode_space(text), want) << text;
}

}  // namespace
}  // namespace mirabel
