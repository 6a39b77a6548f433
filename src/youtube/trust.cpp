/*
 * Decides which addresses may be asked, over which scheme, and which CA bundle verifies them. The
 * rules sit behind one atomic pointer that readers load without a lock; when none were set, they
 * are built from the environment on first use. The URL checks go through url_host, so an address
 * it refuses has no port and matches no rule. Separately, a single mutex-guarded slot carries the
 * reason of a failed TLS connection from the thread that noted it to the one that shows it.
 */
#include "youtube/trust.hpp"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "base/file_io.hpp"
#include "base/text.hpp"

namespace mirabel {
namespace {

// Matched by host_matches: a "*." entry covers names below the domain but not the bare domain, and
// an entry without it covers exactly one name.
constexpr const char* kServiceHosts[] = {
    "www.youtube.com",   "youtube.com",
    "m.youtube.com",     "suggestqueries-clients6.youtube.com",
    "i.ytimg.com",       "*.ytimg.com",
    "*.googlevideo.com", "yt3.ggpht.com",
    "*.ggpht.com",       "yt3.googleusercontent.com",
};

// Where firmwares keep their bundle.
constexpr const char* kFirmwareBundles[] = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/cert.pem",
};

std::atomic<const ConnectionTrust*> g_trust{nullptr};

// Knows lower-case letters only, so url_host lowers the host before asking.
bool host_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_'; }

// Whether the address may be asked over its scheme for this host.
bool scheme_allowed(std::string_view url, const std::string& host, const ConnectionTrust& trust) {
    // Https passes for whatever host: callers compare the name themselves before or beside this
    // check.
    if (url.starts_with("https://")) return true;
    return url.starts_with("http://") && host_matches(host, trust.plain_hosts);
}

std::mutex g_failure_mutex;
std::string* g_failure = nullptr;  // never freed: no destructor at exit
// True once the held reason was handed out; the text stays, and the next note may then replace it.
bool g_failure_shown = false;

}  // namespace

std::vector<std::string> built_in_service_hosts() { return {std::begin(kServiceHosts), std::end(kServiceHosts)}; }

// The environment's bundle is taken as named, without asking `exists`; the packaged and firmware
// paths count only when present. If none is found, ca_bundle stays empty.
ConnectionTrust trust_from(const char* ca_bundle_env, const char* hosts_env, const std::string& package_dir,
                           const std::function<bool(const std::string&)>& exists) {
    ConnectionTrust trust;
    if (ca_bundle_env && *ca_bundle_env) {
        trust.ca_bundle = ca_bundle_env;
    } else if (const std::string packaged = package_dir + "/certs/ca-bundle.pem"; exists(packaged)) {
        trust.ca_bundle = packaged;
    } else {
        for (const char* path : kFirmwareBundles) {
            if (exists(path)) {
                trust.ca_bundle = path;
                break;
            }
        }
    }
    trust.hosts = built_in_service_hosts();
    std::string_view rest = hosts_env ? hosts_env : "";
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string entry = ascii_lower(trim_space(rest.substr(0, comma)));
        // The npos case must be handled apart: npos + 1 wraps to 0, which would give back the same
        // text and never end the loop.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (entry.starts_with("http://")) {
            entry.erase(0, 7);
            // Copied here and moved into hosts below: a plain host has to be in both lists for
            // is_service_url to accept its http address.
            trust.plain_hosts.push_back(entry);
        }
        if (!entry.empty()) trust.hosts.push_back(std::move(entry));
    }
    return trust;
}

void set_connection_trust(ConnectionTrust trust) {
    // The previous rules stay allocated and reachable (a request may still
    // read them); the rules are set once at start, the tests' a few times.
    static std::mutex retired_mutex;
    static auto* retired = new std::vector<const ConnectionTrust*>;
    // The exchange hands each old pointer to exactly one caller, so none is retired twice.
    const ConnectionTrust* previous = g_trust.exchange(new ConnectionTrust(std::move(trust)));
    if (previous) {
        std::lock_guard lock(retired_mutex);
        retired->push_back(previous);
    }
}

// The reference stays valid for the life of the process, even after a later set. The environment
// is read once, at the first call made with nothing set; changes to it after that are not seen.
const ConnectionTrust& connection_trust() {
    if (const ConnectionTrust* set = g_trust.load()) return *set;
    static const ConnectionTrust* from_environment =
        new ConnectionTrust(trust_from(std::getenv("CURL_CA_BUNDLE"), std::getenv("MIRABEL_SERVICE_HOSTS"), ".",
                                       [](const std::string& path) { return file_exists(path); }));
    return *from_environment;
}

