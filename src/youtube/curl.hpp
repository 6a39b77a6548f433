// The curl convention: every network request of the program is a child
// `curl`, and this module builds each request's argument list (pure
// functions, one per kind of request). run_curl runs the requests whose
// answer is read whole (searches, the player request, thumbnails, the
// update catalogue) through a CommandRunner; the proxy's relays, a
// download's pieces and the updater's downloads run theirs through the
// same seam, from the lists built here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/machine.hpp"
#include "base/result.hpp"

namespace mirabel {

using CurlArgs = std::vector<std::string>;

// Only such addresses ever reach curl: anything else (an option-like text
// from an answer, a file: address) is refused by the callers.
bool is_web_url(std::string_view url);

// What every request carries: no URL globbing ("--globoff"), the protocol
// limit of the connection rules (youtube/trust.hpp) for the request and,
// when it follows redirects, for each redirect ("--proto-redir", at most
// five), and the CA bundle its peer is verified against ("--cacert"). No
// request is ever made without verifying its peer.
CurlArgs trust_args(bool follows_redirects);

// Argument lists after the program name, in the order curl receives them.
CurlArgs search_args(const std::string& body, const std::string& url);
CurlArgs thumbnail_args(const std::string& url);
CurlArgs catalogue_args(const std::string& url);
// Suggestions are worth asking only while the user waits at the keyboard:
// short time-outs.
CurlArgs suggest_args(const std::string& url);
// A caption track's timed text: asked once when a video starts with
// captions on; an HTTP error is a failure ("--fail").
CurlArgs captions_args(const std::string& url);
// A live stream's playlist, asked again every few seconds: short
// time-outs, and the answer's status written after its body ("\n" and the
// three digits) so that a refusal is told from a playlist.
CurlArgs live_playlist_args(const std::string& url);
// The most a live playlist's ask may take, in seconds ("--max-time").
inline constexpr const char* kLivePlaylistSeconds = "10";
// The sponsor segments of a video, asked as it starts: short time-outs
// (a slow answer is no segments), and the answer's status after its body
// as for a live playlist (the service answers 404 for none).
CurlArgs segments_args(const std::string& url);
CurlArgs player_args(const std::vector<std::string>& headers, const std::string& body, const std::string& url);
// The proxy's upstream request dumps the answer's head before its body
// ("-D -": the proxy checks the status and the range it got), sends no
// body for an HTTP error ("--fail") and says its failure on standard error
// ("-S": a refused certificate is told by it).
// With `stall_seconds` (downloads; playback has no limit on the transfer)
// curl gives up once nothing at all has arrived for that long, as when the
// network went away without a word ("--speed-limit 1 --speed-time N").
CurlArgs proxy_upstream_args(const std::optional<std::string>& range, const std::string& url,
                             std::optional<std::uint32_t> stall_seconds = std::nullopt);
// Several ranges of the address asked one after another by one curl, on one
// connection ("--next"); the first transfer that fails ends curl
// ("--fail-early").
CurlArgs proxy_upstream_batch_args(const std::vector<std::optional<std::string>>& ranges, const std::string& url,
                                   std::optional<std::uint32_t> stall_seconds = std::nullopt);
// A download's batch of pieces (each "first-last"), with the proxy's
// options and the stall limit, appended by curl straight to `part_path`: "-C -" resumes each transfer at the file's
// size and refuses an answer that starts anywhere else (or ignores the range), while the piece's own Range header keeps
// the request to its end; only the answers' heads come through the output ("-D -"). The first transfer that fails ends
// curl; a silent upstream is given up after `stall_seconds`.
CurlArgs download_pieces_args(const std::vector<std::string>& ranges, const std::string& url,
                              const std::string& part_path, std::uint32_t stall_seconds);
// The update server's requests follow no redirect: the key goes only to the
// address asked, and only that address's answer is taken. The package download writes to `package`; with `key_on_stdin`
// curl reads its key header from standard input ("-K -"), so the key never shows on the command line.
CurlArgs update_catalogue_args(const std::string& url);
// A small file of the update server (the service profile, its signature):
// an HTTP error is a failure, and the ask is short, as start-up waits.
CurlArgs service_profile_args(const std::string& url);
CurlArgs update_download_args(const std::string& package, const std::string& url, bool key_on_stdin);

// Answers larger than this are not JSON the program asked for; the rest of
// such an answer is drained and dropped, and the request counts as failed.
inline constexpr std::size_t kMaxAnswerBytes = 16 * 1024 * 1024;

struct CurlResult {
    int exit_status = 0;
    std::string out;
    std::string err;
    bool too_large = false;

    bool succeeded() const { return exit_status == 0 && !too_large; }
};

// An answer's head as curl dumps it ("-D -"): its status and where it
// redirects to ("" when nowhere).
struct DumpedAnswerHead {
    int status = 0;
    std::string location;
    bool operator==(const DumpedAnswerHead&) const = default;
};
// Takes the final head (after any interim 1xx ones) off the front of
// `out`; nothing, and `out` as it was where it held no whole head.
std::optional<DumpedAnswerHead> split_answer_head(std::string& out);
// The address a Location names, read against the address asked: absolute,
// "//host/...", "/path" or relative to the asked address's folder; nothing
// when the asked address has no host.
std::optional<std::string> resolve_location(std::string_view base, std::string_view location);
// Redirects a request of the service follows, at most.
inline constexpr int kMaxRedirectHops = 5;

// Runs curl with standard input from /dev/null and both outputs captured.
// A request of one of the service's addresses follows its redirects itself
// (curl is given no "-L"): each Location is read from the dumped head,
// asked only when it is an address of the service's hosts over https, at
// most kMaxRedirectHops times; a refused one ends the request as curl's
// status 47 with the reason on its error text.
// A request to the service's hosts that fails for its peer's certificate
// is noted for the screen (youtube/trust.hpp's note_secure_failure).
// A start failure (curl missing, for example) is the error; a `cancel`
// token can end curl from another thread.
Result<CurlResult> run_curl(const CurlArgs& args, std::size_t max_output = kMaxAnswerBytes,
                            CommandRunner& runner = real_machine(), CancelToken* cancel = nullptr);

// What a curl that has ended wrote on its standard error `fd` (curl's error
// lines, at most 4 KiB), read without waiting; "" for no pipe.
std::string read_ended_errors(int fd);
// A request of `url` that ended with `exit_status` and curl's error text
// `err`: when it was refused for its peer's certificate and `url` is the
// service's, the reason is noted for the screen. The reason, when it was.
std::optional<std::string> note_refused_peer(int exit_status, std::string_view err, std::string_view url);

// An answer's tree may take at most this many times its size, by the
// parse's count (which the allocator's real use passes by about a tenth):
// the service's answers take 3 to 6 times theirs, and with the text itself
// no answer costs more than about 8 times its size.
inline constexpr std::size_t kMaxAnswerTreeRatio = 7;

// Exactly one JSON document with optional white space around it; empty,
// truncated, trailing text, nesting deeper than 128 levels or a tree past
// kMaxAnswerTreeRatio are errors.
Result<Json> parse_json_bytes(std::string_view bytes);

}  // namespace mirabel
