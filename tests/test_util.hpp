// Small helpers shared by the tests.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io.hpp"

namespace mirabel::test {

// Whether the suite runs under continuous integration (CI=true), where a
// test that cannot run is a failure, not a skip.
inline bool under_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// A test that cannot run here (no root, no namespaces, a missing tool or
// fixture): under CI it fails with the reason; elsewhere it is skipped with
// a line that says what was not run, and the summary counts it.
#define MIRABEL_CANNOT_RUN(reason)                               \
    do {                                                         \
        if (::mirabel::test::under_ci()) {                       \
            GTEST_FAIL() << "cannot run under CI: " << (reason); \
        } else {                                                 \
            GTEST_SKIP() << "not run: " << (reason);             \
        }                                                        \
    } while (false)

// A fresh folder under /tmp, removed with everything in it at the end.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "mirabel-test-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
        (void)write_file_atomic(file(name), bytes);
    }
    std::string read(const std::string& name) const {
        auto r = read_file(file(name), SIZE_MAX);
        return r ? *r : std::string("<missing>");
    }
    // Names of the entries in the folder (or a subfolder), sorted.
    std::vector<std::string> list(const std::string& sub = "") const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(sub.empty() ? path_ : file(sub))) {
            out.push_back(e.path().filename().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::string path_;
};

// Whether `part` occurs in `text`.
inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The ids of a list of records (videos, channels), in order.
template <class Record>
std::vector<std::string> ids(const std::vector<Record>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.id);
    return out;
}

// A stand-in program for an update package: it answers --version with a
// version line, as the installer asks, padded with comment lines to `size`
// bytes (packages have a minimum size). `tag` tells stand-ins apart.
inline std::string version_program(std::size_t size = 0, const std::string& tag = "") {
    std::string text = "#!/bin/sh\necho 'MIRABEL Native v9.9.9 for tests " + tag + "'\nexit 0\n";
    while (text.size() < size) {
        const std::size_t rest = size - text.size();
        text += std::string(std::min<std::size_t>(79, rest - 1), '#') + "\n";
    }
    return text;
}

// The recorded answers beside the project, or "" when that folder is absent.
inline std::string fixtures_dir() {
    const std::string dir = MIRABEL_FIXTURES_DIR;
    return std::filesystem::is_directory(dir) ? dir : std::string();
}

}  // namespace mirabel::test
