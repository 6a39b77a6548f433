/*
 * Exercises the way of a thumbnail from its URL to a decoded image: cache file name, decoding,
 * download by worker threads, and the bounds on memory, retries and files. A request returns at
 * once, with an image from memory or disk or with null while a worker may fetch it. The fixture's
 * tests therefore request, wait for the in-flight set to empty, and then look at the shared state,
 * the cache folder and the requests the server saw. Back-off is tested by passing in time points
 * instead of sleeping.
 */
#include "youtube/thumbnail.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "framebuffer/framebuffer.hpp"
#include "support/fake_machine.hpp"
#include "support/http_server.hpp"
#include "test_util.hpp"
#include "youtube/thumbnail_fetch.hpp"

namespace mirabel {
namespace {

TEST(ThumbnailCachePath, IdComesFromTheUrlAndStaysInTheFolder) {
    // The id runs from the first /vi/ to the next slash or the end. A missing or empty id, a dot
    // name or one with a zero byte becomes "unknown". Percent signs are not decoded, so ..%2F
    // stays part of a single file name. The explicit length 23 keeps the text after the zero byte,
    // where a plain literal would stop.
    const std::pair<std::string, std::string> cases[] = {
        {"https://i.ytimg.com/vi/abc123/mqdefault.jpg", "cache/abc123.jpg"},
        {"https://i.ytimg.com/vi/abc123", "cache/abc123.jpg"},
        {"https://x/vi/a/vi/b/c.jpg", "cache/a.jpg"},
        {"https://i.ytimg.com/img/other.jpg", "cache/unknown.jpg"},
        {"https://x/vi//mq.jpg", "cache/unknown.jpg"},
        {"https://x/vi/../mq.jpg", "cache/unknown.jpg"},
        {"https://x/vi/.", "cache/unknown.jpg"},
        {std::string("https://x/vi/a\0b/mq.jpg", 23), "cache/unknown.jpg"},
        {"https://x/vi/..%2F..%2Fetc/mq.jpg", "cache/..%2F..%2Fetc.jpg"},
    };
    for (const auto& [url, path] : cases) EXPECT_EQ(thumbnail_cache_path(url), path) << url;
}

// The colour is 0xAARRGGBB, and the ending of the name passed to encode_image selects the format.
// Widening w first makes the multiplication run in size_t.
std::string jpeg_bytes(unsigned w, unsigned h, std::uint32_t colour) {
    std::vector<std::uint32_t> px(std::size_t{w} * h, colour);
    return *encode_image(px.data(), w, h, "x.jpg");
}

TEST(DecodeImage, JpegPngAndGarbage) {
    auto jpg = decode_image(jpeg_bytes(320, 180, 0xFFFF0000));
    ASSERT_TRUE(jpg);
    EXPECT_EQ(jpg->width, 320u);
    EXPECT_EQ(jpg->height, 180u);
    EXPECT_EQ(jpg->pixels.size(), 320u * 180);
    // JPEG is lossy, so red is only compared with a threshold; the PNG below must match exactly.
    // JPEG has no alpha channel, hence 255 and opaque.
    EXPECT_GT(jpg->rgba_at(0, 0)[0], 240);  // red
    EXPECT_EQ(jpg->rgba_at(0, 0)[3], 255);
    EXPECT_TRUE(jpg->opaque);
    std::vector<std::uint32_t> px(4, 0x80112233);
    auto png = decode_image(*encode_image(px.data(), 2, 2, "x.png"));
    ASSERT_TRUE(png);
    // 0x80112233 comes back as red 0x11, green 0x22, blue 0x33 and alpha 0x80, which is why the
    // image is not opaque.
    EXPECT_EQ(png->rgba_at(1, 1), (std::array<std::uint8_t, 4>{0x11, 0x22, 0x33, 0x80}));
    EXPECT_FALSE(png->opaque);
    EXPECT_FALSE(decode_image(""));
    EXPECT_FALSE(decode_image("<html>not found</html>"));
    EXPECT_FALSE(decode_image(jpeg_bytes(64, 64, 0xFF00FF00).substr(0, 200)));  // truncated
}

// request_thumbnail against a local image host through the real curl.
class ThumbnailFetch : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_.file("cache"));
        // Kept outside the cache folder, so it can be both the server's answer and the reference
        // for cached copies without being taken for one.
        dir_.write("ok.jpg", jpeg_bytes(320, 180, 0xFF2060A0));
    }
    // Waits (at most ten seconds) until `done` holds.
    template <class Predicate>
    static bool eventually(Predicate done) {
        // 1000 rounds of 10 ms give the ten seconds. The condition is tested once more after the
        // loop, so a change during the last sleep still counts.
        for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    }
    // Waits until no download is in flight.
    void settle() {
        ASSERT_TRUE(eventually([&] { return shared_.thumbnails_in_flight->get().empty(); }));
    }
    std::shared_ptr<const Thumbnail> request(const std::string& url) {
        return request_thumbnail(shared_, url, dir_.file("cache"));
    }
    test::TempDir dir_;
    // Declared after dir_, so it is destroyed first, while dir_ still exists.
    SharedState shared_;
};