std::optional<std::string> url_host(std::string_view url) {
    std::size_t start = 0;
    if (url.starts_with("https://")) {
        start = 8;
    } else if (url.starts_with("http://")) {
        start = 7;
    } else {
        return std::nullopt;
    }
    // A backslash, a space or a control character anywhere: parsers
    // disagree on where such an address's host ends.
    for (char c : url) {
        // The cast matters: where char is signed, bytes from 0x80 up would be negative and count
        // as control characters. They are allowed in a path, while host_char refuses them in the
        // host.
        if (c == '\\' || static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
    }
    const std::string_view rest = url.substr(start);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    const std::string_view host = authority.substr(0, authority.find(':'));
    if (host.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
    std::string lower = ascii_lower(host);
    for (char c : lower) {
        if (!host_char(c)) return std::nullopt;
    }
    if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        if (!parse_digits(authority.substr(colon + 1), 65535)) return std::nullopt;
    }
    return lower;
}

std::optional<std::uint16_t> url_port(std::string_view url) {
    // This call also proves that the scheme is one of two and that a written port parses, which
    // the unchecked dereference at the end relies on.
    if (!url_host(url)) return std::nullopt;
    const bool https = url.starts_with("https://");
    const std::string_view rest = url.substr(https ? 8 : 7);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    const std::size_t colon = authority.find(':');
    if (colon == std::string_view::npos) return static_cast<std::uint16_t>(https ? 443 : 80);
    return static_cast<std::uint16_t>(*parse_digits(authority.substr(colon + 1), 65535));
}

bool names_loopback_port(std::string_view url, std::uint16_t port) {
    const auto host = url_host(url);
    if (!host || url_port(url) != port) return false;
    return *host == "localhost" || host->starts_with("127.") || *host == "0.0.0.0" || *host == "0";
}

bool host_matches(std::string_view host, const std::vector<std::string>& patterns) {
    for (const std::string& p : patterns) {
        if (p.starts_with("*.")) {
            // The dot is kept: "*.ytimg.com" becomes ".ytimg.com", which "i.ytimg.com" ends in but
            // "notytimg.com" does not. The comparison is case-sensitive, so `host` should be
            // lower-case.
            const std::string_view suffix = std::string_view(p).substr(1);
            if (host.size() > suffix.size() && host.ends_with(suffix)) return true;
        } else if (host == p) {
            return true;
        }
    }
    return false;
}

bool is_service_url(std::string_view url, const ConnectionTrust& trust) {
    const auto host = url_host(url);
    return host && host_matches(*host, trust.hosts) && scheme_allowed(url, *host, trust);
}

// Compares with the one given name, without wildcards and without consulting trust.hosts.
bool is_url_on_host(std::string_view url, std::string_view host, const ConnectionTrust& trust) {
    const auto named = url_host(url);
    return named && *named == ascii_lower(host) && scheme_allowed(url, *named, trust);
}

// The limit covers all hosts at once: a single plain host opens http here, and which host may use
// it is left to scheme_allowed.
std::string protocol_limit(const ConnectionTrust& trust) {
    return trust.plain_hosts.empty() ? "=https" : "=http,https";
}

std::optional<std::string> secure_failure_reason(int exit_status, std::string_view err, std::string_view today) {
    // curl's TLS failures: the handshake (35), the peer's certificate or
    // name (51, 60), the CA bundle (77), the issuer (83), the status (91).
    constexpr int kTlsStatuses[] = {35, 51, 58, 60, 77, 83, 91};
    bool tls = false;
    for (int s : kTlsStatuses) tls = tls || exit_status == s;
    if (!tls) return std::nullopt;
    const std::string text = ascii_lower(err);
    // The wording of curl's error line picks the reason, and an unknown wording falls through to
    // the general one. Status 60 with "certificate has expired" gives the expiry; status 6, an
    // unresolved host, has already returned nothing.
    if (text.find("not yet valid") != std::string::npos)
        return "the handheld's clock is wrong (" + std::string(today) + ")";
    if (text.find("expired") != std::string::npos) return std::string("the certificate has expired");
    if (text.find("subject name") != std::string::npos || text.find("host name") != std::string::npos ||
        text.find("hostname") != std::string::npos)
        return std::string("the certificate is for another host");
    return std::string("the certificate could not be verified");
}

std::string secure_failure_message(const std::string& reason) { return "Could not reach YouTube securely: " + reason; }

void note_secure_failure(const std::string& reason) {
    std::lock_guard lock(g_failure_mutex);
    if (!g_failure) g_failure = new std::string;
    // A reason still waiting is kept and later ones are dropped. Once it was shown, the next note
    // is accepted even if it is the same text, and will be shown again.
    if (g_failure->empty() || g_failure_shown) {
        *g_failure = reason;
        g_failure_shown = false;
    }
}

std::optional<std::string> take_secure_failure() {
    std::lock_guard lock(g_failure_mutex);
    if (!g_failure || g_failure_shown || g_failure->empty()) return std::nullopt;
    g_failure_shown = true;
    return *g_failure;
}

// gmtime_r fills the caller's own struct, so threads do not share a result as with gmtime.
std::string today_utc() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
    return day;
}

std::string build_date() {
    // __DATE__ is "Mmm dd yyyy".
    constexpr std::string_view date = __DATE__;
    constexpr std::string_view months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // "Mar" is found at 6, and 6 / 3 + 1 makes it month 3. A one-digit day is padded with a space
    // in __DATE__, which becomes '0' below so that dates compare as text.
    const int month = static_cast<int>(months.find(date.substr(0, 3)) / 3) + 1;
    std::string day(date.substr(4, 2));
    if (day[0] == ' ') day[0] = '0';
    return std::string(date.substr(7, 4)) + "-" + (month < 10 ? "0" : "") + std::to_string(month) + "-" + day;
}

std::optional<std::string> clock_behind_notice(std::string_view today, std::string_view built) {
    // Text order equals date order because both have fixed width with the year first. An equal day
    // gives no notice.
    if (today.size() != 10 || today >= built) return std::nullopt;
    return "The handheld's clock is wrong (" + std::string(today) +
           "): connect to a network with time, or secure connections fail";
}

}  // namespace mirabel
