/*
 * Feeds parse_share_link tables of texts and compares what comes out: video, playlist and start
 * second for links it accepts, the exact message for those it refuses. Each row runs under a trace
 * of its text, so a failure names the link.
 */
#include "remote/share_link.hpp"

#include <gtest/gtest.h>

namespace mirabel {
namespace {

// An empty video or playlist means that the link should yield none, and start is in seconds.
struct LinkCase {
    const char* text;
    const char* video;
    const char* playlist;
    std::uint32_t start;
};

// Links as the share sheets of the service's apps and of browsers give them.
TEST(ShareLink, ReadsTheLinksShareSheetsGive) {
    // Times come as plain seconds or in units: 1m30s is 60 + 30 = 90, and 1h2m3s is 3600 + 120 + 3
    // = 3723. A time that cannot be read gives 0 and does not refuse the link. A bare video id is
    // accepted too.
    const LinkCase cases[] = {
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ", "dQw4w9WgXcQ", "", 0},
        {"https://youtu.be/dQw4w9WgXcQ?si=Jx1lZsW3bq0Hc2XK", "dQw4w9WgXcQ", "", 0},
        {"https://youtu.be/dQw4w9WgXcQ?t=42", "dQw4w9WgXcQ", "", 42},
        {"https://m.youtube.com/watch?v=dQw4w9WgXcQ&t=1m30s&feature=share", "dQw4w9WgXcQ", "", 90},
        {"https://youtube.com/shorts/aqz-KE-bpKQ?si=abc", "aqz-KE-bpKQ", "", 0},
        {"https://www.youtube.com/live/jfKfPfyJRdk?si=x&t=3600", "jfKfPfyJRdk", "", 3600},
        {"https://music.youtube.com/watch?v=dQw4w9WgXcQ&list=RDAMVMdQw4w9WgXcQ", "dQw4w9WgXcQ", "RDAMVMdQw4w9WgXcQ", 0},
        {"https://www.youtube.com/playlist?list=PLBCF2DAC6FFB574DE", "", "PLBCF2DAC6FFB574DE", 0},
        {"https://youtube.com/playlist?list=PLBCF2DAC6FFB574DE&si=q", "", "PLBCF2DAC6FFB574DE", 0},
        {"HTTPS://WWW.YOUTUBE.COM/watch?v=dQw4w9WgXcQ#comments", "dQw4w9WgXcQ", "", 0},
        {"www.youtube.com/watch?feature=share&v=dQw4w9WgXcQ&t=1h2m3s", "dQw4w9WgXcQ", "", 3723},
        {"  https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?start=12\n", "dQw4w9WgXcQ", "", 12},
        {"dQw4w9WgXcQ", "dQw4w9WgXcQ", "", 0},
        {"https://youtu.be/dQw4w9WgXcQ?t=bogus", "dQw4w9WgXcQ", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto link = parse_share_link(c.text);
        ASSERT_TRUE(link.ok()) << link.error().message;
        EXPECT_EQ(link->video_id, c.video);
        EXPECT_EQ(link->playlist_id, c.playlist);
        EXPECT_EQ(link->start, c.start);
    }
}

TEST(ShareLink, RefusesWhatNamesNoVideoOfTheService) {
    // The host must match as a whole: a known name at the start of a longer host, or inside a
    // query, does not count, and neither does a right host with a user or a port. An id with more
    // text behind it is refused, not cut to length. The message tells a foreign link from one of
    // the service that names no video or playlist.
    const std::pair<const char*, const char*> cases[] = {
        {"", "Paste a YouTube link"},
        {"https://vimeo.com/123456", "Not a YouTube link"},
        {"https://youtube.com.evil.example/watch?v=dQw4w9WgXcQ", "Not a YouTube link"},
        {"https://evil.example/?u=https://youtu.be/dQw4w9WgXcQ", "Not a YouTube link"},
        {"https://user@www.youtube.com/watch?v=dQw4w9WgXcQ", "Not a YouTube link"},
        {"https://www.youtube.com:8443/watch?v=dQw4w9WgXcQ", "Not a YouTube link"},
        {"https://www.youtube.com/watch?v=short", "That link names no video"},
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ%22%3E", "That link names no video"},
        {"https://www.youtube.com/@SomeChannel", "That link names no video"},
        {"https://youtu.be/", "That link names no video"},
        {"https://www.youtube.com/playlist?list=PL%3Cscript", "That link names no playlist"},
        {"javascript:alert(1)", "Not a YouTube link"},
    };
    for (const auto& [text, reason] : cases) {
        SCOPED_TRACE(text);
        const auto link = parse_share_link(text);
        ASSERT_FALSE(link.ok());
        EXPECT_EQ(link.error().message, reason);
    }
    // This text is no link either, so the message shows that the length is judged before the form.
    EXPECT_EQ(parse_share_link(std::string(kShareLinkLimit + 1, 'a')).error().message, "That link is too long");
}

}  // namespace
}  // namespace mirabel