TEST_F(ThumbnailFetch, OneDownloadPerUrlThenMemoryAndDisk) {
    // The one-second delay keeps the first download running while the second request and the
    // checks on the in-flight set are made.
    test::LocalHttpServer server(Json{{"/vi/slow1/mqdefault.jpg", {{"file", dir_.file("ok.jpg")}, {"delay", 1.0}}}});
    ASSERT_TRUE(server.ok());
    const std::string url = server.base() + "/vi/slow1/mqdefault.jpg";

    EXPECT_EQ(request(url), nullptr);
    EXPECT_EQ(request(url), nullptr);  // still in flight: no second thread
    EXPECT_EQ(shared_.thumbnails_in_flight->get().size(), 1u);
    EXPECT_FALSE(shared_.needs_redraw->load());
    settle();
    // The worker asks for the redraw just after it leaves the in-flight set.
    EXPECT_TRUE(eventually([&] { return shared_.needs_redraw->load(); }));
    EXPECT_EQ(server.requests().size(), 1u);

    // Served from memory: the image is returned directly, where the first request gave null.
    auto image = request(url);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 320u);
    EXPECT_EQ(dir_.read("cache/slow1.jpg"), dir_.read("ok.jpg"));

    // Next run, offline: the disk copy is used without any request.
    SharedState next_run;
    // The host differs but the id slow1 is the same, so the cache path is too. The new state has
    // nothing in memory, which leaves the file as the only source.
    auto from_disk = request_thumbnail(next_run, "http://127.0.0.1:1/vi/slow1/mqdefault.jpg", dir_.file("cache"));
    ASSERT_NE(from_disk, nullptr);
    EXPECT_EQ(from_disk->pixels, image->pixels);
    EXPECT_TRUE(next_run.thumbnails_in_flight->get().empty());
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ThumbnailFetch, FailuresStaySilentAndWaitOutTheirBackOff) {
    // The array gives the answers in turn: the first request for flaky gets the 404, the second
    // the image.
    test::LocalHttpServer server(Json{
        {"/vi/flaky/mqdefault.jpg",
         Json::array({{{"status", 404}, {"body", "<html>missing</html>"}}, {{"file", dir_.file("ok.jpg")}}})},
        {"/vi/corrupt/mqdefault.jpg", {{"file", dir_.file("ok.jpg")}}},
        {"/vi/empty/mqdefault.jpg", {{"body", ""}}},
    });
    ASSERT_TRUE(server.ok());
    const std::string flaky = server.base() + "/vi/flaky/mqdefault.jpg";
    // Taken before the request, so the failure happens at or after t0 and a point 500 ms past t0
    // is sure to lie within the first wait of two seconds.
    const auto t0 = std::chrono::steady_clock::now();

    EXPECT_EQ(request(flaky), nullptr);
    settle();
    EXPECT_FALSE(shared_.needs_redraw->load());                       // a failed download does not ask for a redraw
    EXPECT_EQ(dir_.read("cache/flaky.jpg"), "<html>missing</html>");  // written before decoding, as it came
    // Asked again at once (the page is still in view): no new download
    // before the back-off has passed.
    EXPECT_EQ(request_thumbnail(shared_, flaky, dir_.file("cache"), t0 + std::chrono::milliseconds(500)), nullptr);
    EXPECT_TRUE(shared_.thumbnails_in_flight->get().empty());
    EXPECT_EQ(server.requests().size(), 1u);
    // The failure is already in the past here, so three seconds from now is beyond its two-second
    // wait.
    const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    EXPECT_EQ(request_thumbnail(shared_, flaky, dir_.file("cache"), later), nullptr);  // the bad disk copy: download
    settle();
    EXPECT_TRUE(eventually([&] { return shared_.needs_redraw->load(); }));
    // Comes from memory, as the request count staying at 2 confirms.
    EXPECT_NE(request(flaky), nullptr);
    EXPECT_EQ(server.requests().size(), 2u);

    // A corrupt file from an earlier run is replaced by a download.
    dir_.write("cache/corrupt.jpg", jpeg_bytes(32, 32, 0).substr(0, 100));
    // Null although a file exists: it does not decode, so it counts as absent and a worker fetches
    // the image anew.
    EXPECT_EQ(request(server.base() + "/vi/corrupt/mqdefault.jpg"), nullptr);
    settle();
    EXPECT_EQ(dir_.read("cache/corrupt.jpg"), dir_.read("ok.jpg"));

    shared_.needs_redraw->store(false);
    EXPECT_EQ(request(server.base() + "/vi/empty/mqdefault.jpg"), nullptr);
    EXPECT_EQ(request("http://127.0.0.1:" + std::to_string(test::refused_port()) + "/vi/refused/mq.jpg"), nullptr);
    settle();
    EXPECT_FALSE(shared_.needs_redraw->load());
    // An empty answer leaves no file behind, unlike the 404 page above, which was stored.
    EXPECT_EQ(dir_.read("cache/empty.jpg"), "<missing>");
}

