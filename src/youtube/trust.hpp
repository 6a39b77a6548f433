// The rules every connection of the program follows. Certificates are
// verified against one CA bundle: CURL_CA_BUNDLE when the environment names
// one (the tests and the emulated handhelds set their own authority), else
// the app package's certs/ca-bundle.pem (Debian's ca-certificates, renewed by
// every update), else the firmware's own bundle. Addresses taken from the
// service's answers, playlists and captions are asked only over https and
// only of the service's own hosts (a list compiled in; MIRABEL_SERVICE_HOSTS,
// comma-separated, adds to it, and there a name written "http://NAME" may
// also be asked in plain http: the tests name their local servers so). The
// rule is by name: the certificate verified for the name makes an address
// that resolves elsewhere useless to whoever answers there.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirabel {

struct ConnectionTrust {
    // Given to curl with --cacert; empty when no bundle was found (curl's
    // own then applies).
    std::string ca_bundle;
    // Host names; "*.example.com" stands for every name that ends in
    // ".example.com".
    std::vector<std::string> hosts;
    // Hosts that may also be asked in plain http.
    std::vector<std::string> plain_hosts;
};

// The video service's web, image and media hosts.
std::vector<std::string> built_in_service_hosts();

// The rules from the environment's two variables (either may be null) and
// the folder of the package the program came in (its certs/ca-bundle.pem);
// `exists` says whether a file is there.
ConnectionTrust trust_from(const char* ca_bundle_env, const char* hosts_env, const std::string& package_dir,
                           const std::function<bool(const std::string&)>& exists);

// Set once at start, before any request or worker; until then the rules are
// those of the environment and the current folder.
void set_connection_trust(ConnectionTrust trust);
const ConnectionTrust& connection_trust();

// The host of an http or https address, lower-case and without its port;
// nothing for another scheme, user information ("user@"), an empty or
// bracketed host, a character outside a host name's, or a backslash, space
// or control character anywhere in the address.
std::optional<std::string> url_host(std::string_view url);
bool host_matches(std::string_view host, const std::vector<std::string>& patterns);
// The port an http or https address names, or its scheme's; nothing when
// url_host has none.
std::optional<std::uint16_t> url_port(std::string_view url);
// Whether the address names this machine's loopback ("localhost", 127.x.x.x
// or 0.0.0.0) at `port`: a proxy's own address, never one of its upstreams.
bool names_loopback_port(std::string_view url, std::uint16_t port);
// An https address of a listed host, or plain http of a host that may be
// asked so.
bool is_service_url(std::string_view url, const ConnectionTrust& trust = connection_trust());
// The address is https (or plain http of a plain host) and names `host`.
bool is_url_on_host(std::string_view url, std::string_view host, const ConnectionTrust& trust = connection_trust());

// curl's --proto and --proto-redir value: "=https", or "=http,https" when
// some host may be asked in plain http.
std::string protocol_limit(const ConnectionTrust& trust = connection_trust());

// Why curl could not make a secure connection, from its exit status and its
// error line: "the certificate could not be verified", or "the handheld's
// clock is wrong (YYYY-MM-DD)" (today's date) when the certificate is not
// yet valid; nothing for any other failure.
std::optional<std::string> secure_failure_reason(int exit_status, std::string_view err, std::string_view today);

// The line the screen shows for it.
std::string secure_failure_message(const std::string& reason);

// Noted by the requests that failed so (any thread); the main loop takes
// the first one not yet shown.
void note_secure_failure(const std::string& reason);
std::optional<std::string> take_secure_failure();

// "YYYY-MM-DD" of the wall clock (UTC).
std::string today_utc();
// The date the program was built, "YYYY-MM-DD".
std::string build_date();
// The line said once at start when the clock is before the build's date;
// nothing when it is not.
std::optional<std::string> clock_behind_notice(std::string_view today, std::string_view built);

}  // namespace mirabel
