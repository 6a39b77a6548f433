#include "download/stream_download.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "base/process.hpp"
#include "download/card_room.hpp"
#include "download/join.hpp"
#include "player/proxy/upstream_plan.hpp"
#include "support/fixed_trust.hpp"
#include "support/http_server.hpp"
#include "support/tls_cases.hpp"
#include "test_util.hpp"

namespace mirabel {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

std::string random_bytes(std::size_t n) {
    std::mt19937 gen(7);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(gen());
    return out;
}

// The ranges the server was asked for, in order.
std::vector<std::string> ranges_asked(const test::LocalHttpServer& server) {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r["headers"].value("Range", std::string("(none)")));
    return out;
}

const auto kRoom = [](std::uint64_t) { return true; };

// A stream of three pieces (two of 10 MiB, then the rest) from servers that
// behave and from ones that cut, fall silent, ignore ranges or refuse; each
// complete file holds exactly the stream's bytes.
TEST(StreamDownload, PieceByPieceFromServersThatMisbehave) {
    test::TempDir dir;
    const std::string stream = random_bytes(20 * kMiB + 12345);
    dir.write("stream.bin", stream);
    const Json file = {{"file", dir.file("stream.bin")}, {"ranges", true}};
    Json cut_once = file;
    cut_once["cut_after"] = 3 * kMiB;
    Json silent = file;  // a network gone without a word, after 1 MiB
    silent["stall_after"] = kMiB;
    silent["stall"] = 600;
    Json short_once = file;  // less than asked: a valid answer, which ends the piece early
    short_once["range_most"] = 4 * kMiB;
    Json elsewhere = file;  // the range asked for, 1000 bytes further on
    elsewhere["range_shift"] = 1000;
    test::LocalHttpServer server(Json{
        {"/good", file},
        {"/cut", Json::array({file, cut_once, file})},  // the second piece stops short once
        {"/short", Json::array({file, short_once, file})},
        {"/elsewhere", Json::array({file, elsewhere, file})},
        {"/whole", {{"file", dir.file("stream.bin")}}},  // Range ignored: 200 and the whole stream
        {"/silent", Json::array({silent, file})},
    });
    ASSERT_TRUE(server.ok());
    struct Case {
        const char* path;
        std::vector<std::string> ranges;
        std::vector<std::uint64_t> pieces;  // where the whole pieces leave the file
        StreamDownload::End end = StreamDownload::End::Complete;
        bool then_any = false;  // curl may ask on before it is stopped
    };
    const std::string end = std::to_string(stream.size() - 1);
    const std::vector<std::uint64_t> three = {10 * kMiB, 20 * kMiB, stream.size()};
    const Case cases[] = {
        {"/good", {"bytes=0-10485759", "bytes=10485760-20971519", "bytes=20971520-" + end}, three},
        {"/cut",
         {"bytes=0-10485759", "bytes=10485760-20971519", "bytes=13631488-20971519", "bytes=20971520-" + end},
         three},
        // The next piece's answer is not taken where the file ends short:
        // the rest of the piece is asked first.
        {"/short",
         {"bytes=0-10485759", "bytes=10485760-20971519", "bytes=20971520-" + end, "bytes=14680064-20971519",
          "bytes=20971520-" + end},
         three},
        // Bytes that are not the ones asked for are never kept: the stream
        // ends at its last whole piece, to be tried again later.
        {"/elsewhere", {"bytes=0-10485759", "bytes=10485760-20971519"}, {10 * kMiB}, StreamDownload::End::Cut, true},
        // The whole stream from the first answer: one piece (curl may have
        // asked its next range on the connection before it was stopped).
        {"/whole", {"bytes=0-10485759"}, {stream.size()}, StreamDownload::End::Complete, true},
        // Given up after two silent seconds, the piece is asked again from
        // where it stopped.
        {"/silent",
         {"bytes=0-10485759", "bytes=1048576-10485759", "bytes=10485760-20971519", "bytes=20971520-" + end},
         three},
    };
    std::size_t seen = 0;
    for (const auto& c : cases) {
        const std::string part = dir.file(std::string(c.path + 1) + ".part");
        std::vector<std::uint64_t> pieces;
        const auto got = download_stream(
            server.base() + c.path, stream.size(), part, 0, kRoom, [&](std::uint64_t done) { pieces.push_back(done); },
            [] { return false; }, 2);
        EXPECT_EQ(got.end, c.end) << c.path << ": " << got.error;
        EXPECT_EQ(got.done, c.pieces.back()) << c.path;
        // Each offset told is the end of a whole piece, later than the one
        // before; a sync that covers several pieces tells only the last.
        ASSERT_FALSE(pieces.empty()) << c.path;
        EXPECT_EQ(pieces.back(), c.pieces.back()) << c.path;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_TRUE(std::find(c.pieces.begin(), c.pieces.end(), pieces[i]) != c.pieces.end()) << c.path;
            if (i > 0) {
                EXPECT_LT(pieces[i - 1], pieces[i]) << c.path;
            }
        }
        EXPECT_TRUE(*read_file(part, SIZE_MAX) == stream.substr(0, c.pieces.back())) << c.path;
        const auto asked = ranges_asked(server);
        std::vector<std::string> mine(asked.begin() + static_cast<std::ptrdiff_t>(seen), asked.end());
        if (c.then_any) mine.resize(std::min(mine.size(), c.ranges.size()));
        EXPECT_EQ(mine, c.ranges) << c.path;
        seen = asked.size();
    }
}

