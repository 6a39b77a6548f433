// Search suggestions: what YouTube's search box offers for the text typed
// so far. The address and the answer's reader are pure; the fetch blocks
// until curl is done and fails as a value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/machine.hpp"
#include "base/result.hpp"
#include "youtube/hosts.hpp"

namespace mirabel {

// The dialog shows at most this many.
inline constexpr std::size_t kMaxSuggestions = 6;

// What a suggestion request brought for `text`: the suggestions, or why
// there are none.
struct SuggestionAnswer {
    std::string text;
    Result<std::vector<std::string>> suggestions = std::vector<std::string>{};
};

// GET host + "/complete/search?client=youtube&ds=yt&gl=GL&hl=HL&q=TEXT&xhr=t"
// with the region's country and language and the text percent-encoded.
std::string suggest_url(const std::string& text, const std::string& region,
                        const std::string& host = YouTubeHosts{}.suggestions);

// The suggestions of an answer ["text", [["suggestion", 0, [...]], ...],
// {...}], in order, at most kMaxSuggestions, each once; an answer of any
// other shape is an error saying what is wrong. (The answer's first text
// is the service's copy of the query and is not compared: which text an
// answer belongs to is known from the request.)
Result<std::vector<std::string>> read_suggestions(std::string_view answer);

Result<std::vector<std::string>> fetch_suggestions(const std::string& text, const std::string& region,
                                                   const YouTubeHosts& hosts = YouTubeHosts{},
                                                   CommandRunner& runner = real_machine());

}  // namespace mirabel
