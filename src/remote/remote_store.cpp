/*
 * Converts the paired phones to and from a JSON array and leaves the file handling to the shared
 * record functions. load_phones hands over read_phone to judge each element and serialize_phones
 * to write elements out again, so those two must agree on member names and value types.
 */
#include "remote/remote_store.hpp"

#include <optional>

#include "base/json.hpp"

namespace mirabel {
namespace {

std::optional<PairedPhone> read_phone(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const Json* hash = member_path(entry, {"token_hash"});
    const Json* paired = member_path(entry, {"paired_at"});
    if (!hash || !hash->is_string() || !paired || !paired->is_number_integer()) return std::nullopt;
    const auto& text = hash->get_ref<const std::string&>();
    // The hash must be exactly 64 lowercase hex digits. One uppercase digit makes the entry
    // unreadable, so whatever produces token_hash has to write lowercase.
    if (text.size() != 64 || text.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
    return PairedPhone{text, paired->get<std::int64_t>()};
}

}  // namespace

std::string serialize_phones(const std::vector<PairedPhone>& phones) {
    OrderedJson list = OrderedJson::array();
    for (const auto& phone : phones) list.push_back({{"token_hash", phone.token_hash}, {"paired_at", phone.paired_at}});
    return dump_json(list, 2);
}

RecordList<PairedPhone> load_phones(const std::string& path) {
    return load_record_list<PairedPhone>(path, kRemoteFileBytes, PairingRules::kPhoneLimit, "[Remote]", read_phone,
                                         serialize_phones);
}

Status save_phones(const std::string& path, const std::vector<PairedPhone>& phones) {
    return save_record(path, serialize_phones(phones));
}

}  // namespace mirabel
