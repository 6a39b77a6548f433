/*
 * Finds free names beside a record file, puts unreadable or damaged content there, and reports the
 * outcome in a log line or a text for the user. None of these functions judges the content: the
 * caller has read the file and has to set its old content aside before save_record replaces it.
 * When content could not be kept, the result says so and the caller has to leave the file alone.
 */
#include "storage/record_file.hpp"

#include <cstdio>

#include "base/file_io.hpp"
#include "base/log.hpp"

namespace mirabel {

std::optional<std::string> free_aside_path(const std::string& path, const char* suffix) {
    // Copy 0 has no number, so the names run from "queue.json.damaged" to "queue.json.damaged.99".
    for (int n = 0; n < kUnreadableKeepLimit; ++n) {
        std::string aside = path + "." + suffix;
        if (n > 0) aside.append(".").append(std::to_string(n));
        if (!file_exists(aside)) return aside;
    }
    return std::nullopt;
}

bool keep_unreadable_aside(const std::string& path) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    const std::string name = path.substr(path.rfind('/') + 1);
    const auto aside = free_aside_path(path, "unreadable");
    if (aside && std::rename(path.c_str(), aside->c_str()) == 0) {
        log_line("[Main] " + name + " could not be read; kept it as " + aside->substr(aside->rfind('/') + 1));
        return true;
    }
    log_line("[Main] " + name + " could not be read and could not be kept aside; left unchanged");
    return false;
}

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
    std::string kept = "[\n";
    for (std::size_t i = 0; i < damaged.size(); ++i)
        kept += "  " + damaged[i] + (i + 1 < damaged.size() ? ",\n" : "\n");
    kept += "]\n";
    // The copy has to be written before the caller saves the list without these entries; a failed
    // write falls through to the "" that stops that save.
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
    // Tested first, so that a failure to keep something outranks the other two reports.
    if (!readable) return name + " is damaged and could not be set aside; it is left as it is";
    if (set_aside) return name + " could not be read; it was set aside";
    if (damaged > 0) return "Damaged entries of " + name + " set aside in " + damaged_file;
    return "";
}

}  // namespace mirabel
