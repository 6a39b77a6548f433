/*
 * Finds subscription exports in a folder, turns each into rows of channels and merges those into
 * the kept subscriptions. import_subscription_files takes the candidate names from import_files,
 * has import_rows pick the parser by name, hands the channels to merge_subscriptions and renames
 * the file last. The parsers work on text alone and pass each candidate through add_row, so one id
 * check holds for every format. A file that fails ends in the log and perhaps the toast, and the
 * loop goes on to the next. The rename must follow a saved merge: a file renamed earlier would
 * lose its channels if saving failed.
 */
#include "storage/subscription_import.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "base/file_io.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/read_bounds.hpp"
#include "storage/files.hpp"
#include "storage/takeout_archive.hpp"

namespace mirabel {

namespace {

// One CSV record from `at` (RFC 4180: quoted fields may hold commas, quotes
// doubled and line breaks); nothing when a quote is never closed.
std::optional<std::vector<std::string>> csv_record(std::string_view text, std::size_t& at) {
    // Starting with one empty field makes an empty line a record of one empty text, which the
    // caller's blank-line test relies on. As an example, the line a,"b,""c""" gives two fields: a
    // and b,"c".
    std::vector<std::string> fields(1);
    bool quoted = false;
    while (at < text.size()) {
        const char c = text[at++];
        if (quoted) {
            if (c != '"') {
                fields.back() += c;
            } else if (at < text.size() && text[at] == '"') {
                fields.back() += '"';
                // Steps over the second quote of the pair; left in place, it would be taken for
                // the closing one.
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
            // Outside quotes a '\r' is dropped, so CRLF and LF files read alike; inside quotes it
            // is kept.
            fields.back() += c;
        }
    }
    // By now `at` is at the end of the text, so a caller that wants to go on must have kept the
    // record's start.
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
    // substr throws when its start is past the end, hence the min for an address that stops before
    // 24 characters.
    const std::string_view rest = url.substr(std::min(url.size(), at + kChannel.size() + 24));
    // A 25th character other than '/' or '?' means the name is longer than an id, so its first 24
    // characters must not pass for one.
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?') return {};
    return is_channel_id(id) ? std::string(id) : std::string();
}

// Sorts a candidate into channels or the skipped count; parsers pass an empty id for a row without
// one, so it is counted and not lost.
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
    // A UTF-8 byte order mark would otherwise stick to the first column name and defeat the header
    // comparison.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::size_t at = 0;
    const auto header = csv_record(text, at);
    if (!header) return std::nullopt;
    // The English header fixes the columns by itself, so a file with that header and no rows is
    // still an export, with an empty result.
    const bool english = header->size() == 3 && trimmed((*header)[0]) == "Channel Id" &&
                         trimmed((*header)[1]) == "Channel Url" && trimmed((*header)[2]) == "Channel Title";
    ImportRows rows;
    std::vector<std::vector<std::string>> records;
    while (at < text.size()) {
        const std::size_t start = at;
        auto record = csv_record(text, at);
        if (!record) {
            // A quote never closed: that line is skipped, the rest is read.
            ++rows.skipped;
            // Goes back to the failed record's first line and resumes after it, since the open
            // quote had swallowed everything to the end.
            at = text.find('\n', start);
            if (at == std::string_view::npos) break;
            ++at;
            continue;
        }
        if (record->size() == 1 && trimmed((*record)[0]).empty()) continue;  // a blank line
        // From here on each kept record is as wide as the header, which keeps the r[c] indexing
        // below in range.
        if (record->size() != header->size()) {
            ++rows.skipped;
            continue;
        }
        for (auto& field : *record) field = trimmed(std::move(field));
        records.push_back(std::move(*record));
    }
    // The export is written in the account's language: its columns are
    // found by what they hold (channel ids, channel addresses), the title
    // is the first other column.
    const std::size_t columns = header->size();
    std::vector<std::size_t> ids(columns), urls(columns);
    for (const auto& r : records) {
        for (std::size_t c = 0; c < columns; ++c) {
            ids[c] += is_channel_id(r[c]) ? 1 : 0;
            urls[c] += channel_in_url(r[c]).empty() ? 0 : 1;
        }
    }
    // Picks the column with the most hits, the leftmost on a tie; `columns` means none. With three
    // columns, counts 0, 5, 1 give 1 and counts 0, 0, 0 give 3.
    const auto best = [&](const std::vector<std::size_t>& counts) {
        const auto most = std::max_element(counts.begin(), counts.end());
        return most == counts.end() || *most == 0 ? columns : static_cast<std::size_t>(most - counts.begin());
    };
    std::size_t id_col = english ? 0 : best(ids);
    std::size_t url_col = english ? 1 : best(urls);
    // No cell held an id or a channel address. A file with a header in another language and no
    // rows ends here too.
    if (id_col == columns && url_col == columns) {
        if (!english) return std::nullopt;
    }
    std::size_t title_col = columns;
    for (std::size_t c = 0; c < columns && title_col == columns; ++c) {
        if (c != id_col && c != url_col) title_col = c;
    }
    for (const auto& r : records) {
        std::string id = id_col < columns ? r[id_col] : std::string();
        // The address is tried row by row, so a damaged id cell does not lose a channel whose
        // address is good.
        if (!is_channel_id(id) && url_col < columns) id = channel_in_url(r[url_col]);
        add_row(rows, std::move(id), title_col < columns ? r[title_col] : std::string());
    }
    return rows;
}

namespace {

// The older Takeout export: [{"snippet": {"resourceId": {"channelId":
// "UC..."}, "title": "..."}}, ...].
ImportRows takeout_json_rows(const Json& list) {
    ImportRows rows;
    for (const auto& entry : list) {
        std::string id, title;
        // end() serves as "not found" for an entry that is no object as well, so one test below
        // covers both cases.
        const auto snippet = entry.is_object() ? entry.find("snippet") : entry.end();
        if (snippet != entry.end() && snippet->is_object()) {
            const auto t = snippet->find("title");
            if (t != snippet->end() && t->is_string()) title = t->get<std::string>();
            const auto resource = snippet->find("resourceId");
            if (resource != snippet->end() && resource->is_object()) {
                const auto c = resource->find("channelId");
                if (c != resource->end() && c->is_string()) id = c->get<std::string>();
            }
        }
        add_row(rows, std::move(id), std::move(title));
    }
    return rows;
}

}  // namespace

std::optional<ImportRows> parse_subscriptions_json(std::string_view text) {
    auto parsed = parse_json_text(text);
    if (parsed && parsed->is_array()) return takeout_json_rows(*parsed);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const auto list = parsed->find("subscriptions");
    if (list == parsed->end() || !list->is_array()) return std::nullopt;
    ImportRows rows;
    for (const auto& entry : *list) {
        const auto service = entry.is_object() ? entry.find("service_id") : entry.end();
        const auto url = entry.is_object() ? entry.find("url") : entry.end();
        const auto name = entry.is_object() ? entry.find("name") : entry.end();
        // The type is checked before get, so a service_id written as text or as a fraction counts
        // as another service.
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

namespace {

// The import files in `dir`: the two exports, then Takeout archives (a few
// at most, by name).
constexpr std::size_t kTakeoutArchivesRead = 4;

std::vector<std::string> import_files(const std::string& dir) {
    std::vector<std::string> names;
    for (const char* name : {kImportCsvFile, kImportJsonFile}) {
        if (file_exists(dir + "/" + name)) names.emplace_back(name);
    }
    std::vector<std::string> archives;
    // With an error code, a folder that cannot be listed gives no archives instead of throwing.
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (is_takeout_archive_name(name) && it->is_regular_file(ec)) archives.push_back(name);
    }
    // Directory order is unspecified; sorting before the cut makes the choice of archives
    // repeatable.
    std::sort(archives.begin(), archives.end());
    if (archives.size() > kTakeoutArchivesRead) archives.resize(kTakeoutArchivesRead);
    names.insert(names.end(), archives.begin(), archives.end());
    return names;
}

// The channels of one import file, or why it gives none.
Result<ImportRows> import_rows(const std::string& dir, const std::string& name) {
    const std::string path = dir + "/" + name;
    if (is_takeout_archive_name(name)) {
        auto text = takeout_subscriptions_csv(path);
        if (!text) return Error{text.error().message};
        if (auto rows = parse_subscriptions_csv(*text)) return std::move(*rows);
        return Error{"it holds no subscriptions export"};
    }
    auto text = read_file(path, kImportBytes);
    if (!text) {
        log_line("[Main] " + name + " was not read: " + text.error().message);
        return Error{"it is larger than " + std::to_string(kImportBytes / (1024 * 1024)) + " MB"};
    }
    // import_files yields just two names that are not archives, so whatever is not the CSV is the
    // JSON.
    auto rows = name == kImportCsvFile ? parse_subscriptions_csv(*text) : parse_subscriptions_json(*text);
    if (!rows) return Error{"it is not a subscriptions export"};
    return std::move(*rows);
}

}  // namespace

ImportOutcome import_subscription_files(const std::string& dir) {
    ImportOutcome outcome;
    std::string rejected;  // why a file was not imported, said when nothing else is
    for (const std::string& name : import_files(dir)) {
        const std::string path = dir + "/" + name;
        auto rows = import_rows(dir, name);
        if (!rows) {
            log_line("[Main] " + name + " was not imported (" + rows.error().message + "); left in place");
            // A later rejection replaces an earlier one, so the toast can name the last such file;
            // the log has them all.
            rejected = "Could not import " + name + ": " + rows.error().message;
            continue;
        }
        const MergeResult merged = merge_subscriptions(rows->channels, dir);
        if (!merged.saved) {
            log_line("[Main] Could not import " + name + ": " + merged.saved.message());
            // Set at once, this text outranks both messages chosen after the loop, even when other
            // files were merged.
            outcome.toast = save_failure_text(merged.saved);
            continue;
        }
        const std::string imported = path + ".imported";
        // The merge is already saved, so a failed rename is only logged; the file keeps its name
        // and is found again on the next run.
        if (std::rename(path.c_str(), imported.c_str()) != 0) {
            log_line("[Main] Imported " + name + " but could not rename it");
        }
        log_line("[Main] Imported " + std::to_string(merged.added) + " channels from " + name + " (" +
                 std::to_string(rows->skipped) + " rows without a channel, " + std::to_string(merged.dropped) +
                 " past the limit)");
        outcome.any = true;
        outcome.added += merged.added;
        outcome.skipped += rows->skipped;
    }
    // A rejected file reaches the toast only when no file was merged and no save failed.
    if (!outcome.any && outcome.toast.empty() && !rejected.empty()) {
        outcome.toast = rejected;
    }
    if (outcome.any && outcome.toast.empty()) {
        outcome.toast = "Imported " + std::to_string(outcome.added) + " channels";
        // For example, 12 added and 1 skipped give "Imported 12 channels (1 row skipped)"; with 0
        // skipped the bracket is left out.
        if (outcome.skipped > 0) {
            outcome.toast +=
                " (" + std::to_string(outcome.skipped) + (outcome.skipped == 1 ? " row" : " rows") + " skipped)";
        }
    }
    return outcome;
}

}  // namespace mirabel
