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
