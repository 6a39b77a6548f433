/*
 * Keeps the installed versions and the two pointer slots that name the one to run. All state lies
 * in files under the app folder, and nothing is cached between calls. A slot's line comes in
 * through parse_pointer and goes out through format_pointer, and the choice is the highest
 * sequence whose folder is complete. point_to does not check the version it is given, so the
 * folder must be complete before the call. Marker files in a version's folder record how its start
 * went, and the rollback functions read them back.
 */
#include "updater/versions.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "base/file_io.hpp"
#include "base/log.hpp"
#include "base/read_bounds.hpp"
#include "base/text.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"

namespace mirabel {

namespace fs = std::filesystem;

namespace {

std::string versions_dir(const std::string& root) { return root + "/" + kVersionsFolder; }

}  // namespace

// The digit check also keeps slashes and dots out of names that are joined into paths.
bool is_version_name(std::string_view name) { return name.size() <= 9 && parse_digits(name).has_value(); }

std::optional<VersionPointer> parse_pointer(std::string_view text) {
    // format_pointer writes the line feed last, so a write cut off just before it is refused even
    // though all three words arrived.
    if (!text.ends_with('\n')) return std::nullopt;
    const auto words = split_unicode_words(text);
    if (words.size() != 3 || words[2] != "end" || !is_version_name(words[1])) return std::nullopt;
    const auto seq = parse_digits(words[0], 999999999999999999);  // within the shell's numbers
    if (!seq) return std::nullopt;
    return VersionPointer{*seq, words[1]};
}

std::string format_pointer(const VersionPointer& pointer) {
    return std::to_string(pointer.seq) + " " + pointer.version + " end\n";
}

bool version_complete(const std::string& root, const std::string& name) {
    const std::string dir = versions_dir(root) + "/" + name;
    // The name is checked first, so a malformed one never leads to a look at the disk.
    return is_version_name(name) && file_exists(dir + "/" + kCompleteMarker) && file_exists(dir + "/bin/mirabel");
}

// The index in the result is the slot's index in kPointerSlots; point_to relies on this to pick
// the file to rewrite.
std::array<std::optional<VersionPointer>, 2> read_pointers(const std::string& root) {
    std::array<std::optional<VersionPointer>, 2> out;
    for (std::size_t i = 0; i < kPointerSlots.size(); ++i) {
        if (auto text = read_file(root + "/" + kPointerSlots[i], kSmallTextBytes)) out[i] = parse_pointer(*text);
    }
    return out;
}

std::optional<std::string> chosen_version(const std::string& root) {
    std::optional<VersionPointer> best;
    for (const auto& slot : read_pointers(root)) {
        // Completeness counts before the sequence: if sequence 8 names an incomplete folder and 7
        // a complete one, 7 wins. On equal sequences the first slot stays.
        if (slot && version_complete(root, slot->version) && (!best || slot->seq > best->seq)) best = slot;
    }
    return best ? std::optional(best->version) : std::nullopt;
}

std::string next_version_name(const std::string& root) {
    std::uint64_t highest = 0;
    std::error_code ec;
    // A versions folder that cannot be opened sets ec and gives an empty loop, so a first update
    // gets the name 1.
    for (const auto& entry : fs::directory_iterator(versions_dir(root), ec)) {
        if (auto n = parse_digits(entry.path().filename().string())) highest = std::max(highest, *n);
    }
    // A slot may name a folder that is gone. Counting it keeps that number from being reused, or
    // the old slot would point at the new folder before it is chosen. Folders 1 and 3 with a slot
    // naming 4 give 5.
    for (const auto& slot : read_pointers(root)) {
        if (slot) highest = std::max(highest, parse_digits(slot->version).value_or(0));
    }
    return std::to_string(highest + 1);
}

Status point_to(const std::string& root, const std::string& version, const InstallStep& step) {
    const auto slots = read_pointers(root);
    // The slot to rewrite: a missing or torn one, else the older one.
    std::size_t target = 0;
    // With sequences 5 and 6 the first slot is rewritten, with 7 and 6 the second. The slot with
    // the newest sequence is left alone.
    if (slots[0] && (!slots[1] || slots[1]->seq < slots[0]->seq)) target = 1;
    std::uint64_t seq = 0;
    for (const auto& s : slots) {
        // One past the highest of both slots, so that the rewritten slot wins: 5 and 6 give 7.
        if (s) seq = std::max(seq, s->seq);
    }
    const std::string path = root + "/" + kPointerSlots[target];
    // Opening empties the slot at once. Until the sync below, a power cut can lose this slot, and
    // the other one has to carry the start.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd || !write_all(fd.get(), format_pointer({seq + 1, version})) || ::fsync(fd.get()) != 0 || !fd.close()) {
        return Error{"Failed to write " + path + ": " + errno_text()};
    }
    if (step) step("pointer written");
    // The fsync covers the file's content; a slot just created also needs its entry in the folder
    // made durable.
    if (Status s = sync_path(root); !s) return Error{"Failed to write " + path + ": " + s.message()};
    if (step) step("pointer's folder synced");
    return {};
}

