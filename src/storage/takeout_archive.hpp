// A whole Takeout archive ("takeout-*.zip") dropped into the app folder:
// the subscriptions export inside it, found without unpacking anything else
// (the archive may also hold gigabytes of videos).
#pragma once

#include <string>

#include "base/result.hpp"

namespace mirabel {

// Whether a file name is a Takeout archive's ("takeout-....zip", any case).
bool is_takeout_archive_name(const std::string& name);

// The text of the archive's subscriptions CSV: the entry ending in
// "/subscriptions/subscriptions.csv", else (an export in another language,
// whose folder and file names are translated) the CSV entry that reads as
// a subscriptions export (a channel-id and a title column) listing the most
// channels besides the owner's own (the first of those), never the owner's
// own channel file ("channels/channel.csv", whose channel is not counted).
// Each entry read is at most the import bound; an error says why nothing
// was found.
Result<std::string> takeout_subscriptions_csv(const std::string& zip_path);

}  // namespace mirabel