// A download over https: the right certificate brings the stream; each
// wrong one ends it with nothing written, its reason noted for the screen.
TEST(StreamDownload, AWrongCertificateEndsTheDownloadWithItsReason) {
    const test::TestCertificates certs;
    ASSERT_TRUE(certs.ok());
    const test::FixedTrust trust({certs.authority(), {"127.0.0.1"}, {}});
    test::TempDir dir;
    const std::string stream = random_bytes(100000);
    dir.write("stream.bin", stream);
    for (const auto& c : test::tls_cases()) {
        test::LocalHttpServer server(Json{{"*", {{"file", dir.file("stream.bin")}, {"ranges", true}}}},
                                     certs.pair(c.cert));
        ASSERT_TRUE(server.ok()) << c.cert;
        (void)take_secure_failure();
        const std::string part = dir.file(std::string(c.cert) + ".part");
        testing::internal::CaptureStdout();
        const auto got = download_stream(
            server.base() + "/v", stream.size(), part, 0, kRoom, [](std::uint64_t) {}, [] { return false; }, 2);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(got.end == StreamDownload::End::Complete, !c.reason) << c.cert << ": " << got.error;
        EXPECT_EQ(got.done, c.reason ? 0 : stream.size()) << c.cert;
        EXPECT_EQ(take_secure_failure(), c.reason) << c.cert;
    }
}

