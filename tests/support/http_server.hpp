// The tests' HTTP server on 127.0.0.1 (tests/support/http_server.py), run as
// a child for the life of one test and stopped by it.
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "base/process.hpp"
#include "test_util.hpp"

namespace mirabel::test {

class LocalHttpServer {
public:
    // With `tls` (a certificate's and its key's paths) it serves https.
    explicit LocalHttpServer(const Json& routes, const std::vector<std::string>& tls = {}) {
        dir_.write("routes.json", routes.dump());
        std::vector<std::string> argv = {"python3", MIRABEL_SOURCE_DIR "/tests/support/http_server.py",
                                         dir_.file("port"), dir_.file("log"), dir_.file("routes.json")};
        if (tls.size() == 2) argv.insert(argv.end(), {"--tls", tls[0], tls[1]});
        auto child = spawn(SpawnOptions{.argv = argv, .out = StreamUse::DevNull, .err = StreamUse::DevNull});
        if (!child) return;
        child_ = std::move(child->child);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto port = read_file(dir_.file("port"), SIZE_MAX)) {
                base_ = (tls.size() == 2 ? "https://127.0.0.1:" : "http://127.0.0.1:") + *port;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~LocalHttpServer() {
        if (child_) {
            ::kill(child_.pid(), SIGTERM);
            (void)child_.wait();
        }
    }
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    bool ok() const { return !base_.empty(); }
    // "http://127.0.0.1:PORT" (https with a certificate)
    const std::string& base() const { return base_; }

    // The requests received so far, oldest first.
    std::vector<Json> requests() const { return read_log("log"); }
    // The answers given so far: path, status and body bytes sent.
    std::vector<Json> answers() const { return read_log("log.sent"); }

private:
    std::vector<Json> read_log(const char* name) const {
        std::vector<Json> out;
        auto text = read_file(dir_.file(name), SIZE_MAX);
        if (!text) return out;
        std::istringstream lines(*text);
        for (std::string line; std::getline(lines, line);) {
            // A line that does not parse, such as one still being written, is skipped.
            if (auto j = parse_json_text(line)) out.push_back(*j);
        }
        return out;
    }

    TempDir dir_;
    Child child_;
    std::string base_;
};

// A loopback port on which nothing listens (a connection is refused).
inline int refused_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind lets the kernel pick a free one, which getsockname then reads
    // back; listen is never called.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

}  // namespace mirabel::test
