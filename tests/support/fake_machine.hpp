// A Machine for tests: records every command it is asked to run, plays
// children by a script, keeps virtual files and a virtual clock that moves
// only when the code under test sleeps, and presses scripted buttons when
// their time comes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/file_io.hpp"
#include "base/machine.hpp"
#include "input/input_queue.hpp"

namespace mirabel::test {

class FakeMachine final : public Machine {
public:
    // What the next started child will do: run until killed, or exit by
    // itself `after` its start with `status`.
    struct ChildPlan {
        std::optional<Clock::duration> after;
        int status = 0;
    };

    Result<CapturedOutput> capture(const std::vector<std::string>& argv, std::size_t,
                                   CancelToken* cancel = nullptr) override {
        commands.push_back(join(argv));
        if (hang_captures && cancel) {
            // The user goes back while the request hangs.
            if (sender) sender->send(Button::B);
            cancel->wait();
            return Error{"Process: " + argv.front() + " was cancelled"};
        }
        if (captures.empty()) return Error{"Process: cannot start " + argv.front() + ": program not found"};
        CapturedOutput out = captures.front();
        captures.pop_front();
        return out;
    }
    Result<int> run_with_input(const std::vector<std::string>& argv, const std::string& input) override {
        commands.push_back(join(argv));
        inputs.push_back(input);
        return 0;
    }
    void run_waited(const std::vector<std::string>& argv) override { commands.push_back(join(argv)); }
    void start_detached(const std::vector<std::string>& argv) override { commands.push_back("& " + join(argv)); }
    Result<Child> start_child(const std::vector<std::string>& argv) override {
        if (fail_start) return Error{"Process: cannot start sh: no such file"};
        const pid_t pid = next_pid_++;
        ChildPlan plan;
        if (!plans.empty()) {
            plan = plans.front();
            plans.pop_front();
        }
        children_[pid] = {now_, plan, false};
        started.push_back(argv.back());
        commands.push_back("start " + argv.front());
        return Child(pid);
    }
    Result<std::optional<int>> poll_child(Child& c) override {
        const auto& state = children_.at(c.pid());
        std::optional<int> status;
        if (state.killed) {
            status = 137;
        } else if (state.plan.after && now_ - state.started >= *state.plan.after) {
            status = state.plan.status;
        }
        if (status) (void)c.release();  // ended and reaped, as the real one
        return status;
    }
    void kill_child(Child& c) override {
        if (kill_reading(c)) return;
        children_.at(c.pid()).killed = true;
        commands.push_back("kill child");
    }
    // Recorded as "signal NAME child", NAME as kill -l says it; SIGKILL to a
    // reading child (from any thread) ends it as kill_child would.
    void signal_child(const Child& c, int sig) override {
        {
            std::lock_guard lock(reading_mutex_);
            if (const auto it = reading_status_.find(c.pid()); it != reading_status_.end()) {
                if (sig == SIGKILL) it->second = 137;
                return;
            }
        }
        const char* name = sig == SIGSTOP ? "STOP" : sig == SIGCONT ? "CONT" : sig == SIGTERM ? "TERM" : "?";
        commands.push_back(std::string("signal ") + name + " child" + (children_.count(c.pid()) ? "" : " (unknown)"));
    }

