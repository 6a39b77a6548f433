#include "youtube/curl.hpp"

#include <algorithm>

#include "youtube/trust.hpp"

namespace mirabel {

namespace {

// Redirects a request may follow, each held to the protocol limit.
constexpr const char* kMaxRedirects = "5";

CurlArgs with_common(std::initializer_list<std::string> rest) {
    CurlArgs args = {"-4", "-s", "-S", "-L"};
    const CurlArgs trust = trust_args(true);
    args.insert(args.end(), trust.begin(), trust.end());
    args.insert(args.end(), rest);
    return args;
}

}  // namespace

CurlArgs trust_args(bool follows_redirects) {
    const ConnectionTrust& trust = connection_trust();
    const std::string limit = protocol_limit(trust);
    CurlArgs args = {"--globoff", "--proto", limit};
    if (follows_redirects) args.insert(args.end(), {"--proto-redir", limit, "--max-redirs", kMaxRedirects});
    if (!trust.ca_bundle.empty()) args.insert(args.end(), {"--cacert", trust.ca_bundle});
    return args;
}

bool is_web_url(std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); }

CurlArgs search_args(const std::string& body, const std::string& url) {
    return with_common({"--connect-timeout", "6", "--max-time", "18", "-X", "POST", "-H",
                        "Content-Type: application/json", "-d", body, url});
}

CurlArgs thumbnail_args(const std::string& url) {
    return with_common({"--connect-timeout", "3", "--max-time", "6", "--tcp-nodelay", url});
}

CurlArgs catalogue_args(const std::string& url) {
    return with_common({"--connect-timeout", "6", "--max-time", "12", url});
}

CurlArgs captions_args(const std::string& url) {
    return with_common({"--connect-timeout", "6", "--max-time", "15", "--fail", url});
}

CurlArgs live_playlist_args(const std::string& url) {
    return with_common({"--connect-timeout", "6", "--max-time", "10", "-w", "\n%{http_code}", url});
}

CurlArgs segments_args(const std::string& url) {
    return with_common({"--connect-timeout", "4", "--max-time", "6", "-w", "\n%{http_code}", url});
}

CurlArgs suggest_args(const std::string& url) {
    return with_common({"--connect-timeout", "3", "--max-time", "5", url});
}

CurlArgs player_args(const std::vector<std::string>& headers, const std::string& body, const std::string& url) {
    CurlArgs args = with_common({"--connect-timeout", "6", "--max-time", "25", "-X", "POST"});
    for (const auto& h : headers) {
        args.push_back("-H");
        args.push_back(h);
    }
    args.insert(args.end(), {"-d", body, url});
    return args;
}

CurlArgs proxy_upstream_batch_args(const std::vector<std::optional<std::string>>& ranges, const std::string& url,
                                   std::optional<std::uint32_t> stall_seconds) {
    CurlArgs args;
    for (const auto& range : ranges) {
        args.push_back(args.empty() ? "--fail-early" : "--next");
        const CurlArgs one = proxy_upstream_args(range, url, stall_seconds);
        args.insert(args.end(), one.begin(), one.end());
    }
    return args;
}

CurlArgs proxy_upstream_args(const std::optional<std::string>& range, const std::string& url,
                             std::optional<std::uint32_t> stall_seconds) {
    CurlArgs args = {"-s", "--fail", "-N", "-L", "-4"};
    const CurlArgs trust = trust_args(true);
    args.insert(args.end(), trust.begin(), trust.end());
    args.insert(args.end(), {"--connect-timeout", "8", "-A", "Mozilla/5.0", "-D", "-"});
    if (stall_seconds) args.insert(args.end(), {"--speed-limit", "1", "--speed-time", std::to_string(*stall_seconds)});
    if (range) {
        args.push_back("-r");
        args.push_back(*range);
    }
    args.push_back(url);
    return args;
}

CurlArgs download_pieces_args(const std::vector<std::string>& ranges, const std::string& url,
                              const std::string& part_path, std::uint32_t stall_seconds) {
    CurlArgs args;
    for (const auto& range : ranges) {
        args.push_back(args.empty() ? "--fail-early" : "--next");
        CurlArgs one = proxy_upstream_args(std::nullopt, url, stall_seconds);
        one.pop_back();  // the address goes last
        one.insert(one.end(), {"-C", "-", "-H", "Range: bytes=" + range, "-o", part_path, url});
        args.insert(args.end(), one.begin(), one.end());
    }
    return args;
}

CurlArgs update_catalogue_args(const std::string& url) {
    CurlArgs args = {"-4", "-s"};
    const CurlArgs trust = trust_args(false);
    args.insert(args.end(), trust.begin(), trust.end());
    args.insert(args.end(), {"--connect-timeout", "6", "--max-time", "12", url});
    return args;
}

CurlArgs service_profile_args(const std::string& url) {
    return {"-4", "-s", "-f", "-L", "--connect-timeout", "3", "--max-time", "6", url};
}

CurlArgs update_download_args(const std::string& package, const std::string& url, bool key_on_stdin) {
    CurlArgs args = {"-4", "-s"};
    const CurlArgs trust = trust_args(false);
    args.insert(args.end(), trust.begin(), trust.end());
    if (key_on_stdin) args.insert(args.end(), {"-K", "-"});
    args.insert(args.end(), {"--connect-timeout", "10", "--max-time", "120", "-o", package, url});
    return args;
}

Result<CurlResult> run_curl(const CurlArgs& args, std::size_t max_output, CommandRunner& runner, CancelToken* cancel) {
    CurlArgs argv = {"curl"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto captured = runner.capture(argv, max_output, cancel);
    if (!captured) return captured.error();
    CurlResult r;
    r.exit_status = captured->exit_status;
    r.out = std::move(captured->out);
    r.err = std::move(captured->err);
    r.too_large = captured->truncated;
    // A request to the service refused for its peer's certificate is said on
    // screen (the address is the last argument of every request).
    if (auto reason = secure_failure_reason(r.exit_status, r.err, today_utc());
        reason && !args.empty() && is_service_url(args.back()))
        note_secure_failure(*reason);
    return r;
}

Result<Json> parse_json_bytes(std::string_view bytes) {
    return parse_json_text(bytes, JsonLimits{.max_depth = 128, .max_memory_ratio = kMaxAnswerTreeRatio});
}

}  // namespace mirabel
