// Writing the user's record files safely: a file that cannot be read is
// moved aside before anything replaces it, damaged entries of a list are
// kept beside it, and every save is atomic with its folder synced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace mirabel {

// How many copies of one record file are kept aside at most.
inline constexpr int kUnreadableKeepLimit = 100;

// The first of PATH.SUFFIX, PATH.SUFFIX.1, ... that is free, within the
// limit of copies kept aside.
std::optional<std::string> free_aside_path(const std::string& path, const char* suffix);

// A record list file cut into its entries without reading them: the text
// of each entry of the top-level array (white space around it dropped), and
// whatever follows the array's end. Strings are skipped by their quotes and
// escapes and brackets counted, so nothing inside one entry (a repeated
// key, a bad byte, a NUL, deep nesting) reaches another. A file cut short
// ends with its last, partial entry. Nothing when the text is not a list
// (anything but white space before its first '[').
struct ListPieces {
    std::vector<std::string_view> entries;
    std::string_view trailing;
};
std::optional<ListPieces> split_record_list(std::string_view text);

// One entry read strictly: one JSON value, valid UTF-8, no NUL, at most 128
// levels deep, no key given twice in any object.
Result<Json> parse_record_entry(std::string_view entry);

// A record list read entry by entry: the entries that follow the rules (at
// most `bound`), and the text of each one that does not or lies past the
// bound, as it stands in the file, so that nothing of it is lost.
template <class T>
struct EntriesRead {
    std::vector<T> entries;
    std::vector<std::string> damaged;
    std::size_t past_bound = 0;  // of the damaged, those past the bound
};

// `read_one(const Json&)` gives an entry or nothing; one that also takes
// the damaged list may put damaged parts of an entry there (a playlist's
// videos) and keep the rest.
template <class T, class ReadOne>
std::optional<EntriesRead<T>> read_entries(std::string_view text, ReadOne read_one, std::size_t bound = SIZE_MAX) {
    auto pieces = split_record_list(text);
    if (!pieces) return std::nullopt;
    EntriesRead<T> read;
    for (const std::string_view piece : pieces->entries) {
        std::optional<T> one;
        if (auto entry = parse_record_entry(piece)) {
            if constexpr (std::is_invocable_v<ReadOne, const Json&, std::vector<std::string>&>) {
                one = read_one(*entry, read.damaged);
            } else {
                one = read_one(*entry);
            }
        }
        if (one && read.entries.size() < bound) {
            read.entries.push_back(std::move(*one));
            continue;
        }
        if (one) ++read.past_bound;
        read.damaged.emplace_back(piece);
    }
    if (!pieces->trailing.empty()) read.damaged.emplace_back(pieces->trailing);
    return read;
}

// A record list file as a load finds it: its entries, and what had to be
// kept aside. Damaged entries (and entries past the bound) go to
// "NAME.damaged" and the file is saved without them; a file that is not a
// list or is past its size bound is kept aside whole. `readable` is false
// when something could not be kept aside: then nothing may be written over
// the file.
template <class T>
struct RecordList {
    std::vector<T> entries;
    std::size_t damaged = 0;
    std::size_t past_bound = 0;
    std::string damaged_file;
    bool readable = true;
    bool set_aside = false;
};

// Moves a record file that could not be read out of the way, under the
// first free name of "<name>.unreadable", ".unreadable.1" to
// ".unreadable.99", so that the next write cannot destroy the user's list.
// False when it could not be kept (every name taken, or the move failed).
bool keep_unreadable_aside(const std::string& path);

// Whether a change may write the record file a load found: yes when all
// of it was kept (or kept aside); else the whole file is kept aside first,
// and false when that too fails (then nothing may be written over it).
bool may_replace(const std::string& path, bool readable);

// Writes a record file; a failure is logged with its reason.
Status save_record(const std::string& path, const std::string& bytes);

// Writes the damaged entries of a record list beside it, under the first
// free name of "<name>.damaged", ".damaged.1", ...; the name written, or ""
// when there were none or they could not be kept (then the caller leaves
// the file as it is). One log line either way.
std::string keep_damaged_entries(const std::string& path, const std::vector<std::string>& damaged,
                                 const char* component);

// What the user is told of a record file found damaged at start: "" when
// it was whole; else which file, and where its unreadable part was kept
// ("Damaged entries of queue.json set aside in queue.json.damaged").
std::string kept_aside_notice(const char* file, std::size_t damaged, const std::string& damaged_file, bool set_aside,
                              bool readable);
// The same for a whole load (any of the loads of record lists); entries
// past the file's bound alone are said as such ("3 entries of
// playlists.json past its bound of 50 set aside in playlists.json.damaged").
template <class Load>
std::string kept_aside_notice(const char* file, const Load& load, std::size_t bound) {
    if (load.readable && !load.set_aside && load.damaged > 0 && load.damaged == load.past_bound) {
        return std::to_string(load.past_bound) + " entries of " + file + " past its bound of " + std::to_string(bound) +
               " set aside in " + load.damaged_file;
    }
    return kept_aside_notice(file, load.damaged, load.damaged_file, load.set_aside, load.readable);
}

// Reads the record list at `path` (at most `max_bytes`) entry by entry and
// keeps aside what cannot be used, as RecordList says; `serialize` writes
// the entries that remain.
template <class T, class ReadOne, class Serialize>
RecordList<T> load_record_list(const std::string& path, std::size_t max_bytes, std::size_t bound, const char* component,
                               ReadOne read_one, Serialize serialize);

// One log line for entries past a list's bound, when there are any:
// "[Main] playlists.json holds 10 entries past its bound of 50".
void log_past_bound(const std::string& path, const char* component, std::size_t past, std::size_t bound);

// The part of a load that is the same for every list: the file read (a
// whole file kept aside when it is not a list), and the damaged entries
// kept and the file rewritten without them. `read` gets the text and
// returns false when it is not a list.
struct ListSettling {
    std::size_t damaged = 0;
    std::string damaged_file;
    bool readable = true;
    bool set_aside = false;
};
ListSettling settle_record_list(const std::string& path, std::size_t max_bytes, const char* component,
                                const std::function<std::optional<std::vector<std::string>>(std::string_view)>& read,
                                const std::function<std::string()>& rewrite);

template <class T, class ReadOne, class Serialize>
RecordList<T> load_record_list(const std::string& path, std::size_t max_bytes, std::size_t bound, const char* component,
                               ReadOne read_one, Serialize serialize) {
    RecordList<T> load;
    const ListSettling settled = settle_record_list(
        path, max_bytes, component,
        [&](std::string_view text) -> std::optional<std::vector<std::string>> {
            auto read = read_entries<T>(text, read_one, bound);
            if (!read) return std::nullopt;
            load.entries = std::move(read->entries);
            load.past_bound = read->past_bound;
            log_past_bound(path, component, load.past_bound, bound);
            return std::move(read->damaged);
        },
        [&] { return serialize(load.entries); });
    load.damaged = settled.damaged;
    load.damaged_file = settled.damaged_file;
    load.readable = settled.readable;
    load.set_aside = settled.set_aside;
    return load;
}

}  // namespace mirabel
