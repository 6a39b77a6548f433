// Writing the user's record files safely: a file that cannot be read is
// moved aside before anything replaces it, damaged entries of a list are
// kept beside it, and every save is atomic with its folder synced.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace mirabel {

// How many copies of one record file are kept aside at most.
inline constexpr int kUnreadableKeepLimit = 100;

// The first of PATH.SUFFIX, PATH.SUFFIX.1, ... that is free, within the
// limit of copies kept aside.
std::optional<std::string> free_aside_path(const std::string& path, const char* suffix);

// Moves a record file that could not be read out of the way, under the
// first free name of "<name>.unreadable", ".unreadable.1" to
// ".unreadable.99", so that the next write cannot destroy the user's list.
// False when it could not be kept (every name taken, or the move failed).
bool keep_unreadable_aside(const std::string& path);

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

}  // namespace mirabel
