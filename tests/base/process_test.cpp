#include "base/process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "base/file_io.hpp"

namespace mirabel {
namespace {

TEST(Process, CapturesLargeOutputOnBothStreamsWithoutDeadlock) {
    auto r = run_capture({"sh", "-c", "head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2; exit 3"});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->out.size(), 3000000u);
    EXPECT_EQ(r->err.size(), 2000000u);
    EXPECT_EQ(r->exit_status, 3);
}

TEST(Process, ArgumentsReachTheChildUntouched) {
    auto r = run_capture({"printf", "%s|", "a b", "$(id)", "';rm -rf /'"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out, "a b|$(id)|';rm -rf /'|");
}

TEST(Process, StandardInputIsEmpty) {
    auto r = run_capture({"wc", "-c"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out.substr(r->out.find_first_not_of(' ')), "0\n");
}

TEST(Process, MissingProgramIsAnError) {
    auto r = run_quiet({"mirabel-no-such-program"});
    EXPECT_FALSE(r);
    EXPECT_FALSE(run_quiet({}));
}

TEST(Process, HangingCommandIsKilledAtItsTimeLimit) {
    const auto t0 = std::chrono::steady_clock::now();
    auto r = run_quiet({"sleep", "30"}, std::chrono::milliseconds(200));
    EXPECT_FALSE(r);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    auto quick = run_quiet({"true"}, std::chrono::milliseconds(5000));
    ASSERT_TRUE(quick);
    EXPECT_EQ(*quick, 0);
}

// A waited command ends at once when its token is cancelled from another
// thread, whether that comes before its start or while it runs.
TEST(Process, ACancelledCaptureEndsAtOnce) {
    CancelToken early;
    early.cancel();
    auto r = capture(SpawnOptions{.argv = {"sleep", "30"}, .cancel = &early});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->exit_status, 128 + SIGKILL);

    char dir[] = "/tmp/mirabel-cancel-XXXXXX";
    ASSERT_TRUE(::mkdtemp(dir));
    const std::string started = std::string(dir) + "/started";
    ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
    CancelToken token;
    Result<CapturedOutput> running = Error{"not run"};
    std::thread waiter([&] {
        running =
            capture(SpawnOptions{.argv = {"sh", "-c", "echo > \"$0\"; exec sleep 30", started}, .cancel = &token});
    });
    {
        // The child is running once its line is read (read whole, so its
        // write never meets a closed reader).
        std::ifstream opened(started);
        std::string line;
        std::getline(opened, line);
    }
    token.cancel();
    waiter.join();
    ASSERT_TRUE(running) << running.error().message;
    EXPECT_EQ(running->exit_status, 128 + SIGKILL);
    EXPECT_TRUE(token.cancelled());
    ::unlink(started.c_str());
    ::rmdir(dir);
}

// A /proc file's text; empty when the process ended before or while it
// was read.
std::string proc_text(const std::string& path) {
    auto text = read_file(path, SIZE_MAX);
    return text ? *text : std::string();
}

// The members of process group `group` and their states (R, S, T, Z...),
// from /proc.
std::map<pid_t, char> group_members(pid_t group) {
    std::map<pid_t, char> out;
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    while (const dirent* e = ::readdir(proc)) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        // A process may end while it is read: that is no error here.
        const std::string stat = proc_text("/proc/" + std::to_string(pid) + "/stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0, pgrp = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) == 3 && pgrp == group) {
            out[pid] = state;
        }
    }
    ::closedir(proc);
    return out;
}

// Waits (bounded) until every member of the group is in one of `states`.
bool members_reach(pid_t group, std::size_t count, const std::string& states) {
    for (int i = 0; i < 2000; ++i) {
        const auto members = group_members(group);
        const bool all = std::all_of(members.begin(), members.end(),
                                     [&](const auto& m) { return states.find(m.second) != std::string::npos; });
        if (members.size() == count && all) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Each child leads a group of its own: a pipeline is paused, resumed and
// ended as a whole, and a process outside it is never touched.
TEST(Process, APipelineIsSignalledAsOneGroupAndNothingElse) {
    auto bystander = spawn(SpawnOptions{.argv = {"sleep", "300"}});
    ASSERT_TRUE(bystander);
    auto pipeline = spawn(SpawnOptions{.argv = {"sh", "-c", "sleep 300 | sleep 301"}});
    ASSERT_TRUE(pipeline);
    Child& child = pipeline->child;
    const pid_t group = child.pid();
    ASSERT_TRUE(members_reach(group, 3, "RS")) << "sh and its two sleeps";
    EXPECT_EQ(group_members(bystander->child.pid()).size(), 1u);

    child.signal(SIGSTOP);
    EXPECT_TRUE(members_reach(group, 3, "T"));
    child.signal(SIGCONT);
    EXPECT_TRUE(members_reach(group, 3, "RS"));
    child.kill();
    EXPECT_TRUE(members_reach(group, 0, ""));
    auto still = bystander->child.poll();
    ASSERT_TRUE(still);
    EXPECT_FALSE(*still);  // the bystander runs on
    bystander->child.kill();
}

// A pipeline whose shell ends takes what is left of its group with it.
TEST(Process, WhatAShellLeavesOfItsGroupEndsWithIt) {
    auto r = run_capture({"sh", "-c", "sleep 304 >/dev/null 2>&1 & echo started"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out, "started\n");
    // The stray sleep was in the shell's group, which was ended as the shell
    // was reaped: nothing of it is left anywhere.
    // SIGKILL takes effect as the stray is next scheduled: wait (bounded)
    // until no process runs it.
    const auto strays = [] {
        int n = 0;
        DIR* proc = ::opendir("/proc");
        if (!proc) return -1;
        while (const dirent* e = ::readdir(proc)) {
            const std::string cmdline = proc_text(std::string("/proc/") + e->d_name + "/cmdline");
            if (cmdline == std::string("sleep\0"
                                       "304\0",
                                       10))
                ++n;
        }
        ::closedir(proc);
        return n;
    };
    int left = strays();
    for (int i = 0; i < 2000 && left > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        left = strays();
    }
    EXPECT_EQ(left, 0);
}

// A crashed run's recorded groups are ended at the next start, but only
// where the process still runs the recorded command line.
TEST(Process, TheNextStartEndsTheGroupsACrashedRunLeft) {
    char dir[] = "/tmp/mirabel-run-XXXXXX";
    ASSERT_TRUE(::mkdtemp(dir));
    const std::string run_file = std::string(dir) + "/children.run";
    record_groups_in(run_file);
    auto left = spawn(SpawnOptions{.argv = {"sh", "-c", "sleep 300 | sleep 302"}, .recorded = true});
    ASSERT_TRUE(left);
    auto unrecorded = spawn(SpawnOptions{.argv = {"sleep", "303"}});
    ASSERT_TRUE(unrecorded);
    const pid_t group = left->child.pid();
    ASSERT_TRUE(members_reach(group, 3, "RS"));
    std::ifstream in(run_file);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line.rfind(std::to_string(group) + " ", 0), 0u) << line;
    // As after a crash: the record stays, the children run on.
    record_groups_in("");
    const pid_t leader = left->child.release();
    // A line whose process runs something else is left alone.
    {
        std::ofstream add(run_file, std::ios::app);
        add << unrecorded->child.pid() << " 736c6565700033303000\n";  // "sleep\0" "300\0"
        add << "garbage line\n";
    }
    EXPECT_EQ(end_recorded_groups(run_file), 1);
    EXPECT_TRUE(members_reach(group, 1, "Z"));  // only the unreaped leader
    // The leader is still this program's child to reap.
    const auto leader_status = Child(leader).wait();
    ASSERT_TRUE(leader_status);
    EXPECT_EQ(*leader_status, 128 + SIGKILL);
    auto unrecorded_state = unrecorded->child.poll();
    ASSERT_TRUE(unrecorded_state);
    EXPECT_FALSE(*unrecorded_state);
    unrecorded->child.kill();
    EXPECT_FALSE(std::ifstream(run_file).good());  // emptied
    ::rmdir(dir);
}

// A program that ends leaves none of its recorded groups running: at its
// own end it ends them, and when it is killed (nothing of it runs then) its
// warden does. Each program here is a forked copy of the tests.
TEST(Process, NoRecordedGroupOutlivesTheProgram) {
    const auto gone = [](pid_t pid) {
        for (int i = 0; i < 2000; ++i) {
            const std::string text = proc_text("/proc/" + std::to_string(pid) + "/stat");
            const auto close = text.rfind(')');
            if (close == std::string::npos || text.substr(close + 2, 1) == "Z") return true;
            ::usleep(5000);
        }
        return false;
    };
    for (const bool killed : {false, true}) {
        char dir[] = "/tmp/mirabel-warden-XXXXXX";
        ASSERT_TRUE(::mkdtemp(dir));
        const std::string run_file = std::string(dir) + "/children.run";
        int report[2], go[2];
        ASSERT_EQ(::pipe(report), 0);
        ASSERT_EQ(::pipe(go), 0);
        const pid_t program = ::fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            record_groups_in(run_file);
            if (killed && !start_group_warden(run_file)) ::_exit(2);
            auto child = spawn(SpawnOptions{.argv = {"sh", "-c", "sleep 300 | sleep 301"}, .recorded = true});
            if (!child) ::_exit(3);
            const pid_t group = child->child.release();
            (void)!::write(report[1], &group, sizeof group);
            char byte = 0;
            (void)!::read(go[0], &byte, 1);
            if (!killed) {
                end_running_groups();
                // Nothing recorded starts after the end (a download's thread
                // that saw its curl ended must not start the next one).
                ::_exit(spawn(SpawnOptions{.argv = {"sleep", "302"}, .recorded = true}) ? 4 : 0);
            }
            for (;;) ::pause();
        }
        ::close(report[1]);
        pid_t group = 0;
        ASSERT_EQ(::read(report[0], &group, sizeof group), static_cast<ssize_t>(sizeof group));
        ::close(report[0]);
        std::vector<pid_t> members;
        ASSERT_TRUE(members_reach(group, 3, "RS"));
        for (const auto& member : group_members(group)) members.push_back(member.first);
        (void)!::write(go[1], "g", 1);
        ::close(go[0]);
        ::close(go[1]);
        if (killed) ::kill(program, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(program, &status, 0), program);
        if (!killed) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        for (const pid_t member : members) EXPECT_TRUE(gone(member)) << (killed ? "killed: " : "ended: ") << member;
        std::remove(run_file.c_str());
        ::rmdir(dir);
    }
}

TEST(Process, SignalDeathIsReported) {
    auto r = run_quiet({"sh", "-c", "kill -9 $$"});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 128 + 9);
}

TEST(Process, InputGoesThroughAPipeAndOutputsAsAsked) {
    char dir[] = "/tmp/mirabel-process-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/in";
    auto r = run(SpawnOptions{.argv = {"sh", "-c", "cat > \"$1\"", "sh", file}, .in = StreamUse::Pipe}, "key = x\n");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, 0);
    std::string text;
    if (FILE* f = std::fopen(file.c_str(), "r")) {
        char buf[64];
        text.assign(buf, std::fread(buf, 1, sizeof buf, f));
        std::fclose(f);
    }
    EXPECT_EQ(text, "key = x\n");
    std::remove(file.c_str());
    ::rmdir(dir);
}

