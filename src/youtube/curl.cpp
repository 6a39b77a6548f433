/*
 * Builds curl's argument lists for the different requests and runs curl through a CommandRunner.
 * The address stands last in a request's list, because run_curl reads it there to choose its rules
 * and asking replaces it there. For a service address run_curl follows redirects itself: asking
 * adds a dump of the answer's head, run_once runs curl, split_answer_head takes the head off the
 * output, and resolve_location gives the next address, which must pass is_service_url before it is
 * asked. Other addresses get a single run and their output unchanged.
 */
#include "youtube/curl.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/log.hpp"
#include "base/text.hpp"
#include "youtube/trust.hpp"

namespace mirabel {

namespace {

// Redirects a request may follow, each held to the protocol limit.
constexpr const char* kMaxRedirects = "5";

// Options shared by the short requests. -s silences the progress meter, and -S keeps the error
// text, which run_curl hands to note_refused_peer. The address must be the last of `rest`, unless
// the caller appends it afterwards as player_args does.
CurlArgs with_common(std::initializer_list<std::string> rest) {
    CurlArgs args = {"-4", "-s", "-S"};
    const CurlArgs trust = trust_args(false);
    args.insert(args.end(), trust.begin(), trust.end());
    args.insert(args.end(), rest);
    return args;
}

}  // namespace

// --globoff makes curl take brackets and braces in an address literally instead of expanding them
// as patterns. The redirect options are added only when curl itself follows, and hold the new
// address to the same protocols as the first. Without a bundle curl uses its default certificates.
CurlArgs trust_args(bool follows_redirects) {
    const ConnectionTrust& trust = connection_trust();
    const std::string limit = protocol_limit(trust);
    CurlArgs args = {"--globoff", "--proto", limit};
    if (follows_redirects) args.insert(args.end(), {"--proto-redir", limit, "--max-redirs", kMaxRedirects});
    if (!trust.ca_bundle.empty()) args.insert(args.end(), {"--cacert", trust.ca_bundle});
    return args;
}

bool is_web_url(std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); }

// curl reads a file when the value of -d begins with @, so the body must be the JSON text itself,
// which begins with a brace or bracket.
CurlArgs search_args(const std::string& body, const std::string& url) {
    return with_common({"--connect-timeout", "6", "--max-time", "18", "-X", "POST", "-H",
                        "Content-Type: application/json", "-d", body, url});
}

// --max-time covers the whole request, connecting included: 6 seconds in all, of which at most 3
// to connect.
CurlArgs thumbnail_args(const std::string& url) {
    return with_common({"--connect-timeout", "3", "--max-time", "6", "--tcp-nodelay", url});
}

CurlArgs catalogue_args(const std::string& url) {
    return with_common({"--connect-timeout", "6", "--max-time", "12", url});
}

// With --fail an HTTP status of 400 or more becomes a failed exit status, so an error page is not
// taken for captions.
CurlArgs captions_args(const std::string& url) {
    return with_common({"--connect-timeout", "6", "--max-time", "15", "--fail", url});
}