// More requests at once than the queue holds: the rest are refused as
// failures (and asked for again later), never a thread each.
TEST_F(ThumbnailFetch, TheDownloadQueueIsBounded) {
    // The delay gives the loop time to fill the queue before downloads finish and make room.
    test::LocalHttpServer server(Json{{"*", {{"file", dir_.file("ok.jpg")}, {"delay", 0.1}}}});
    ASSERT_TRUE(server.ok());
    for (int i = 0; i < 100; ++i) (void)request(server.base() + "/vi/q" + std::to_string(i) + "/mq.jpg");
    const std::size_t in_flight = shared_.thumbnails_in_flight->get().size();
    // The in-flight set covers waiting downloads as well as those a worker is running, hence the
    // sum.
    EXPECT_LE(in_flight, kThumbnailQueue + kThumbnailWorkers);
    EXPECT_GE(in_flight, kThumbnailQueue);
    EXPECT_GE(shared_.thumbnail_backoff->with([](auto& b) { return b.size(); }), 100 - in_flight);
    // The server is local to this test, so the downloads must end before it is destroyed.
    settle();
}

TEST(ThumbnailMemory, LeastRecentlyUsedGoFirstWithinTheBound) {
    const auto image = [](std::uint32_t w) {
        auto i = std::make_shared<Image>();
        i->width = w;
        i->height = 1;
        i->pixels.assign(w, 0xFF000000);
        return i;
    };
    // At 4 bytes a pixel, a 40-pixel image takes 160 bytes. Two make 320; the third would make
    // 480, over 400, so one has to go.
    ThumbnailCache cache(400);  // 100 pixels
    cache.insert("a", image(40));
    cache.insert("b", image(40));
    EXPECT_NE(cache.use("a"), nullptr);  // a is now the most recent
    cache.insert("c", image(40));        // over the bound: b goes
    EXPECT_EQ(cache.find("b"), nullptr);
    EXPECT_NE(cache.find("a"), nullptr);
    EXPECT_NE(cache.find("c"), nullptr);
    EXPECT_EQ(cache.bytes(), 320u);
    // It needs 800 bytes. Refusing it outright matters, since making room for it would empty the
    // cache and still not suffice.
    cache.insert("huge", image(200));  // larger than the bound alone: not kept
    EXPECT_EQ(cache.find("huge"), nullptr);
    EXPECT_EQ(cache.size(), 2u);
    cache.insert("a", image(10));  // replaced, not counted twice
    // The old 160 bytes of a are taken off and 40 added: 320 - 160 + 40 = 200.
    EXPECT_EQ(cache.bytes(), 200u);

    // A thousand thumbnails of 320x180 stay within 16 MB.
    ThumbnailCache real;
    auto thumb = std::make_shared<Image>();
    thumb->width = 320;
    thumb->height = 180;
    thumb->pixels.assign(320 * 180, 0);
    // One image is shared by all keys, yet its 320 * 180 * 4 = 230400 bytes count for each key;
    // otherwise nothing would be evicted and u0 would remain.
    for (int i = 0; i < 1000; ++i) real.insert("u" + std::to_string(i), thumb);
    EXPECT_LE(real.bytes(), kThumbnailMemoryBytes);
    EXPECT_NE(real.find("u999"), nullptr);
    EXPECT_EQ(real.find("u0"), nullptr);
}

