#include "storage/takeout_archive.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <unordered_set>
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
    bool owner;  // the owner's own channel ("channels/channel.csv"): never the export
};

// The archive's CSV entries: the export's own first when it has one, the
// owner's channel file among them, at most kCsvEntriesTried others.
std::vector<CsvEntry> csv_entries(unzFile zip) {
    std::vector<CsvEntry> csvs;
    std::optional<CsvEntry> exact;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[1024];
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        const std::string entry = lower(std::string(name, std::min<std::size_t>(info.size_filename, sizeof name - 1)));
        if (!entry.ends_with(".csv")) continue;
        CsvEntry e{{}, entry.ends_with("/subscriptions/subscriptions.csv"), entry.ends_with("/channels/channel.csv")};
        if (unzGetFilePos64(zip, &e.at) != UNZ_OK) continue;
        if (e.exact) {
            exact = e;
            break;
        }
        if (csvs.size() < kCsvEntriesTried) csvs.push_back(e);
    }
    if (exact) csvs.insert(csvs.begin(), *exact);
    return csvs;
}

// The channels an export lists that are not the owner's own, each once.
std::size_t others_listed(const ImportRows& rows, const std::unordered_set<std::string>& owner) {
    std::unordered_set<std::string> seen;
    for (const Channel& c : rows.channels) {
        if (!owner.contains(c.id)) seen.insert(c.id);
    }
    return seen.size();
}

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
    const std::vector<CsvEntry> csvs = csv_entries(zip);
    std::string why = "it holds no subscriptions export";
    // Each entry read and parsed once: the owner's channel file gives the
    // channel no export is made of alone.
    struct Read {
        std::string text;
        ImportRows rows;
    };
    std::vector<Read> read;
    std::unordered_set<std::string> owner;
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
        auto rows = parse_subscriptions_csv(*text);
        if (!rows) continue;
        if (e.owner) {
            for (const Channel& c : rows->channels) owner.insert(c.id);
            continue;
        }
        if (e.exact) {
            unzClose(zip);
            return std::move(*text);
        }
        read.push_back({std::move(*text), std::move(*rows)});
    }
    unzClose(zip);
    // In a translated export, the CSV that lists the most channels besides
    // the owner's own (a comments or channel file lists that one alone).
    Read* best = nullptr;
    std::size_t most = 0;
    for (Read& r : read) {
        if (const std::size_t n = others_listed(r.rows, owner); n > most) best = &r, most = n;
    }
    if (!best) return Error{why};
    return std::move(best->text);
}

}  // namespace mirabel
