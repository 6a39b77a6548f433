// remote.json: the paired phones, by their tokens' hashes and when they
// paired, at most PairingRules::kPhoneLimit; read and written by the
// record rules (size bound before reading, damaged entries kept aside,
// atomic writes with the folder synced).
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "remote/pairing.hpp"
#include "storage/record_file.hpp"

namespace mirabel {

inline constexpr const char* kRemoteFile = "remote.json";
inline constexpr std::size_t kRemoteFileBytes = 16 * 1024;

std::string serialize_phones(const std::vector<PairedPhone>& phones);
RecordList<PairedPhone> load_phones(const std::string& path);
Status save_phones(const std::string& path, const std::vector<PairedPhone>& phones);

}  // namespace mirabel