TEST(ThumbnailMemory, BackOffDoublesToAMinute) {
    using namespace std::chrono;
    RetryBackoff b;
    // A made-up time point is enough, because RetryBackoff is handed the time with each call.
    const auto t = steady_clock::time_point{} + hours(1);
    EXPECT_TRUE(b.may_try("u", t));
    b.failed("u", t);
    EXPECT_FALSE(b.may_try("u", t + milliseconds(1999)));
    EXPECT_TRUE(b.may_try("u", t + seconds(2)));
    seconds wait(2);
    auto now = t;
    for (int i = 0; i < 8; ++i) {
        // The step of 100 s exceeds the longest wait, so each failure comes after the previous
        // wait has run out. The waits go 4, 8, 16, 32 and then stay at 60 instead of 64.
        now += seconds(100);
        b.failed("u", now);
        wait = std::min(wait * 2, seconds(60));
        EXPECT_FALSE(b.may_try("u", now + wait - milliseconds(1))) << i;
        EXPECT_TRUE(b.may_try("u", now + wait)) << i;
    }
    b.succeeded("u");
    // Asked at the very moment of the last failure, so only the success can have lifted the wait.
    EXPECT_TRUE(b.may_try("u", now));
    // Ten more distinct keys than the table may hold; its size has to stop at the maximum.
    for (std::size_t i = 0; i < RetryBackoff::kMaxEntries + 10; ++i) b.failed("x" + std::to_string(i), t);
    EXPECT_EQ(b.size(), RetryBackoff::kMaxEntries);
}

TEST(ThumbnailFiles, TheLeastRecentlyUsedAreRemovedBeyondTheBound) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.file("cache"));
    const auto base = std::filesystem::file_time_type::clock::now();
    for (int i = 0; i < 10; ++i) {
        const std::string name = "cache/v" + std::to_string(i) + ".jpg";
        dir.write(name, "x");
        // Set by hand because files written in a quick loop could have nearly equal times. v0 is
        // ten minutes old and v9 one minute, so a bound of 4 keeps v6 to v9.
        std::filesystem::last_write_time(dir.file(name), base - std::chrono::minutes(10 - i));
    }
    // Neither removed nor counted: as the newest file it would otherwise take one of the four
    // places and push out v6.
    dir.write("cache/home_feed.json", "[]");
    prune_thumbnail_files(dir.file("cache"), 4);
    EXPECT_EQ(dir.list("cache"), (std::vector<std::string>{"home_feed.json", "v6.jpg", "v7.jpg", "v8.jpg", "v9.jpg"}));
}

TEST_F(ThumbnailFetch, OnlyWebAddressesAreFetched) {
    test::FakeMachine machine;
    // curl would read a text starting with a dash as an option, and a file address would read from
    // the local disk. Such requests are turned down before anything enters the in-flight set, so
    // no waiting is needed.
    for (const char* url : {"-o/tmp/pwned", "file:///etc/passwd", ""}) {
        EXPECT_EQ(request_thumbnail(shared_, url, dir_.file("cache"), std::chrono::steady_clock::now(), machine),
                  nullptr);
        EXPECT_TRUE(shared_.thumbnails_in_flight->get().empty()) << url;
    }
    EXPECT_TRUE(machine.commands.empty());
}

// The workers' curl runs through the runner the request names: its answer
// becomes the image and the file; a curl that cannot start backs the URL off.
TEST_F(ThumbnailFetch, WorkersRunCurlThroughTheGivenRunner) {
    test::FakeMachine machine;
    // Only one answer is queued, so the first command gets the image and the second, for seam2,
    // finds none.
    machine.captures.push_back(CapturedOutput{0, dir_.read("ok.jpg"), ""});
    const auto now = std::chrono::steady_clock::now();
    const std::string good = "https://i.ytimg.com/vi/seam1/mqdefault.jpg";
    EXPECT_EQ(request_thumbnail(shared_, good, dir_.file("cache"), now, machine), nullptr);
    // The worker runs the command on its own thread, so machine.commands is read only after the
    // download has ended.
    settle();
    ASSERT_EQ(machine.commands.size(), 1u);
    EXPECT_TRUE(machine.commands[0].starts_with("curl ")) << machine.commands[0];
    EXPECT_TRUE(machine.commands[0].ends_with(" " + good)) << machine.commands[0];
    const auto image = find_thumbnail(shared_, good);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 320u);
    EXPECT_EQ(dir_.read("cache/seam1.jpg"), dir_.read("ok.jpg"));

    const std::string lost = "https://i.ytimg.com/vi/seam2/mqdefault.jpg";
    EXPECT_EQ(request_thumbnail(shared_, lost, dir_.file("cache"), now, machine), nullptr);
    settle();
    // Looking up does not start a download: the command count below is still 2, one for each URL.
    EXPECT_EQ(find_thumbnail(shared_, lost), nullptr);
    // Reuses the time point from before the failure, so the wait cannot have run out however long
    // the test took.
    EXPECT_EQ(request_thumbnail(shared_, lost, dir_.file("cache"), now, machine), nullptr);  // backing off
    EXPECT_EQ(machine.commands.size(), 2u);
}

}  // namespace
}  // namespace mirabel
