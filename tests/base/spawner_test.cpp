// The spawner starts the tests' children as it starts the program's (the
// tests' main starts it first): a child starts from it, in the asking
// thread's folder, environment and signal mask, and threads that start
// and wait for children at once each get their own child's answer.
#include "base/spawner.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "base/process.hpp"

namespace mirabel {
namespace {

// A field of /proc/self/status as the child reads it ("SigBlk", "PPid").
std::string status_field(const std::string& name) {
    auto r = run_capture({"grep", "^" + name + ":", "/proc/self/status"});
    if (!r || r->exit_status != 0) return "";
    return r->out.substr(r->out.find_first_not_of(" \t", name.size() + 1));
}

TEST(Spawner, AChildStartsFromItInTheAskingThreadsState) {
    ASSERT_TRUE(spawner::running());
    // Not this process's child, but the spawner's.
    EXPECT_NE(status_field("PPid"), std::to_string(::getpid()) + "\n");

    ::setenv("MIRABEL_SPAWNER_PROBE", "set after the start", 1);
    auto env = run_capture({"sh", "-c", "printf %s \"$MIRABEL_SPAWNER_PROBE\""});
    ::unsetenv("MIRABEL_SPAWNER_PROBE");
    ASSERT_TRUE(env);
    EXPECT_EQ(env->out, "set after the start");

    char dir[] = "/tmp/mirabel-spawner-XXXXXX";
    ASSERT_TRUE(::mkdtemp(dir));
    char before[4096];
    ASSERT_TRUE(::getcwd(before, sizeof before));
    ASSERT_EQ(::chdir(dir), 0);
    auto pwd = run_capture({"pwd", "-P"});
    ASSERT_EQ(::chdir(before), 0);
    ::rmdir(dir);
    ASSERT_TRUE(pwd);
    EXPECT_EQ(pwd->out, std::string(dir) + "\n");

    // The mask is the asking thread's: a thread that blocks SIGUSR2 starts
    // children with it blocked, the others do not.
    std::string blocked;
    std::thread([&] {
        sigset_t usr2;
        sigemptyset(&usr2);
        sigaddset(&usr2, SIGUSR2);
        ::pthread_sigmask(SIG_BLOCK, &usr2, nullptr);
        blocked = status_field("SigBlk");
    }).join();
    const auto usr2_bit = [](const std::string& hex) {
        return hex.empty() ? -1 : static_cast<int>((std::stoull(hex, nullptr, 16) >> (SIGUSR2 - 1)) & 1);
    };
    EXPECT_EQ(usr2_bit(blocked), 1) << blocked;
    EXPECT_EQ(usr2_bit(status_field("SigBlk")), 0);
}

// Many threads at once, each starting children and waiting, polling or
// killing them: each answer is its own child's.
TEST(Spawner, ThreadsAtOnceEachGetTheirOwnChildsAnswer) {
    constexpr int kThreads = 8;
    constexpr int kRuns = 12;
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < kRuns; ++i) {
                const int code = (t * kRuns + i) % 120;
                auto status = run_quiet({"sh", "-c", "exit " + std::to_string(code)});
                if (!status || *status != code) ++wrong[t];
                auto sleeper = spawn(SpawnOptions{.argv = {"sleep", "30"}});
                if (!sleeper) {
                    ++wrong[t];
                    continue;
                }
                auto running = sleeper->child.poll();
                if (!running || *running) ++wrong[t];
                sleeper->child.kill();
                if (sleeper->child) ++wrong[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

// A spawner killed from outside: the next child starts in place, and so
// do the ones after it.
TEST(Spawner, AKilledSpawnerLeavesChildrenStartingInPlace) {
    ASSERT_TRUE(spawner::running());
    const pid_t served_by = spawner::parent_of_children();
    ASSERT_NE(served_by, ::getpid());
    ASSERT_EQ(::kill(served_by, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(served_by, &status, 0), served_by);  // this process forked it
    auto first = run_capture({"sh", "-c", "echo $PPID"});
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->out, std::to_string(::getpid()) + "\n");
    EXPECT_FALSE(spawner::running());
    auto next = run_quiet({"sh", "-c", "exit 7"});
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, 7);
}

}  // namespace
}  // namespace mirabel
