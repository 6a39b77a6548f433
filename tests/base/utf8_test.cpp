/*
 * Checks the UTF-8 helpers on valid, truncated and malformed text: decoding, validity, removing
 * the last character, case folding and trimming. Bad bytes are expected to give U+FFFD or be
 * removed singly, not to stop the work.
 */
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