// Interrupted in a piece (the rest of it in the file), then started again
// from the last whole piece: nothing before it is asked again. A refusal
// ends the stream for its addresses to be renewed; a card without room
// stops before the piece and loses nothing.
TEST(StreamDownload, ResumesFromTheLastWholePieceAndStopsForRefusalsAndRoom) {
    test::TempDir dir;
    const std::string stream = random_bytes(20 * kMiB + 100);
    dir.write("stream.bin", stream);
    const Json file = {{"file", dir.file("stream.bin")}, {"ranges", true}};
    Json cut = file;
    cut["cut_after"] = kMiB;
    test::LocalHttpServer server(Json{
        {"/good", file},
        {"/expiring", Json::array({cut, Json{{"status", 403}, {"body", "expired"}}})},
        {"/whole", {{"file", dir.file("stream.bin")}}},  // Range ignored
    });
    ASSERT_TRUE(server.ok());

    const std::string part = dir.file("v.part");
    dir.write("v.part", stream.substr(0, 10 * kMiB) + "the rest of a piece cut by a power loss");
    auto got = download_stream(server.base() + "/good", stream.size(), part, 10 * kMiB, kRoom, [](std::uint64_t) {});
    EXPECT_EQ(got.end, StreamDownload::End::Complete) << got.error;
    EXPECT_TRUE(*read_file(part, SIZE_MAX) == stream);
    EXPECT_EQ(ranges_asked(server), (std::vector<std::string>{"bytes=10485760-20971519",
                                                              "bytes=20971520-" + std::to_string(stream.size() - 1)}));

    // From a server that ignores ranges, the rest comes from its whole
    // stream, skipped to the piece.
    const std::string whole_part = dir.file("w.part");
    dir.write("w.part", stream.substr(0, 10 * kMiB) + "the rest of a piece");
    got = download_stream(server.base() + "/whole", stream.size(), whole_part, 10 * kMiB, kRoom, [](std::uint64_t) {});
    EXPECT_EQ(got.end, StreamDownload::End::Complete) << got.error;
    EXPECT_TRUE(*read_file(whole_part, SIZE_MAX) == stream);

    const std::string refused_part = dir.file("r.part");
    got = download_stream(server.base() + "/expiring", stream.size(), refused_part, 0, kRoom, [](std::uint64_t) {});
    EXPECT_EQ(got.end, StreamDownload::End::Refused);
    EXPECT_EQ(got.status, 403);
    EXPECT_EQ(got.done, 0u);
    got = download_stream(server.base() + "/good", stream.size(), refused_part, got.done, kRoom, [](std::uint64_t) {});
    EXPECT_EQ(got.end, StreamDownload::End::Complete);  // renewed addresses
    EXPECT_TRUE(*read_file(refused_part, SIZE_MAX) == stream);

    const std::string full_part = dir.file("f.part");
    const std::size_t asked_before = ranges_asked(server).size();
    int pieces_allowed = 1;
    got = download_stream(
        server.base() + "/good", stream.size(), full_part, 0, [&](std::uint64_t) { return pieces_allowed-- > 0; },
        [](std::uint64_t) {});
    EXPECT_EQ(got.end, StreamDownload::End::NoRoom);
    EXPECT_EQ(got.done, 10 * kMiB);
    EXPECT_TRUE(*read_file(full_part, SIZE_MAX) == stream.substr(0, 10 * kMiB));
    EXPECT_EQ(ranges_asked(server).size(), asked_before + 1);  // no piece asked without room
}

TEST(CardRoom, EveryPieceLeavesTheMargin) {
    const std::uint64_t margin = kDownloadMargin;
    const std::tuple<std::optional<std::uint64_t>, std::uint64_t, bool> cases[] = {
        {margin + 10 * kMiB, 10 * kMiB, true},  // exactly the margin left
        {margin + 10 * kMiB - 1, 10 * kMiB, false},
        {margin - 1, 0, false},                   // already below it
        {std::nullopt, 1, false},                 // free space unknown
        {UINT64_MAX, UINT64_MAX - margin, true},  // no overflow
    };
    for (const auto& [free, more, want] : cases) EXPECT_EQ(leaves_margin(free, more), want) << more;
    test::TempDir dir;
    EXPECT_EQ(card_room(dir.file("missing"))(0), Room::CardFull);
    // The cap counts the downloads folder's files and the piece asked for.
    ASSERT_TRUE(make_directories(dir.file("downloads")));
    ASSERT_TRUE(write_file_atomic(dir.file("downloads/a.mkv"), std::string(1000, 'x')));
    EXPECT_EQ(folder_bytes(dir.file("downloads")), 1000u);
    std::uint64_t cap = 0;
    const auto room = card_room(dir.path(), [&] { return cap; });
    if (leaves_margin(free_space(dir.path()), 500)) {  // a card with room enough to tell the cap
        EXPECT_EQ(room(500), Room::Enough);
        cap = 1500;
        EXPECT_EQ(room(500), Room::Enough);
        EXPECT_EQ(room(501), Room::OverCap);
    }
}

