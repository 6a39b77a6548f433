/*
 * Tells from the time of the last ask whether the service profile is due again, and fetches the
 * profile and its signature through curl; the time of an ask is not stored here.
 */
#include "updater/service_fetch.hpp"

#include "base/log.hpp"
#include "base/signature.hpp"
#include "base/text.hpp"
#include "youtube/curl.hpp"

namespace mirabel {

bool service_check_due(const std::optional<std::string>& last_ask, std::int64_t now) {
    if (!last_ask) return true;
    // The INT64_MAX bound keeps the cast below within range.
    const auto at = parse_unsigned(trim_space(*last_ask), static_cast<std::uint64_t>(INT64_MAX));
    if (!at) return true;
    const auto asked = static_cast<std::int64_t>(*at);
    // A future time is tested first, so the difference is never negative. Asked at 1000, the next
    // ask is due from 87400.
    return asked > now || now - asked >= kServiceCheckSeconds;
}

Result<ProfileOffer> fetch_service_offer(const UpdaterConfig& config, CommandRunner& runner) {
    const std::string url = config.service_profile();
    log_line("[Updater] Asking for the service profile at " + url);
    auto text = run_curl(service_profile_args(url), kMaxProfileBytes, runner);
    if (!text || text->exit_status != 0 || text->too_large) return Error{"no profile offered"};
    auto signature = run_curl(service_profile_args(url + ".sig"), kMaxSignatureFile, runner);
    if (!signature || signature->exit_status != 0 || signature->too_large) return Error{"no signature offered"};
    return ProfileOffer{std::move(text->out), std::move(signature->out)};
}

}  // namespace mirabel