// The program ignores SIGPIPE; every child starts with it at its default,
// whichever way it was started.
TEST(Process, ChildrenStartWithSigpipeAtItsDefault) {
    struct sigaction old {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    const std::vector<std::string> probe = {"sh", "-c", "grep '^SigIgn' /proc/$$/status"};
    auto captured = run_capture(probe);
    auto piped = capture(SpawnOptions{.argv = probe, .in = StreamUse::Pipe});
    auto kept = capture(SpawnOptions{.argv = probe, .default_signals = {}});
    ::sigaction(SIGPIPE, &old, nullptr);
    ASSERT_TRUE(captured && piped && kept);
    const auto sigpipe_ignored = [](const std::string& line) {
        const unsigned long long mask = std::stoull(line.substr(line.find_first_of("0123456789abcdef")), nullptr, 16);
        return (mask >> (SIGPIPE - 1)) & 1;
    };
    EXPECT_FALSE(sigpipe_ignored(captured->out)) << captured->out;
    EXPECT_FALSE(sigpipe_ignored(piped->out)) << piped->out;
    EXPECT_TRUE(sigpipe_ignored(kept->out)) << kept->out;
}

// A handle dropped without waiting still gets its child reaped: no zombie.
TEST(Process, ForgottenChildIsReaped) {
    pid_t pid = -1;
    {
        auto spawned = spawn(SpawnOptions{.argv = {"true"}});
        ASSERT_TRUE(spawned);
        pid = spawned->child.pid();
    }
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    bool gone = false;
    for (int i = 0; i < 400 && !gone; ++i) {
        gone = ::access(stat.c_str(), F_OK) != 0;
        if (!gone) ::usleep(5000);
    }
    EXPECT_TRUE(gone) << "child " << pid << " left as a zombie";
}

TEST(Process, PollThenKillARunningChild) {
    auto spawned = spawn(SpawnOptions{.argv = {"sleep", "30"}});
    ASSERT_TRUE(spawned);
    Child child = std::move(spawned->child);
    auto first = child.poll();
    ASSERT_TRUE(first);
    EXPECT_FALSE(*first);
    EXPECT_TRUE(child);
    child.kill();
    EXPECT_FALSE(child);
    EXPECT_FALSE(child.wait());  // nothing left to wait for
}

TEST(Process, PipesAreClosedWhenTheProgramIsMissing) {
    const int before = ::open("/dev/null", O_RDONLY);
    ::close(before);
    auto r = spawn(SpawnOptions{.argv = {"mirabel-no-such-program"}, .in = StreamUse::Pipe, .out = StreamUse::Pipe});
    EXPECT_FALSE(r);
    const int after = ::open("/dev/null", O_RDONLY);
    ::close(after);
    EXPECT_EQ(after, before);  // no descriptor leaked
}

}  // namespace
}  // namespace mirabel
