/*
 * Decodes, checks, cuts, splits and case-folds UTF-8 text. The functions that walk a whole text do
 * so through `utf8_next`, which moves `pos` on by at least one byte even on bad input, so their
 * loops end. `utf8_append` is the way back from a code point to bytes. Nothing is kept between
 * calls.
 */
#include "base/utf8.hpp"

namespace mirabel {

namespace {

// Gives 0 for a byte that cannot start a character: continuation bytes, C0 and C1, which could
// only begin overlong forms, and F5 upwards, which would pass U+10FFFF.
int sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

char32_t utf8_next(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    const int len = sequence_length(lead);
    if (len == 1) {
        ++pos;
        return lead;
    }
    if (len == 0 || pos + len > text.size()) {
        ++pos;
        return kReplacementChar;
    }
    // Keeps the lead byte's payload bits, then each continuation adds six. For E2 82 AC the mask
    // is 0F, and the value goes from 2 to 82 to 20AC, the euro sign.
    char32_t c = lead & (0xFF >> (len + 1));
    for (int i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if (!is_continuation(b)) {
            // Skips the lead byte alone, so a good character after it survives: E2 41 gives U+FFFD
            // and then "A".
            ++pos;
            return kReplacementChar;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    const bool overlong = (len == 3 && c < 0x800) || (len == 4 && c < 0x10000);
    if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        ++pos;
        return kReplacementChar;
    }
    pos += len;
    return c;
}

bool utf8_valid(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        if (utf8_next(text, pos) == kReplacementChar) {
            // A genuine U+FFFD is three bytes long; a bad byte advances one.
            if (pos - start != 3) return false;
        }
    }
    return true;
}

// With "a" and a euro sign, four bytes, and a limit of 3, the cut steps back from 3 to 1 and "a"
// is returned.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // The byte at the cut starts a character unless it continues one; a
    // character has at most three continuation bytes.
    std::size_t cut = max_bytes;
    while (cut > 0 && max_bytes - cut < 3 && is_continuation(static_cast<unsigned char>(text[cut]))) --cut;
    if (is_continuation(static_cast<unsigned char>(text[cut]))) cut = max_bytes;  // no character to keep whole
    return text.substr(0, cut);
}

void utf8_pop_back(std::string& text) {
    if (text.empty()) return;
    std::size_t start = text.size() - 1;
    // Step back over at most three continuation bytes to the lead byte.
    while (start > 0 && text.size() - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) {
        --start;
    }
    std::size_t pos = start;
    utf8_next(text, pos);
    // For C3 A9 80 the start falls on C3, but decoding ends at 2 of 3 bytes, so only the stray 80
    // is removed and the character before it stays.
    if (pos == text.size()) {
        text.resize(start);
    } else {
        text.pop_back();  // the tail is not one well-formed character
    }
}

// The lead byte carries the length and top bits, the rest six bits each: U+00E9 becomes C3 A9.
void utf8_append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::vector<std::string> split_unicode_words(std::string_view text) {
    std::vector<std::string> words;
    std::string current;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = utf8_next(text, pos);
        if (is_unicode_space(c)) {
            if (!current.empty()) words.push_back(std::move(current));
            // A string that was moved from has no specified content, so it is emptied before the
            // next word.
            current.clear();
        } else {
            // Copies the original bytes, so invalid ones stay as they were instead of becoming
            // U+FFFD.
            current.append(text.substr(start, pos - start));
        }
    }
    if (!current.empty()) words.push_back(std::move(current));
    return words;
}

std::string trim_unicode_space(std::string_view text) {
    std::size_t first = 0, end = 0, pos = 0;
    bool seen = false;
    while (pos < text.size()) {
        const std::size_t start = pos;
        if (!is_unicode_space(utf8_next(text, pos))) {
            if (!seen) first = start;
            seen = true;
            // Moves past each character that is not a space, so inner spaces are kept: "  a b "
            // gives first 2, end 5 and "a b".
            end = pos;
        }
    }
    return seen ? std::string(text.substr(first, end - first)) : std::string();
}

char32_t fold_case(char32_t c) {
    // In these blocks upper and lower case alternate, and the parity of the upper case changes
    // from range to range.
    const auto even_upper = [&](char32_t from, char32_t to) { return c >= from && c <= to && c % 2 == 0; };
    const auto odd_upper = [&](char32_t from, char32_t to) { return c >= from && c <= to && c % 2 == 1; };
    // U+00D7 is the multiplication sign, which sits among the capitals but has no lower case.
    if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
    // U+0130 (I with a dot) has no simple lower case of its own.
    if (even_upper(0x100, 0x12F) || even_upper(0x132, 0x137) || odd_upper(0x139, 0x148) || even_upper(0x14A, 0x177) ||
        odd_upper(0x179, 0x17E)) {
        return c + 1;
    }
    // The lower case of U+0178 lies back in Latin-1, outside the pairs above.
    if (c == 0x178) return 0xFF;
    if (c == 0x1A0 || c == 0x1AF) return c + 1;  // Ơ Ư
    if (even_upper(0x1E00, 0x1E95) || even_upper(0x1EA0, 0x1EFF)) return c + 1;
    // U+03A2 is an unassigned gap in the Greek capitals.
    if ((c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x410 && c <= 0x42F)) return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    return c;
}

std::string fold_case(std::string_view text) {
    std::string out;
    // Only a first estimate: an invalid byte grows to the three bytes of U+FFFD.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) utf8_append(out, fold_case(utf8_next(text, pos)));
    return out;
}

}  // namespace mirabel