void mark_version_reached(const std::string& root, const std::string& version) {
    if (!is_version_name(version)) return;
    const std::string marker = versions_dir(root) + "/" + version + "/" + kReachedMarker;
    // A marker already there is not rewritten, and a version whose folder is gone gets none.
    if (file_exists(marker) || !file_exists(versions_dir(root) + "/" + version)) return;
    if (!write_file_atomic(marker, "reached\n"))
        log_line("[Updater] Could not mark version " + version + " as started");
}

void remove_other_versions(const std::string& root, const std::string& running) {
    // Both slots' versions stay: the older is what launch.sh falls back to
    // when the newer never starts.
    const auto slots = read_pointers(root);
    // Collected first and removed afterwards, because a directory iterator does not specify what
    // it shows of changes made during the walk.
    std::vector<fs::path> leftovers;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(versions_dir(root), ec)) {
        const std::string name = entry.path().filename().string();
        const bool pointed =
            std::any_of(slots.begin(), slots.end(), [&](const auto& s) { return s && s->version == name; });
        // Names are not checked for being version numbers, so anything else kept in this folder is
        // removed too.
        if (name == running || pointed) continue;
        leftovers.push_back(entry.path());
    }
    if (leftovers.empty()) return;
    std::size_t removed = 0;
    // On an error remove_all returns the largest value of its type, which is above 0, so ec has to
    // be tested as well.
    for (const auto& p : leftovers) removed += fs::remove_all(p, ec) > 0 && !ec ? 1 : 0;
    (void)sync_path(versions_dir(root));
    log_line("[Updater] Removed " + std::to_string(removed) + " of " + std::to_string(leftovers.size()) +
             " folders of earlier versions or interrupted updates");
}

std::vector<RolledBack> rolled_back_versions(const std::string& root) {
    std::vector<RolledBack> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(versions_dir(root), ec)) {
        const std::string name = entry.path().filename().string();
        const std::string dir = versions_dir(root) + "/" + name;
        if (!is_version_name(name)) continue;
        auto failed = read_file(dir + "/" + kFailedMarker, kSmallTextBytes);
        if (!failed) continue;
        const auto line = [](const std::string& text) { return text.substr(0, text.find('\n')); };
        const auto release = read_file(dir + "/" + kReleaseFile, kSmallTextBytes);
        out.push_back({name, release ? line(*release) : std::string(), line(*failed)});
    }
    // The directory's order is unspecified, and as text 10 would come before 9. rollback_notice
    // relies on the highest number being last.
    std::sort(out.begin(), out.end(), [](const RolledBack& a, const RolledBack& b) {
        return parse_digits(a.version).value_or(0) < parse_digits(b.version).value_or(0);
    });
    return out;
}

std::string rollback_notice(const std::string& root) {
    std::string said;
    for (const RolledBack& r : rolled_back_versions(root)) {
        const std::string told = versions_dir(root) + "/" + r.version + "/" + kToldMarker;
        if (file_exists(told)) continue;
        // Each turn replaces the text, so with versions 4 and 6 both untold the notice speaks of
        // 6, while both are logged and marked as told.
        said = "The update" + (r.release.empty() ? std::string() : " to v" + r.release) + " was rolled back" +
               (r.reason.empty() ? std::string() : ": " + r.reason);
        log_line("[Updater] Version " + r.version + " was passed over: " + (r.reason.empty() ? "failed" : r.reason));
        (void)write_file_atomic(told, "told\n");
    }
    return said;
}

}  // namespace mirabel
