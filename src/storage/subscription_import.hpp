// Subscriptions brought from elsewhere: a subscriptions.csv (the common
// export: "Channel Id,Channel Url,Channel Title", one channel a line,
// quoted fields allowed) or a subscriptions_import.json (the export open
// video clients share: {"subscriptions": [{"service_id": 0, "url":
// ".../channel/UC...", "name": "..."}]}) dropped into the app folder is
// merged into subscriptions.json at start and renamed "*.imported".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/records.hpp"

namespace mirabel {

inline constexpr const char* kImportCsvFile = "subscriptions.csv";
inline constexpr const char* kImportJsonFile = "subscriptions_import.json";

struct ImportRows {
    std::vector<Channel> channels;  // in the file's order, repeats included
    std::size_t skipped = 0;        // rows without a valid channel
};

// Nothing when the file is not such an export at all (another header, an
// unclosed quote, no JSON of that shape).
std::optional<ImportRows> parse_subscriptions_csv(std::string_view text);
std::optional<ImportRows> parse_subscriptions_json(std::string_view text);

struct ImportOutcome {
    bool any = false;         // an import file was merged
    std::size_t added = 0;    // channels new to the subscriptions
    std::size_t skipped = 0;  // rows without a channel, or with a quote never closed
    std::string toast;        // "Imported N channels", a save failure, or ""
};

// Merges every import file in `dir` (logging what each gave), renames each
// merged one to "<name>.imported" (the toast says how many rows were
// skipped); a file that is no export is left where it is and said, and so
// is one whose merge could not be saved.
ImportOutcome import_subscription_files(const std::string& dir = ".");

}  // namespace mirabel
