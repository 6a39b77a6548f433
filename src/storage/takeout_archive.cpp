/*
 * Finds the subscriptions CSV in a zip archive in two passes. The first walks the directory,
 * comparing names and remembering positions without decompressing anything. The second reads the
 * candidates one at a time, the exactly named one first, and returns the first text that is
 * accepted. A candidate that cannot be read leaves its reason in the final error, and the archive
 * is closed on either way out.
 */
#include "storage/takeout_archive.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "base/read_bounds.hpp"
#include "storage/subscription_import.hpp"

extern "C" {
#include <minizip/unzip.h>
}

namespace mirabel {

namespace {

// The CSV entries tried in a translated export, at most.
constexpr std::size_t kCsvEntriesTried = 32;

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct CsvEntry {
    unz64_file_pos at;
    bool exact;  // the export's own name
};

// The current entry's bytes, when it is no larger than the import bound.
Result<std::string> read_entry(unzFile zip, const unz_file_info64& info) {
    if (info.uncompressed_size > kImportBytes) return Error{"its subscriptions file is too large"};
    if (unzOpenCurrentFile(zip) != UNZ_OK) return Error{"the archive is damaged"};
    std::string bytes(static_cast<std::size_t>(info.uncompressed_size), '\0');
    const int got = bytes.empty() ? 0 : unzReadCurrentFile(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
    // Closing also checks the CRC once the entry has been read to its end, so its result counts as
    // much as the byte count.
    const int closed = unzCloseCurrentFile(zip);
    if (got != static_cast<int>(bytes.size()) || closed != UNZ_OK) return Error{"the archive is damaged"};
    return bytes;
}

}  // namespace

bool is_takeout_archive_name(const std::string& name) {
    const std::string l = lower(name);
    return l.starts_with("takeout") && l.ends_with(".zip");
}

Result<std::string> takeout_subscriptions_csv(const std::string& zip_path) {
    unzFile zip = unzOpen64(zip_path.c_str());
    if (!zip) return Error{"it is not a zip archive"};
    std::vector<CsvEntry> csvs;
    std::optional<CsvEntry> exact;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[1024];
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        // size_filename is the stored length and may exceed the buffer: a name of 2,000 bytes is
        // compared by its first 1,023.
        const std::string entry = lower(std::string(name, std::min<std::size_t>(info.size_filename, sizeof name - 1)));
        if (!entry.ends_with(".csv")) continue;
        CsvEntry e{{}, entry.ends_with("/subscriptions/subscriptions.csv")};
        if (unzGetFilePos64(zip, &e.at) != UNZ_OK) continue;
        if (e.exact) {
            exact = e;
            break;
        }
        if (csvs.size() < kCsvEntriesTried) csvs.push_back(e);
    }
    // Goes ahead of the CSVs met before it, which stay as fallbacks if it cannot be read or
    // parsed.
    if (exact) csvs.insert(csvs.begin(), *exact);
    std::string why = "it holds no subscriptions export";
    for (const CsvEntry& e : csvs) {
        unz_file_info64 info{};
        if (unzGoToFilePos64(zip, &e.at) != UNZ_OK ||
            unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            why = "the archive is damaged";
            continue;
        }
        auto text = read_entry(zip, info);
        if (!text) {
            why = text.error().message;
            continue;
        }
        const auto rows = parse_subscriptions_csv(*text);
        // Another name proves nothing, so such a file must yield at least one channel; the exact
        // name is accepted with an empty list too.
        if (rows && (e.exact || !rows->channels.empty())) {
            unzClose(zip);
            return std::move(*text);
        }
    }
    unzClose(zip);
    return Error{why};
}

}  // namespace mirabel