TEST(DownloadJoin, CommandLinesAndTheLengthCheck) {
    EXPECT_EQ(join_args("v.part", "a.part", "out.mkv"),
              (std::vector<std::string>{"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", "v.part", "-i", "a.part",
                                        "-map", "0:v:0", "-map", "1:a:0", "-c", "copy", "-f", "matroska", "out.mkv"}));
    EXPECT_EQ(join_args("v.part", "", "out.mkv"),
              (std::vector<std::string>{"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", "v.part", "-map", "0", "-c",
                                        "copy", "-f", "matroska", "out.mkv"}));
    const std::pair<const char*, std::optional<double>> probes[] = {
        {"213.480000\n", 213.48}, {"6", 6.0},           {"N/A\n", std::nullopt},
        {"", std::nullopt},       {"-1", std::nullopt}, {"1e400", std::nullopt},
    };
    for (const auto& [out, want] : probes) EXPECT_EQ(read_probe_seconds(out), want) << out;
    EXPECT_TRUE(length_matches(239.0, 240));
    EXPECT_TRUE(length_matches(242.0, 240));
    EXPECT_FALSE(length_matches(237.9, 240));
    EXPECT_TRUE(length_matches(5.0, 0));
}

// Real streams: a picture-only and a sound-only file made by ffmpeg, each
// downloaded through a server that cuts once, joined by copying, and the
// joined file's length read back by ffprobe.
TEST(DownloadJoin, DownloadedStreamsJoinIntoAFileOfTheKnownLength) {
    test::TempDir dir;
    const auto make = [&](std::vector<std::string> argv) {
        auto r = run_capture(argv);
        return r && r->exit_status == 0;
    };
    ASSERT_TRUE(make({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=6", "-c:v",
                      "mpeg4", "-f", "mp4", dir.file("video.mp4")}));
    ASSERT_TRUE(make({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=duration=6", "-c:a", "aac", "-f", "mp4",
                      dir.file("audio.m4a")}));
    const std::string video = *read_file(dir.file("video.mp4"), SIZE_MAX);
    const std::string audio = *read_file(dir.file("audio.m4a"), SIZE_MAX);
    test::LocalHttpServer server(Json{
        {"/video",
         Json::array({Json{{"file", dir.file("video.mp4")}, {"ranges", true}, {"cut_after", video.size() / 2}},
                      Json{{"file", dir.file("video.mp4")}, {"ranges", true}}})},
        {"/audio", {{"file", dir.file("audio.m4a")}, {"ranges", true}}},
    });
    ASSERT_TRUE(server.ok());
    for (const auto& [path, length] : {std::pair{"/video", video.size()}, std::pair{"/audio", audio.size()}}) {
        const auto got = download_stream(server.base() + path, length, dir.file(std::string(path + 1) + ".part"), 0,
                                         kRoom, [](std::uint64_t) {});
        ASSERT_EQ(got.end, StreamDownload::End::Complete) << path << ": " << got.error;
    }
    EXPECT_TRUE(*read_file(dir.file("video.part"), SIZE_MAX) == video);
    ASSERT_TRUE(make(join_args(dir.file("video.part"), dir.file("audio.part"), dir.file("joined.mkv"))));
    const auto probed = run_capture(probe_args(dir.file("joined.mkv")));
    ASSERT_TRUE(probed && probed->exit_status == 0);
    const auto seconds = read_probe_seconds(probed->out);
    ASSERT_TRUE(seconds) << probed->out;
    EXPECT_TRUE(length_matches(*seconds, 6)) << *seconds;
}

}  // namespace
}  // namespace mirabel
