// The update package's entry names: whatever the archive says, the target
// stays under the install folder. The same bytes read as a version pointer
// slot: what is accepted names a version folder and reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "updater/install.hpp"
#include "updater/versions.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    if (const auto pointer = mirabel::parse_pointer(name)) {
        if (!mirabel::is_version_name(pointer->version)) __builtin_trap();
        if (mirabel::parse_pointer(mirabel::format_pointer(*pointer)) != pointer) __builtin_trap();
    }
    const auto target = mirabel::entry_target(name, name.size());
    if (!target) return 0;
    if (target->empty() || target->front() == '/' || target->find('\0') != std::string::npos) __builtin_trap();
    std::size_t start = 0;
    while (start <= target->size()) {
        const auto end = target->find('/', start);
        const std::string part = target->substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos) __builtin_trap();
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return 0;
}