// -w adds a line with the HTTP status after the body, so the reader has to split it off: a body
// "abc" answered with 200 comes out as "abc", a newline and "200". There is no --fail, so an error
// status shows in that line.
CurlArgs live_playlist_args(const std::string& url) {
    return with_common({"--connect-timeout", "6", "--max-time", kLivePlaylistSeconds, "-w", "\n%{http_code}", url});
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

// Puts several ranges of one address into one curl run. Two ranges give --fail-early, the first
// request, --next, the second request. --next resets the options of a single request, so the full
// list is repeated for each; --fail-early stops at the first failure, where curl would otherwise
// go on to the next. No ranges give an empty list.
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

namespace {

// A relay's or a download's request; `follows`: curl follows redirects.
CurlArgs upstream_args(const std::optional<std::string>& range, const std::string& url,
                       std::optional<std::uint32_t> stall_seconds, bool follows) {
    // -N passes bytes on as they come, and -D - writes the answer's head to standard output. There
    // is no --max-time, as a long transfer may be healthy.
    CurlArgs args = {"-s", "-S", "--fail", "-N"};
    if (follows) args.push_back("-L");
    args.push_back("-4");
    const CurlArgs trust = trust_args(follows);
    args.insert(args.end(), trust.begin(), trust.end());
    args.insert(args.end(), {"--connect-timeout", "8", "-A", "Mozilla/5.0", "-D", "-"});
    // Gives up when the transfer stays below one byte a second for this many seconds.
    if (stall_seconds) args.insert(args.end(), {"--speed-limit", "1", "--speed-time", std::to_string(*stall_seconds)});
    if (range) {
        args.push_back("-r");
        args.push_back(*range);
    }
    args.push_back(url);
    return args;
}

}  // namespace

// Redirects are not followed here, so a redirect's own head comes out for the caller to read.
CurlArgs proxy_upstream_args(const std::optional<std::string>& range, const std::string& url,
                             std::optional<std::uint32_t> stall_seconds) {
    return upstream_args(range, url, stall_seconds, false);
}

CurlArgs download_pieces_args(const std::vector<std::string>& ranges, const std::string& url,
                              const std::string& part_path, std::uint32_t stall_seconds) {
    CurlArgs args;
    for (const auto& range : ranges) {
        args.push_back(args.empty() ? "--fail-early" : "--next");
        // No range is passed, so upstream_args adds no -r; the piece is asked for by the header
        // below.
        CurlArgs one = upstream_args(std::nullopt, url, stall_seconds, true);
        one.pop_back();  // the address goes last
        // -C - appends to the part file from its present size, and the Range header given here
        // replaces the one curl would write. So a range must start where the file ends at that
        // moment: with an empty file, 0-99 and then 100-199. The heads still go to standard
        // output, apart from the body in the file.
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
    // -K - makes curl read further options from standard input, so what is passed there stays out
    // of the argument list.
    if (key_on_stdin) args.insert(args.end(), {"-K", "-"});
    args.insert(args.end(), {"--connect-timeout", "10", "--max-time", "120", "-o", package, url});
    return args;
}

namespace {

// curl's status for a redirect that is not followed: too many, or to an
// address outside the rules (CURLE_TOO_MANY_REDIRECTS).
constexpr int kRedirectRefused = 47;

// An error means the runner could not run curl. A failure of curl's own is still a result, with
// its exit status and error text.
Result<CurlResult> run_once(const CurlArgs& args, std::size_t max_output, CommandRunner& runner, CancelToken* cancel) {
    CurlArgs argv = {"curl"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto captured = runner.capture(argv, max_output, cancel);
    if (!captured) return captured.error();
    CurlResult r;
    r.exit_status = captured->exit_status;
    r.out = std::move(captured->out);
    r.err = std::move(captured->err);
    r.too_large = captured->truncated;
    return r;
}

// The request asked again of `url`, its head dumped before its body.
CurlArgs asking(const CurlArgs& args, const std::string& url) {
    // Drops the last argument, so `args` must not be empty; run_curl calls this only after
    // checking that.
    CurlArgs next(args.begin(), args.end() - 1);
    next.insert(next.end(), {"-D", "-", url});
    return next;
}

}  // namespace

// For a 100 head, then a 302 head with "Location: /a", then "body", the first pass skips the 100,
// the second returns 302 and "/a", and `out` is left as "body". Output that does not start with a
// complete head gives nothing and is left untouched.
std::optional<DumpedAnswerHead> split_answer_head(std::string& out) {
    std::size_t from = 0;
    for (;;) {
        if (out.compare(from, 5, "HTTP/") != 0) return std::nullopt;
        const std::size_t end = out.find("\r\n\r\n", from);
        if (end == std::string::npos) return std::nullopt;
        const std::string_view head = std::string_view(out).substr(from, end - from);
        // At most the length of `out`, so the compare above stays in range on the next pass and
        // fails to match if nothing follows.
        from = end + 4;
        const std::size_t space = head.find(' ');
        const auto status =
            space == std::string_view::npos ? std::nullopt : parse_unsigned(head.substr(space + 1, 3), 999);
        if (!status) return std::nullopt;
        if (*status < 200) continue;  // an interim head: the answer's own follows
        DumpedAnswerHead parsed{static_cast<int>(*status), ""};
        // Starts at the first line break, which leaves out the status line. The last header has no
        // break after it, so its line runs to the end of the head.
        for (std::size_t at = head.find("\r\n"); at != std::string_view::npos;) {
            const std::size_t next = head.find("\r\n", at + 2);
            const std::string_view line = head.substr(at + 2, next == std::string_view::npos ? next : next - at - 2);
            if (ascii_lower(line.substr(0, 9)) == "location:") parsed.location = trim_space(line.substr(9));
            at = next;
        }
        // `head` and its lines are views into `out`, so the erase waits until they have been read.
        // Interim heads go with it.
        out.erase(0, from);
        return parsed;
    }
}

// With a base path of /a/b?x=1, "c" gives /a/c, "/c" gives /c on the same host, and a location
// starting with // keeps just the base's scheme.
std::optional<std::string> resolve_location(std::string_view base, std::string_view location) {
    if (location.empty()) return std::nullopt;
    if (is_web_url(location) || location.find("://") != std::string_view::npos) return std::string(location);
    const bool https = base.starts_with("https://");
    const std::size_t scheme_end = https ? 8 : 7;
    if (!url_host(base)) return std::nullopt;
    if (location.starts_with("//")) return std::string(https ? "https:" : "http:") + std::string(location);
    const std::size_t path_at = base.find_first_of("/?#", scheme_end);
    const std::string origin(base.substr(0, path_at));
    if (location.starts_with("/")) return origin + std::string(location);
    std::string_view path = path_at == std::string_view::npos ? "/" : base.substr(path_at);
    // The query is cut first, so a slash inside it is not mistaken for the end of the directory.
    path = path.substr(0, path.find_first_of("?#"));
    return origin + std::string(path.substr(0, path.rfind('/') + 1)) + std::string(location);
}

Result<CurlResult> run_curl(const CurlArgs& args, std::size_t max_output, CommandRunner& runner, CancelToken* cancel) {
    // The service's addresses follow their redirects here, each new address
    // checked against the connection rules (https, the service's hosts)
    // before it is asked: curl itself cannot hold a redirect to a list of
    // hosts. Any other address (the update server's) follows none.
    const bool follows = !args.empty() && is_service_url(args.back());
    CurlArgs asked = follows ? asking(args, args.back()) : args;
    // `hop` counts the redirects followed so far: with a limit of 2, hops 0 and 1 may lead on and
    // a redirect at hop 2 is refused. Each hop is a new curl run with its own --max-time, so one
    // redirect can double the wait.
    for (int hop = 0;; ++hop) {
        auto r = run_once(asked, max_output, runner, cancel);
        if (!r) return r.error();
        // A request to the service refused for its peer's certificate is
        // said on screen (the address is the last argument of every request).
        (void)note_refused_peer(r->exit_status, r->err, asked.back());
        // A cut-off answer to a service request goes back with its dumped head still in front of
        // the body.
        if (!follows || r->too_large) return r;
        const auto head = split_answer_head(r->out);
        // A 3xx without a location, such as 304, is a final answer and is returned with its head
        // removed.
        const bool redirect = head && head->status >= 300 && head->status < 400 && !head->location.empty();
        if (!redirect) return r;
        const auto next = resolve_location(asked.back(), head->location);
        const bool allowed = next && is_service_url(*next);
        if (!allowed || hop >= kMaxRedirectHops) {
            // Made to look like curl's own refusal, with the output emptied so that the redirect's
            // body is not read as an answer.
            r->exit_status = kRedirectRefused;
            r->out.clear();
            r->err = allowed ? "curl: (47) more than " + std::to_string(kMaxRedirectHops) + " redirects"
                             : "curl: (47) a redirect off the service's hosts: " + head->location.substr(0, 120);
            // Skips the 11 characters of "curl: (47) ", with which both messages begin.
            log_line("[Net] Redirect not followed: " + r->err.substr(11));
            return r;
        }
        // Built from the original arguments, not the last ones asked, so the head dump is not
        // added twice.
        asked = asking(args, *next);
    }
}

std::string read_ended_errors(int fd) {
    // Reads what is waiting, up to 4096 bytes, without blocking: a process that still holds the
    // other end open would otherwise stall the read. An interrupted read is tried again; the end,
    // an empty pipe or another error stops the loop with the text so far. The descriptor is left
    // open and non-blocking.
    constexpr std::size_t kMaxErrorText = 4096;
    std::string text;
    if (fd < 0) return text;
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    char buf[1024];
    while (text.size() < kMaxErrorText) {
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, kMaxErrorText - text.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

// The reason is returned for any address, but noted only for the service's.
std::optional<std::string> note_refused_peer(int exit_status, std::string_view err, std::string_view url) {
    auto reason = secure_failure_reason(exit_status, err, today_utc());
    if (reason && is_service_url(url)) note_secure_failure(*reason);
    return reason;
}

Result<Json> parse_json_bytes(std::string_view bytes) {
    return parse_json_text(bytes, JsonLimits{.max_depth = 128, .max_memory_ratio = kMaxAnswerTreeRatio});
}

}  // namespace mirabel
