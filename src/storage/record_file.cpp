/*
 * Cuts a list file into entries without parsing it and puts whatever a load could not use under a
 * free name beside the file. settle_record_list drives a load: it reads the file, lets the
 * caller's `read` sort the entries, then either renames a whole unusable file or copies the
 * damaged entries out and saves the rest. The copy comes before the rewrite, so an entry leaves
 * the file only once it stands in another. The `readable` it returns is what may_replace later
 * turns into permission to write.
 */
#include "storage/record_file.hpp"

#include <cstdio>

#include "base/file_io.hpp"
#include "base/log.hpp"

namespace mirabel {

namespace {

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view without_json_space(std::string_view text) {
    while (!text.empty() && json_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && json_space(text.back())) text.remove_suffix(1);
    return text;
}

// The end of the entry that starts at `at`: the ',' or ']' that follows it
// outside strings and brackets, or the text's end.
std::size_t entry_end(std::string_view text, std::size_t at) {
    std::size_t depth = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            // An escape counts as two characters, so the quote after a backslash does not end the
            // string and a comma inside it ends no entry. In a text cut short `at` may pass the
            // end, which the loop test and the final return allow for.
            ++at;
            while (at < text.size() && text[at] != '"') at += text[at] == '\\' ? 2 : 1;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Brackets are counted, not paired by kind. In `{"a":[1,2]},5` the depth runs 1, 2, 1,
            // 0, so the comma before 5 is the first one that ends the entry.
            --depth;
        } else if (depth == 0 && (c == ',' || c == ']')) {
            return at;
        }
        ++at;
    }
    return text.size();
}

}  // namespace

std::optional<ListPieces> split_record_list(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && json_space(text[at])) ++at;
    if (at == text.size() || text[at] != '[') return std::nullopt;
    // The pieces are views into `text`, which must outlive them. Blank entries are dropped: "[1,
    // ,2]" gives two and "[]" gives none.
    ListPieces pieces;
    for (++at; at < text.size();) {
        const std::size_t end = entry_end(text, at);
        if (const auto entry = without_json_space(text.substr(at, end - at)); !entry.empty())
            pieces.entries.push_back(entry);
        if (end < text.size() && text[end] == ']') {
            pieces.trailing = without_json_space(text.substr(end + 1));
            break;
        }
        at = end + 1;
    }
    return pieces;
}

Result<Json> parse_record_entry(std::string_view entry) {
    return parse_json_text(entry, JsonLimits{.max_depth = 128, .refuse_repeated_keys = true});
}

void log_past_bound(const std::string& path, const char* component, std::size_t past, std::size_t bound) {
    if (past == 0) return;
    // For a path without a slash rfind gives npos, and npos + 1 is 0, so the whole path serves as
    // the name.
    log_line(std::string(component) + " " + path.substr(path.rfind('/') + 1) + " holds " + std::to_string(past) +
             " entries past its bound of " + std::to_string(bound));
}

ListSettling settle_record_list(const std::string& path, std::size_t max_bytes, const char* component,
                                const std::function<std::optional<std::vector<std::string>>(std::string_view)>& read,
                                const std::function<std::string()>& rewrite) {
    ListSettling settled;
    std::optional<std::vector<std::string>> damaged;
    if (auto text = read_file(path, max_bytes)) damaged = read(*text);
    // Empty both when the read failed and when the text is no list; a list with nothing wrong
    // gives an empty vector instead.
    if (!damaged) {
        // Missing is none yet; present but unreadable (or too large) is kept
        // aside so that the next save cannot destroy it.
        if (file_exists(path)) settled.set_aside = settled.readable = keep_unreadable_aside(path);
        return settled;
    }
    settled.damaged = damaged->size();
    settled.damaged_file = keep_damaged_entries(path, *damaged, component);
    // The rest is the list now; nothing is lost if this save fails.
    if (!settled.damaged_file.empty()) (void)save_record(path, rewrite());
    // The name is also "" when nothing was damaged, so the count is needed to tell a failure from
    // a whole list.
    if (settled.damaged > 0 && settled.damaged_file.empty()) settled.readable = false;
    return settled;
}

std::optional<std::string> free_aside_path(const std::string& path, const char* suffix) {
    for (int n = 0; n < kUnreadableKeepLimit; ++n) {
        std::string aside = path + "." + suffix;
        if (n > 0) aside.append(".").append(std::to_string(n));
        if (!file_exists(aside)) return aside;
    }
    return std::nullopt;
}

bool keep_unreadable_aside(const std::string& path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    const auto aside = free_aside_path(path, "unreadable");
    if (aside && std::rename(path.c_str(), aside->c_str()) == 0) {
        log_line("[Main] " + name + " could not be read; kept it as " + aside->substr(aside->rfind('/') + 1));
        return true;
    }
    log_line("[Main] " + name + " could not be read and could not be kept aside; left unchanged");
    return false;
}

// The file is moved only when `readable` is false; after that its old name is free for the next
// save.
bool may_replace(const std::string& path, bool readable) { return readable || keep_unreadable_aside(path); }

Status save_record(const std::string& path, const std::string& bytes) {
    Status saved = write_file_atomic(path, bytes);
    if (!saved) log_line("[Main] Could not save " + path.substr(path.rfind('/') + 1) + ": " + saved.message());
    return saved;
}

std::string keep_damaged_entries(const std::string& path, const std::vector<std::string>& damaged,
                                 const char* component) {
    if (damaged.empty()) return "";
    const std::string name = path.substr(path.rfind('/') + 1);
    const std::string count = std::to_string(damaged.size());
    // The entries go in as they stand, so the kept file has the outline of a list but need not
    // parse as JSON.
    std::string kept = "[\n";
    for (std::size_t i = 0; i < damaged.size(); ++i)
        kept += "  " + damaged[i] + (i + 1 < damaged.size() ? ",\n" : "\n");
    kept += "]\n";
    if (const auto aside = free_aside_path(path, "damaged"); aside && write_file_atomic(*aside, kept)) {
        const std::string file = aside->substr(aside->rfind('/') + 1);
        log_line(std::string(component) + " " + count + " damaged entr" + (damaged.size() == 1 ? "y" : "ies") + " of " +
                 name + " kept in " + file);
        return file;
    }
    log_line(std::string(component) + " " + count + " damaged entries of " + name +
             " could not be kept aside; the file is left as it is");
    return "";
}

std::string kept_aside_notice(const char* file, std::size_t damaged, const std::string& damaged_file, bool set_aside,
                              bool readable) {
    const std::string name(file);
    // Tested first: a failed keep leaves `damaged` above 0 with an empty `damaged_file`, and the
    // last test would then name no file.
    if (!readable) return name + " is damaged and could not be set aside; it is left as it is";
    if (set_aside) return name + " could not be read; it was set aside";
    if (damaged > 0) return "Damaged entries of " + name + " set aside in " + damaged_file;
    return "";
}

}  // namespace mirabel
