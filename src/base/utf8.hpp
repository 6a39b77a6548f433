// UTF-8 helpers for texts that come from files, the network and the user.
// Invalid sequences never fail: the decoder yields U+FFFD for each bad byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mirabel {

constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the scalar value at `pos` and advances `pos` past it (by one byte
// for an invalid sequence). `pos` must be < text.size().
char32_t utf8_next(std::string_view text, std::size_t& pos);

bool utf8_valid(std::string_view text);

// Removes the last whole character (a lone trailing invalid byte counts as
// one character). Nothing happens to an empty string.
void utf8_pop_back(std::string& text);

void utf8_append(std::string& out, char32_t c);

// At most `max_bytes` of the text, cut before a character that would not
// fit whole, so a bounded text never ends inside a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// The Unicode White_Space property.
bool is_unicode_space(char32_t c);

// The text without the Unicode white space at either end.
std::string trim_unicode_space(std::string_view text);

// Simple case folding (upper case to lower) of the scripts the program's
// users type and read: Latin (with Vietnamese), Greek and Cyrillic. Other
// characters stay as they are; so do invalid bytes (as U+FFFD).
char32_t fold_case(char32_t c);
std::string fold_case(std::string_view text);

// Splits at runs of Unicode white space; no empty pieces.
std::vector<std::string> split_unicode_words(std::string_view text);

}  // namespace mirabel
