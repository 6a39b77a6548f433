#include "player/answer/profile_store.hpp"

#include <functional>
#include <optional>

#include "base/file_io.hpp"
#include "base/log.hpp"
#include "storage/record_file.hpp"

namespace mirabel {

namespace {

std::string in_folder(const std::string& app_dir, const char* name) {
    return app_dir.empty() || app_dir == "." ? std::string(name) : app_dir + "/" + name;
}

// What names an offer's bytes in the file of refusals already said.
std::string offer_mark(const ProfileOffer& offer) {
    return std::to_string(std::hash<std::string>{}(offer.text + '\n' + offer.signature));
}

}  // namespace

std::optional<ProfileOffer> read_profile_offer(const std::string& path) {
    auto text = read_file(path, kMaxProfileBytes + 1);
    if (!text) return std::nullopt;
    auto signature = read_file(path + ".sig", kMaxSignatureFile);
    return ProfileOffer{std::move(*text), signature ? std::move(*signature) : std::string()};
}

ProfileChoice take_profile_offer(const std::string& app_dir, const ProfileOffer& offer, const std::string& from,
                                 const ServiceProfile& in_use, const std::vector<PublicKey>& keys) {
    auto taken = accept_profile_offer(offer, keys, in_use.serial);
    if (!taken) {
        log_line("[Service] The profile from " + from + " was refused: " + taken.error().message);
        const std::string refused_file = in_folder(app_dir, kRefusedProfileFile);
        const auto said = read_file(refused_file, 256);
        if (said && *said == offer_mark(offer)) return {in_use, ""};
        (void)save_record(refused_file, offer_mark(offer));
        return {in_use, "Service profile from " + from + " refused: " + taken.error().message};
    }
    log_line("[Service] Speaking by the profile " + profile_label(*taken) + " from " + from);
    const std::string kept = in_folder(app_dir, kKeptProfileFile);
    if (!save_record(kept + ".sig", offer.signature) || !save_record(kept, offer.text)) {
        log_line("[Service] The profile could not be kept for the next start");
    }
    return {std::move(*taken), ""};
}

ProfileChoice choose_service_profile(const std::string& app_dir, const std::vector<PublicKey>& keys) {
    ProfileChoice choice{builtin_service_profile(), ""};
    const auto kept = read_profile_offer(in_folder(app_dir, kKeptProfileFile));
    if (kept) {
        if (auto profile = accept_profile_offer(*kept, keys, 0)) {
            choice.profile = std::move(*profile);
        } else {
            log_line("[Service] The kept profile is not used: " + profile.error().message);
        }
    }
    const auto card = read_profile_offer(in_folder(app_dir, kCardProfileFile));
    if (!card || (kept && card->text == kept->text && choice.profile.serial > 0)) return choice;
    return take_profile_offer(app_dir, *card, "the card", choice.profile, keys);
}

}  // namespace mirabel
