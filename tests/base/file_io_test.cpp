#include "base/file_io.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "storage/files.hpp"
#include "test_util.hpp"

namespace mirabel {
namespace {

TEST(AtomicWrite, ReplacesTheWholeFile) {
    test::TempDir dir;
    ASSERT_TRUE(write_file_atomic(dir.file("f"), std::string(10000, 'x')));
    ASSERT_TRUE(write_file_atomic(dir.file("f"), "short"));
    EXPECT_EQ(dir.read("f"), "short");
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"f"}));
}

// Files read whole whatever size they say they have: empty, exactly the
// first guess, large, and the kernel's files that say 0 or 4096.
TEST(ReadFile, ReadsWholeFilesWhateverSizeTheySay) {
    test::TempDir dir;
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096}, std::size_t{3} << 20}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 7);
        dir.write("f", bytes);
        EXPECT_EQ(read_file(dir.file("f"), SIZE_MAX).value(), bytes) << size;
    }
    const auto status = read_file("/proc/self/status", SIZE_MAX);
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("\nPid:"), std::string::npos);
    EXPECT_FALSE(read_file(dir.file("missing"), SIZE_MAX));
}

// A file past its bound is refused before it is read; one at the bound is
// read, and so is a kernel file within it.
TEST(ReadFile, AFilePastItsBoundIsNotRead) {
    test::TempDir dir;
    dir.write("f", std::string(1000, 'x'));
    EXPECT_TRUE(read_file(dir.file("f"), 1000));
    const auto refused = read_file(dir.file("f"), 999);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "File: " + dir.file("f") + " holds more than 999 bytes");
    EXPECT_FALSE(read_file("/proc/self/status", 16));  // says 0, holds more
}

// A write that fails part-way (here: the storage refuses bytes past a size
// limit, as a full card would) keeps the old file whole and leaves no
// temporary file behind.
TEST(AtomicWrite, FailurePartWayKeepsTheOldFile) {
    test::TempDir dir;
    std::vector<VideoItem> many(200, VideoItem{"id", "a long title of a video", "a", "v", "d", "u"});
    ASSERT_TRUE(save_favorites({VideoItem{"old", "t", "a", "v", "d", "u"}}, dir.path()));
    const std::string before = dir.read("favorites.json");

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const Status s = write_file_atomic(dir.file("favorites.json"), std::string(100000, 'x'));
        const Status favorites = save_favorites(many, dir.path());
        ::_exit(s.ok() || favorites.ok() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was reported as success";
    EXPECT_EQ(dir.read("favorites.json"), before);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"favorites.json"}));
}

TEST(AtomicWrite, MissingFolderIsAnError) {
    test::TempDir dir;
    const Status s = write_file_atomic(dir.file("no/such/file"), "x");
    EXPECT_FALSE(s);
    EXPECT_NE(s.message().find("no/such/file"), std::string::npos);
}

TEST(MakeDirectories, CreatesParentsAndAcceptsExisting) {
    test::TempDir dir;
    EXPECT_TRUE(make_directories(dir.file("a/b/c")));
    EXPECT_TRUE(make_directories(dir.file("a/b/c")));
    dir.write("file", "x");
    EXPECT_FALSE(make_directories(dir.file("file")));
}

}  // namespace
}  // namespace mirabel
