#include "storage/subscription_import.hpp"

#include <cstdio>

#include "base/file_io.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/read_bounds.hpp"
#include "storage/files.hpp"

namespace mirabel {

namespace {

// One CSV record from `at` (RFC 4180: quoted fields may hold commas, quotes
// doubled and line breaks); nothing when a quote is never closed.
std::optional<std::vector<std::string>> csv_record(std::string_view text, std::size_t& at) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    while (at < text.size()) {
        const char c = text[at++];
        if (quoted) {
            if (c != '"') {
                fields.back() += c;
            } else if (at < text.size() && text[at] == '"') {
                fields.back() += '"';
                ++at;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c == '\n') {
            break;
        } else if (c != '\r') {
            fields.back() += c;
        }
    }
    if (quoted) return std::nullopt;
    return fields;
}

std::string trimmed(std::string s) {
    const auto first = s.find_first_not_of(" \t");
    const auto last = s.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

// The channel id in a channel's address (".../channel/UC..."), or "".
std::string channel_in_url(std::string_view url) {
    constexpr std::string_view kChannel = "/channel/";
    const auto at = url.find(kChannel);
    if (at == std::string_view::npos) return {};
    const std::string_view id = url.substr(at + kChannel.size(), 24);
    const std::string_view rest = url.substr(std::min(url.size(), at + kChannel.size() + 24));
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?') return {};
    return is_channel_id(id) ? std::string(id) : std::string();
}

ImportRows& add_row(ImportRows& rows, std::string id, std::string name) {
    if (is_channel_id(id)) {
        rows.channels.push_back({std::move(id), std::move(name)});
    } else {
        ++rows.skipped;
    }
    return rows;
}

}  // namespace

std::optional<ImportRows> parse_subscriptions_csv(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::size_t at = 0;
    const auto header = csv_record(text, at);
    if (!header || header->size() != 3 || trimmed((*header)[0]) != "Channel Id" ||
        trimmed((*header)[1]) != "Channel Url" || trimmed((*header)[2]) != "Channel Title") {
        return std::nullopt;
    }
    ImportRows rows;
    while (at < text.size()) {
        const std::size_t start = at;
        auto record = csv_record(text, at);
        if (!record) {
            // A quote never closed: that line is skipped, the rest is read.
            ++rows.skipped;
            at = text.find('\n', start);
            if (at == std::string_view::npos) break;
            ++at;
            continue;
        }
        if (record->size() == 1 && trimmed((*record)[0]).empty()) continue;  // a blank line
        if (record->size() != 3) {
            ++rows.skipped;
            continue;
        }
        add_row(rows, trimmed((*record)[0]), trimmed((*record)[2]));
    }
    return rows;
}

std::optional<ImportRows> parse_subscriptions_json(std::string_view text) {
    auto parsed = parse_json_text(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const auto list = parsed->find("subscriptions");
    if (list == parsed->end() || !list->is_array()) return std::nullopt;
    ImportRows rows;
    for (const auto& entry : *list) {
        const auto service = entry.is_object() ? entry.find("service_id") : entry.end();
        const auto url = entry.is_object() ? entry.find("url") : entry.end();
        const auto name = entry.is_object() ? entry.find("name") : entry.end();
        const bool youtube = service != entry.end() && service->is_number_integer() && service->get<long long>() == 0;
        if (!youtube || url == entry.end() || !url->is_string()) {
            ++rows.skipped;
            continue;
        }
        add_row(rows, channel_in_url(url->get<std::string>()),
                name != entry.end() && name->is_string() ? name->get<std::string>() : std::string());
    }
    return rows;
}

ImportOutcome import_subscription_files(const std::string& dir) {
    ImportOutcome outcome;
    std::string rejected;  // why a file was not imported, said when nothing else is
    for (const char* name : {kImportCsvFile, kImportJsonFile}) {
        const std::string path = dir + "/" + name;
        if (!file_exists(path)) continue;
        auto text = read_file(path, kImportBytes);
        if (!text) {
            log_line(std::string("[Main] ") + name + " was not read: " + text.error().message);
            rejected = std::string(name) + " is too large to import";
            continue;
        }
        const bool csv = std::string_view(name) == kImportCsvFile;
        auto rows = csv ? parse_subscriptions_csv(*text) : parse_subscriptions_json(*text);
        if (!rows) {
            log_line(std::string("[Main] ") + name + " is not a subscriptions export; left in place");
            rejected = std::string(name) + " is not a subscriptions export";
            continue;
        }
        const MergeResult merged = merge_subscriptions(rows->channels, dir);
        if (!merged.saved) {
            log_line(std::string("[Main] Could not import ") + name + ": " + merged.saved.message());
            outcome.toast = save_failure_text(merged.saved);
            continue;
        }
        const std::string imported = path + ".imported";
        if (std::rename(path.c_str(), imported.c_str()) != 0) {
            log_line(std::string("[Main] Imported ") + name + " but could not rename it");
        }
        log_line("[Main] Imported " + std::to_string(merged.added) + " channels from " + name + " (" +
                 std::to_string(rows->skipped) + " rows without a channel, " + std::to_string(merged.dropped) +
                 " past the limit)");
        outcome.any = true;
        outcome.added += merged.added;
        outcome.skipped += rows->skipped;
    }
    if (!outcome.any && outcome.toast.empty() && !rejected.empty()) {
        outcome.toast = rejected;
    }
    if (outcome.any && outcome.toast.empty()) {
        outcome.toast = "Imported " + std::to_string(outcome.added) + " channels";
        if (outcome.skipped > 0) {
            outcome.toast +=
                " (" + std::to_string(outcome.skipped) + (outcome.skipped == 1 ? " row" : " rows") + " skipped)";
        }
    }
    return outcome;
}

}  // namespace mirabel
