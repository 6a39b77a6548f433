/*
 * Builds the suggestion address, fetches it with curl and reads the JSON answer into a short list
 * of distinct texts. fetch_suggestions ties the steps together and hands on the first error it
 * meets, so a caller can tell a failed request from an answer that simply holds no suggestions.
 */
#include "youtube/suggest.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "youtube/categories.hpp"
#include "youtube/curl.hpp"

namespace mirabel {

namespace {

// Suggestion answers are a few hundred bytes.
constexpr std::size_t kMaxSuggestAnswer = 64 * 1024;

}  // namespace

std::string suggest_url(const std::string& text, const std::string& region, const std::string& host) {
    const LanguageCountry lc = language_and_country(region);
    return host + "/complete/search?client=youtube&ds=yt&gl=" + percent_encode(lc.gl) + "&hl=" + percent_encode(lc.hl) +
           "&q=" + percent_encode(text) + "&xhr=t";
}

Result<std::vector<std::string>> read_suggestions(std::string_view answer) {
    auto parsed = parse_json_bytes(answer);
    if (!parsed) return Error{"not JSON"};
    const Json& j = *parsed;
    // The size is tested before either element is touched; an empty second array passes and gives
    // an empty list.
    if (!j.is_array() || j.size() < 2 || !j[0].is_string() || !j[1].is_array()) {
        return Error{"not a suggestion list"};
    }
    std::vector<std::string> out;
    for (const Json& entry : j[1]) {
        // One malformed entry rejects the whole answer, but entries after the last one needed are
        // not looked at.
        if (!entry.is_array() || entry.empty() || !entry[0].is_string()) return Error{"a suggestion that is no text"};
        std::string s = trim_unicode_space(entry[0].get<std::string>());
        // Compared after trimming, so "cat" and "cat " count as one suggestion and the first keeps
        // its place.
        if (s.empty() || std::find(out.begin(), out.end(), s) != out.end()) continue;
        out.push_back(std::move(s));
        if (out.size() == kMaxSuggestions) break;
    }
    return out;
}

Result<std::vector<std::string>> fetch_suggestions(const std::string& text, const std::string& region,
                                                   const YouTubeHosts& hosts, CommandRunner& runner) {
    const std::string url = suggest_url(text, region, hosts.suggestions);
    if (!is_web_url(url)) return Error{"not a web address"};
    auto result = run_curl(suggest_args(url), kMaxSuggestAnswer, runner);
    if (!result) return result.error();
    if (!result->succeeded()) return Error{"no answer"};
    return read_suggestions(result->out);
}

}  // namespace mirabel