    // What a reading child writes before it ends with `status`: at most a
    // megabyte (the pipe holds it all at once).
    struct Reading {
        std::string out;
        int status = 0;
    };
    // Reading children are started from other threads too (the proxy's
    // workers): their scripts and records have a lock of their own.
    Result<ReadingChild> start_reading(const std::vector<std::string>& argv, bool = false) override {
        std::lock_guard lock(reading_mutex_);
        reading_commands_.push_back(join(argv));
        if (readings.empty()) return Error{"Process: cannot start " + argv.front() + ": program not found"};
        const Reading r = std::move(readings.front());
        readings.pop_front();
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return Error{"Process: cannot make a pipe"};
        UniqueFd out(fds[0]);
        const UniqueFd in(fds[1]);
        (void)::fcntl(in.get(), F_SETPIPE_SZ, 1 << 20);
        if (!write_all(in.get(), r.out)) return Error{"Process: the script does not fit into the pipe"};
        const pid_t pid = next_reading_pid_++;
        reading_status_[pid] = r.status;
        return ReadingChild{Child(pid), std::move(out)};
    }
    Result<int> wait_child(Child& c) override {
        std::lock_guard lock(reading_mutex_);
        const auto it = reading_status_.find(c.pid());
        if (it == reading_status_.end()) return Error{"Process: no child to wait for"};
        (void)c.release();
        return it->second;
    }
    // A command line as the records hold it: the words, one space apart.
    static std::string join(const std::vector<std::string>& argv) {
        std::string s;
        for (const auto& a : argv) s += (s.empty() ? "" : " ") + a;
        return s;
    }
    // The reading children's command lines so far.
    std::vector<std::string> reading_commands() const {
        std::lock_guard lock(reading_mutex_);
        return reading_commands_;
    }
    bool file_exists(const std::string& path) override { return existing.count(path) > 0; }
    std::optional<std::string> read_text(const std::string& path) override {
        const auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
    Clock::time_point now() override { return now_; }
    void sleep(Clock::duration d) override {
        now_ += d;
        slept += d;
        while (!presses.empty() && presses.front().first <= now_ - epoch_) {
            if (sender) sender->send(presses.front().second);
            presses.pop_front();
        }
        while (!suspends.empty() && suspends.front().first <= now_ - epoch_) {
            suspended += suspends.front().second;
            suspends.pop_front();
        }
        while (!events.empty() && events.front().first <= now_ - epoch_) {
            const auto event = std::move(events.front().second);
            events.pop_front();
            event();
        }
    }
    // Runs `event` once `at` has passed (in order): what the world does
    // while the code under test waits.
    void at(Clock::duration at, std::function<void()> event) { events.emplace_back(at, std::move(event)); }
    // The boot clock runs with the virtual clock, plus the time the fake
    // handheld spent suspended.
    Clock::duration since_boot() override { return now_ - epoch_ + suspended; }
    // The handheld sleeps for `how_long` once `at` has passed (in order).
    void suspend_at(Clock::duration at, Clock::duration how_long) { suspends.emplace_back(at, how_long); }

    // Presses `b` once `at` has passed since the fake was made.
    void press_at(Clock::duration at, Button b) {
        presses.emplace_back(at, b);
        std::stable_sort(presses.begin(), presses.end(), [](auto& x, auto& y) { return x.first < y.first; });
    }
    Clock::duration elapsed() const { return now_ - epoch_; }

    // Commands run so far that start with `prefix`.
    std::vector<std::string> with_prefix(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& c : commands) {
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        }
        return out;
    }

    std::vector<std::string> commands;
    std::vector<std::string> inputs;      // what run_with_input wrote, in order
    std::deque<CapturedOutput> captures;  // the answers of capture, in order; none left: a start failure
    std::vector<std::string> started;     // the command texts of started children
    std::deque<ChildPlan> plans;
    std::map<std::string, std::string> files;
    std::set<std::string> existing;
    std::deque<std::pair<Clock::duration, Button>> presses;
    std::deque<std::pair<Clock::duration, Clock::duration>> suspends;
    std::deque<std::pair<Clock::duration, std::function<void()>>> events;
    Clock::duration suspended{};
    const ButtonSender* sender = nullptr;
    bool fail_start = false;
    bool hang_captures = false;  // a capture with a token hangs until cancelled, B pressed meanwhile
    Clock::duration slept{};
    std::deque<Reading> readings;  // the scripts of start_reading, in order; none left: a start failure

private:
    struct ChildState {
        Clock::time_point started;
        ChildPlan plan;
        bool killed;
    };
    // A reading child is killed with SIGKILL's status.
    bool kill_reading(Child& c) {
        std::lock_guard lock(reading_mutex_);
        const auto it = reading_status_.find(c.pid());
        if (it == reading_status_.end()) return false;
        it->second = 137;
        (void)c.release();
        return true;
    }
    Clock::time_point epoch_ = Clock::time_point{} + std::chrono::hours(1);
    Clock::time_point now_ = epoch_;
    // Beyond any real process id (the kernel's limit is 2^22), so that the
    // handles' background reaping can never touch a real child.
    pid_t next_pid_ = (1 << 22) + 1000;
    std::map<pid_t, ChildState> children_;
    mutable std::mutex reading_mutex_;
    std::vector<std::string> reading_commands_;
    std::map<pid_t, int> reading_status_;
    pid_t next_reading_pid_ = (1 << 22) + 500000;
};

}  // namespace mirabel::test
