// The live stream's playlists: the master and media readers against the
// examples of RFC 8216 and the service's shape, the variant a
// quality takes, and the playlists handed to ffmpeg.
#include "player/proxy/hls.hpp"

#include <gtest/gtest.h>

namespace mirabel {
namespace {

// RFC 8216's master playlist with alternative audio (its 8.6), trimmed.
constexpr const char* kAlternativeAudio = R"(#EXTM3U
#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID="aac",LANGUAGE="en",NAME="English",AUTOSELECT=YES,DEFAULT=YES,URI="main/english-audio.m3u8"
#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID="aac",LANGUAGE="de",NAME="Deutsch",AUTOSELECT=YES,DEFAULT=NO,URI="main/german-audio.m3u8"
#EXT-X-STREAM-INF:BANDWIDTH=1280000,CODECS="avc1.42e00a,mp4a.40.2",AUDIO="aac"
low/video-only.m3u8
#EXT-X-STREAM-INF:BANDWIDTH=2560000,CODECS="avc1.42e00a,mp4a.40.2",AUDIO="aac"
mid/video-only.m3u8
)";

// The service's shape: demuxed sound in one rendition, H.264 and VP9
// variants from 144 to 1080 lines, absolute addresses.
constexpr const char* kServiceShape =
    "#EXTM3U\r\n#EXT-X-INDEPENDENT-SEGMENTS\r\n"
    "#EXT-X-MEDIA:URI=\"https://manifest.example/hls_playlist/itag/234/index.m3u8\",TYPE=AUDIO,GROUP-ID=\"234\","
    "NAME=\"Default\",DEFAULT=YES,AUTOSELECT=YES\r\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=290288,CODECS=\"avc1.4D400C,mp4a.40.2\",RESOLUTION=256x144,FRAME-RATE=30,"
    "AUDIO=\"234\",CLOSED-CAPTIONS=NONE\r\nhttps://manifest.example/hls_playlist/itag/269/index.m3u8\r\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=1240000,CODECS=\"avc1.4D401E,mp4a.40.2\",RESOLUTION=640x360,FRAME-RATE=30,"
    "AUDIO=\"234\",CLOSED-CAPTIONS=NONE\r\nhttps://manifest.example/hls_playlist/itag/230/index.m3u8\r\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=900000,CODECS=\"vp09.00.21.08,mp4a.40.2\",RESOLUTION=640x360,FRAME-RATE=30,"
    "AUDIO=\"234\"\r\nhttps://manifest.example/hls_playlist/itag/243/index.m3u8\r\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=2600000,CODECS=\"avc1.4D401F,mp4a.40.2\",RESOLUTION=1280x720,FRAME-RATE=30,"
    "AUDIO=\"234\"\r\nhttps://manifest.example/hls_playlist/itag/232/index.m3u8\r\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=4500000,CODECS=\"avc1.640028,mp4a.40.2\",RESOLUTION=1920x1080,FRAME-RATE=30,"
    "AUDIO=\"234\"\r\nhttps://manifest.example/hls_playlist/itag/270/index.m3u8\r\n";

// Each playlist read is asserted before its result is used, since a failed read holds an error and
// no playlist; the message is streamed so that a failure says what the reader objected to.
TEST(HlsPlaylists, MasterPlaylists) {
    auto spec = read_hls_master(kAlternativeAudio, "https://example.com/streams/master.m3u8");
    ASSERT_TRUE(spec) << spec.error().message;
    ASSERT_EQ(spec->variants.size(), 2u);
    EXPECT_EQ(spec->variants[0].uri, "https://example.com/streams/low/video-only.m3u8");
    EXPECT_EQ(spec->variants[1].bandwidth, 2560000u);
    ASSERT_EQ(spec->audio.size(), 2u);
    // The whole struct is compared: group, name, resolved address, and the default flag, which is
    // false here because the tag says DEFAULT=NO.
    EXPECT_EQ(spec->audio[1],
              (HlsAudio{"aac", "Deutsch", "https://example.com/streams/main/german-audio.m3u8", false}));
    // The variant names its sound by group, here AUDIO="aac", and two renditions share that group.
    // The one marked DEFAULT=YES is expected, so "Deutsch" must not win.
    const HlsAudio* sound = hls_audio_of(*spec, spec->variants[0]);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->name, "English");  // the default of the group

    // This text stresses the reader differently: CRLF line ends, URI written before TYPE in the
    // media tag, and commas inside quoted CODECS values that must not split the attribute list.
    auto service = read_hls_master(kServiceShape, "https://manifest.example/hls_variant/master.m3u8");
    ASSERT_TRUE(service) << service.error().message;
    ASSERT_EQ(service->variants.size(), 5u);
    // The expected fields are address, bandwidth, width, height, codecs and audio group, in that
    // order. An address that is already absolute stays as written, and no carriage return may
    // cling to it or to the last attribute.
    EXPECT_EQ(service->variants[0], (HlsVariant{"https://manifest.example/hls_playlist/itag/269/index.m3u8", 290288,
                                                256, 144, "avc1.4D400C,mp4a.40.2", "234"}));
    EXPECT_FALSE(is_h264_variant(service->variants[2]));  // VP9
    // The rendition's group "234" must be found from the last variant as well as from the first.
    ASSERT_NE(hls_audio_of(*service, service->variants[4]), nullptr);

    // Damaged: each is refused with what is wrong.
    const std::pair<const char*, const char*> damaged[] = {
        {"#EXT-X-STREAM-INF:BANDWIDTH=1\nlow.m3u8\n", "not a playlist"},
        {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n", "a variant without its address"},
        {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=x\nlow.m3u8\n", "a variant's bandwidth is not a number"},
        {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"avc1\nlow.m3u8\n", "a variant's attributes are damaged"},
        {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nfile:///etc/passwd\n", "a variant's address is not a web address"},
        {"#EXTM3U\n#EXTINF:2,\na.ts\n", "a media playlist, not a master playlist"},
        {"#EXTM3U\n", "no variants"},
    };
    // The refusal is asserted before the error is read. Messages are compared exactly, so
    // rewording one in the reader means changing it here too.
    for (const auto& [text, why] : damaged) {
        const auto read = read_hls_master(text, "https://example.com/m.m3u8");
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error().message, why) << text;
    }
}

TEST(HlsPlaylists, MediaPlaylists) {
    // RFC 8216's simple playlist (its 8.1): a whole stream.
    auto vod = read_hls_media(
        "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-VERSION:3\n#EXTINF:9.009,\nhttp://media.example.com/first.ts\n"
        "#EXTINF:9.009,\nhttp://media.example.com/second.ts\n#EXTINF:3.003,\nhttp://media.example.com/third.ts\n"
        "#EXT-X-ENDLIST\n",
        "http://media.example.com/index.m3u8");
    ASSERT_TRUE(vod) << vod.error().message;
    EXPECT_TRUE(vod->ended);
    ASSERT_EQ(vod->segments.size(), 3u);
    // With no media sequence tag the numbering starts at 0, so the third segment is number 2.
    EXPECT_EQ(vod->segments[2], (HlsSegment{2, 3.003, "http://media.example.com/third.ts", false}));

    // RFC 8216's live window (its 8.2): numbered from its media sequence, not ended;
    // relative addresses against the playlist's own; a discontinuity.
    auto live = read_hls_media(
        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:8\n#EXT-X-MEDIA-SEQUENCE:2680\n"
        "#EXT-X-DISCONTINUITY-SEQUENCE:4\n\n#EXTINF:7.975,\nfileSequence2680.ts\n#EXTINF:7.941,title\n"
        "../b/fileSequence2681.ts?x=1\n#EXT-X-DISCONTINUITY\n#EXTINF:7.975,\n/root/2682.ts\n#EXTINF:2,\n"
        "//cdn.example.com/2683.ts\n",
        "https://priv.example.com/a/live/index.m3u8?token=t");
    ASSERT_TRUE(live) << live.error().message;
    // Without an end tag the playlist is still live, and more segments may follow.
    EXPECT_FALSE(live->ended);
    EXPECT_EQ(live->target_duration, 8);
    EXPECT_EQ(live->discontinuity_sequence, 4u);
    ASSERT_EQ(live->segments.size(), 4u);
    // The base path is /a/live/ and its "?token=t" is not carried over. "../b/" climbs to /a/b/,
    // "/root/" replaces the whole path, and "//cdn.example.com" keeps just the https scheme. The
    // discontinuity tag marks the one segment after it: 2682 is true and 2683 is false again.
    const std::vector<HlsSegment> want = {
        {2680, 7.975, "https://priv.example.com/a/live/fileSequence2680.ts", false},
        {2681, 7.941, "https://priv.example.com/a/b/fileSequence2681.ts?x=1", false},
        {2682, 7.975, "https://priv.example.com/root/2682.ts", true},
        {2683, 2, "https://cdn.example.com/2683.ts", false},
    };
    EXPECT_EQ(live->segments, want);
    // The lookup goes by sequence number, not by position, and returns a pointer into the
    // playlist's own vector, so that pointer lasts no longer than the vector's elements do. The
    // window covers 2680 to 2683; the numbers just outside, 2679 and 2684, give null.
    EXPECT_EQ(hls_segment(*live, 2682), &live->segments[2]);
    EXPECT_EQ(hls_segment(*live, 2679), nullptr);
    EXPECT_EQ(hls_segment(*live, 2684), nullptr);

    // Some refusals depend on order or range. A media sequence after the first segment is refused
    // because that segment has already been numbered. The bound of 2^62 is 4611686018427387904, so
    // one more is refused even when no segment is listed. A length of -1 counts as not a number.
    const std::pair<const char*, const char*> damaged[] = {
        {"#EXTINF:2,\na.ts\n", "not a playlist"},
        {"#EXTM3U\n#EXTINF:two,\na.ts\n", "a segment's length is not a number"},
        {"#EXTM3U\n#EXTINF:-1,\na.ts\n", "a segment's length is not a number"},
        {"#EXTM3U\na.ts\n", "an address without its length"},
        {"#EXTM3U\n#EXTINF:2,\n", "a segment without its address"},
        {"#EXTM3U\n#EXTINF:2,\nfile:///etc/passwd\n", "a segment's address is not a web address"},
        {"#EXTM3U\n#EXTINF:2,\nhttps://a.example/x y.ts\n", "a segment's address is not a web address"},
        {"#EXTM3U\n#EXTINF:2,\na.ts\n#EXT-X-MEDIA-SEQUENCE:5\n", "the media sequence is damaged"},
        // Near 2^64 the segments' numbers would wrap.
        {"#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:18446744073709551610\n#EXTINF:2,\na.ts\n#EXTINF:2,\nb.ts\n",
         "the media sequence is past 2^62"},
        {"#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:4611686018427387905\n", "the media sequence is past 2^62"},
        {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlow.m3u8\n", "a master playlist, not a media playlist"},
        {"#EXTM3U\n#EXT-X-MAP:URI=\"gopher://x/init.mp4\"\n", "the initialisation section's address is damaged"},
    };
    for (const auto& [text, why] : damaged) {
        const auto read = read_hls_media(text, "https://example.com/m.m3u8");
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error().message, why) << text;
    }
}

// A long window keeps its newest segments only.
TEST(HlsPlaylists, AWindowLongerThanTheBoundKeepsItsNewest) {
    std::string text = "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:7\n";
    // The file names count from 0 while the sequence numbers count from 7, so the checks below can
    // tell the two apart.
    for (std::size_t i = 0; i < kMaxHlsSegments + 1000; ++i) text += "#EXTINF:2,\ns" + std::to_string(i) + ".ts\n";
    const auto read = read_hls_media(text, "https://example.com/live/m.m3u8");
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_EQ(read->segments.size(), kMaxHlsSegments);
    // The 1000 oldest segments are dropped but the rest keep their numbers: 7 + 1000 = 1007.
    // Renumbering from 7 would make a segment's number change from one reload to the next.
    EXPECT_EQ(read->segments.front().sequence, 1007u);
    EXPECT_EQ(read->segments.back().uri, "https://example.com/live/s" + std::to_string(kMaxHlsSegments + 999) + ".ts");
}

// What live servers write: a media playlist read while it is written ends
// in an EXTINF whose address is not there yet (its complete segments are
// read; with none complete, or after the end tag, it is damaged), and a
// master's bandwidth written with a fraction.
TEST(HlsPlaylists, WhatLiveServersWrite) {
    // Two complete segments, 40 and 41, to which the cases below append a tail.
    const std::string window =
        "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:40\n#EXTINF:2.000,\ns40.ts\n"
        "#EXTINF:2.000,\ns41.ts\n";
    // The text may be cut after the tag's line, before its line end, or with blank CRLF lines
    // after it.
    for (const std::string unfinished : {"#EXTINF:2.000,\n", "#EXTINF:2.000,", "#EXTINF:1.5,\r\n\r\n"}) {
        const auto read = read_hls_media(window + unfinished, "https://example.com/live/m.m3u8");
        ASSERT_TRUE(read) << unfinished << ": " << read.error().message;
        // The dangling length adds no segment, so 41 stays the newest; the next reload can bring
        // 42 with its address.
        ASSERT_EQ(read->segments.size(), 2u) << unfinished;
        EXPECT_EQ(read->segments.back(), (HlsSegment{41, 2, "https://example.com/live/s41.ts", false}));
        EXPECT_FALSE(read->ended);
    }
    // Here the missing address cannot be excused as a write in progress: no segment is complete,
    // the end tag follows, or another EXTINF follows where the address should be.
    for (const std::string& damaged : {std::string("#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:40\n#EXTINF:2,\n"),
                                       window + "#EXTINF:2,\n#EXT-X-ENDLIST\n", window + "#EXTINF:2,\n#EXTINF:2,\n"}) {
        const auto read = read_hls_media(damaged, "https://example.com/live/m.m3u8");
        ASSERT_FALSE(read) << damaged;
        EXPECT_EQ(read.error().message, "a segment without its address");
    }

    // A fraction is rounded to the nearest whole number, not cut off: 1280000.6 gives 1280001. 0.4
    // gives 0, which is accepted.
    const std::pair<const char*, std::uint64_t> bandwidths[] = {
        {"1280000.0", 1280000}, {"1280000.6", 1280001}, {"1280000", 1280000}, {"0.4", 0}};
    for (const auto& [written, want] : bandwidths) {
        const auto read = read_hls_master(
            std::string("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=") + written + ",RESOLUTION=640x360\nv.m3u8\n",
            "https://example.com/m.m3u8");
        ASSERT_TRUE(read) << written << ": " << read.error().message;
        EXPECT_EQ(read->variants[0].bandwidth, want) << written;
    }
    // Forms that a general floating-point parser may accept are still refused: an exponent, a
    // sign, a missing leading digit, nan and inf. 1e400 is also beyond the range of a double.
    for (const char* written : {"1.2e6", "-1", ".5", "nan", "inf", "1e400"}) {
        const auto read = read_hls_master(std::string("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=") + written + "\nv.m3u8\n",
                                          "https://example.com/m.m3u8");
        ASSERT_FALSE(read) << written;
        EXPECT_EQ(read.error().message, "a variant's bandwidth is not a number") << written;
    }
}

// A playlist longer than the bound that has ended is played from its start:
// it keeps its first segments (past twice the bound, as in reach of it).
TEST(HlsPlaylists, AnEndedPlaylistLongerThanTheBoundKeepsItsStart) {
    // One length overshoots the bound slightly, the other tenfold, so that trimming done while
    // reading cannot lose the start of a long playlist.
    for (const std::size_t length : {kMaxHlsSegments + 1000, 10 * kMaxHlsSegments}) {
        std::string text = "#EXTM3U\n#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-MEDIA-SEQUENCE:7\n";
        for (std::size_t i = 0; i < length; ++i) text += "#EXTINF:1,\ns" + std::to_string(i) + ".ts\n";
        text += "#EXT-X-ENDLIST\n";
        const auto read = read_hls_media(text, "https://example.com/vod/m.m3u8");
        ASSERT_TRUE(read) << read.error().message;
        ASSERT_EQ(read->segments.size(), kMaxHlsSegments) << length;
        // The first segment is still number 7, named s0. A live window with the same overshoot of
        // 1000 would start at 1007 instead.
        EXPECT_EQ(read->segments.front(), (HlsSegment{7, 1, "https://example.com/vod/s0.ts", false})) << length;
        // The kept numbers run on without a gap, so the last is 7 plus the bound, less one.
        EXPECT_EQ(read->segments.back().sequence, 7 + kMaxHlsSegments - 1) << length;
        EXPECT_TRUE(read->ended);
    }
}

// Behind the live edge: the newest segments held back (three kept), a
// playlist that ended whole; the window that can be gone back through.
TEST(HlsPlaylists, BehindTheEdge) {
    // Built by hand, ten segments of 2 s make a window of 20 s that has not ended.
    HlsMedia media;
    media.target_duration = 2;
    for (std::uint64_t i = 0; i < 10; ++i) media.segments.push_back({i, 2, "https://x.example/s.ts", false});
    // Each pair is the seconds to stay behind and the segments left. Delays are met in whole
    // segments, rounded up: 1 s holds back one of 2 s, leaving 9, and 10 s holds back five. 60 s
    // exceeds the window, so the floor of three applies.
    const std::pair<std::uint32_t, std::size_t> cases[] = {{0, 10}, {1, 9}, {2, 9}, {10, 5}, {60, 3}};
    for (const auto& [seconds, kept] : cases) EXPECT_EQ(hls_behind(media, seconds).segments.size(), kept) << seconds;
    EXPECT_EQ(hls_seekable_seconds(media), 14u);  // 20 s less three segments' room
    // Once ended there is no live edge to keep away from, so a delay of 15 s removes nothing.
    media.ended = true;
    EXPECT_EQ(hls_behind(media, 15).segments.size(), 10u);
    // An empty playlist has less than three segments' room; the unsigned result must be 0 and not
    // wrap round to a huge number.
    EXPECT_EQ(hls_seekable_seconds(HlsMedia{}), 0u);
}

TEST(HlsPlaylists, AddressesAgainstThePlaylists) {
    // Surplus ".." parts stop at the root instead of failing. The base's query is dropped while
    // the address's own query is kept. A base without a path gains a slash. The scheme is matched
    // without regard to case, yet an absolute address comes back as written. Other schemes, a
    // control character, or a base that is not http or https are refused.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"https://h.example/a/b/c.m3u8", "d.ts", "https://h.example/a/b/d.ts"},
        {"https://h.example/a/b/c.m3u8", "./d.ts", "https://h.example/a/b/d.ts"},
        {"https://h.example/a/b/c.m3u8", "../../../d.ts", "https://h.example/d.ts"},
        {"https://h.example/a/b/c.m3u8?k=v", "/x/./y/../d.ts?q=1", "https://h.example/x/d.ts?q=1"},
        {"http://h.example", "d.ts", "http://h.example/d.ts"},
        {"https://h.example/a/c.m3u8", "//other.example/d.ts", "https://other.example/d.ts"},
        {"https://h.example/a/c.m3u8", "HTTP://Other.example/d.ts", "HTTP://Other.example/d.ts"},
        {"https://h.example/a/c.m3u8", "file:///etc/passwd", ""},
        {"https://h.example/a/c.m3u8", "data:text/plain,x", ""},
        {"https://h.example/a/c.m3u8", "d\x01.ts", ""},
        {"file:///tmp/c.m3u8", "d.ts", ""},
    };
    for (const auto& [base, uri, want] : cases) EXPECT_EQ(resolve_hls_uri(base, uri), want) << base << " + " << uri;
}

TEST(HlsPlaylists, TheVariantAQualityTakes) {
    auto master = read_hls_master(kServiceShape, "https://manifest.example/master.m3u8");
    ASSERT_TRUE(master);
    // Each pair is the quality asked for and the height expected. Without an exact match the
    // nearest lower height is taken: 480 gives 360, and 240 gives 144.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 360},  // auto: 360 lines first (of H.264 only: the VP9 360p is not taken)
        {1080, 1080}, {720, 720}, {480, 360}, {240, 144}, {144, 144},
    };
    for (const auto& [quality, height] : cases) {
        // The choice is an optional index into the master's variants, so it has to be checked
        // before use and holds only while that list is unchanged.
        const auto chosen = choose_hls_variant(*master, quality);
        ASSERT_TRUE(chosen) << quality;
        EXPECT_EQ(master->variants[*chosen].height, height) << quality;
        EXPECT_TRUE(is_h264_variant(master->variants[*chosen])) << quality;
    }
    // Erasing the first variant shifts the rest down by one, so the choice is made anew. Nothing
    // at or below 144 remains, and 360 is taken rather than no variant.
    master->variants.erase(master->variants.begin());  // no 144 lines: the lowest above
    EXPECT_EQ(master->variants[*choose_hls_variant(*master, 144)].height, 360u);
    // With no H.264 variant the choice is empty; it does not fall back to VP9.
    HlsMaster vp9_only{{HlsVariant{"https://x.example/v.m3u8", 1, 640, 360, "vp09.00.21.08,opus", ""}}, {}};
    EXPECT_FALSE(choose_hls_variant(vp9_only, 0));
}

TEST(HlsPlaylists, ThePlaylistsHandedToFfmpegNameOnlyTheProxy) {
    // The upstream address and its group "234" give way to fixed relative names, which ffmpeg
    // resolves against the address it read this playlist from, the proxy's. The flag adds the
    // sound rendition and the AUDIO attribute that ties the variant to it. Without the flag both
    // are left out, as is a resolution of 0x0.
    EXPECT_EQ(
        local_master_playlist(HlsVariant{"https://x.example/v.m3u8", 1240000, 640, 360, "avc1.4D401E,mp4a.40.2", "234"},
                              true),
        "#EXTM3U\n#EXT-X-VERSION:3\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"audio\",NAME=\"audio\",DEFAULT=YES,AUTOSELECT=YES,URI=\"audio.m3u8\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1240000,RESOLUTION=640x360,CODECS=\"avc1.4D401E,mp4a.40.2\","
        "AUDIO=\"audio\"\nvideo.m3u8\n");
    // Codecs text that is not plain letters, digits, dots and commas is left out.
    EXPECT_EQ(local_master_playlist(HlsVariant{"https://x.example/v.m3u8", 5, 0, 0, "avc1 x", ""}, false),
              "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-STREAM-INF:BANDWIDTH=5\nvideo.m3u8\n");

    HlsMedia media;
    // The target duration is written as a whole number, so 1.5 becomes 2, which also covers the 2
    // s segment.
    media.target_duration = 1.5;
    media.discontinuity_sequence = 2;
    // The first segment's number becomes the media sequence, and each number becomes the file
    // name. The proxy can therefore find the upstream segment again from a path such as
    // video/41.ts. The flag on 42 puts a discontinuity tag before its length.
    media.segments = {{41, 2, "https://x.example/41.ts", false}, {42, 1.999, "https://x.example/42.ts", true}};
    media.ended = true;
    EXPECT_EQ(local_media_playlist(media, "video"),
              "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:41\n"
              "#EXT-X-DISCONTINUITY-SEQUENCE:2\n#EXTINF:2.000,\nvideo/41.ts\n#EXT-X-DISCONTINUITY\n"
              "#EXTINF:1.999,\nvideo/42.ts\n#EXT-X-ENDLIST\n");
    // An initialisation section changes more than its own line: the version rises from 3 to 6, and
    // segments are named .m4s instead of .ts. The section is served under a local name too,
    // audio/map.mp4.
    media.map_uri = "https://x.example/init.mp4";
    media.ended = false;
    // A discontinuity sequence of 0 is what a player assumes when the tag is absent, so no line is
    // written for it.
    media.discontinuity_sequence = 0;
    // Removing segment 42 also removes the one discontinuity tag, leaving a single plain segment.
    media.segments.pop_back();
    // The second argument is the folder in the local addresses, so sound and picture with equal
    // segment numbers stay apart.
    EXPECT_EQ(local_media_playlist(media, "audio"),
              "#EXTM3U\n#EXT-X-VERSION:6\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:41\n"
              "#EXT-X-MAP:URI=\"audio/map.mp4\"\n#EXTINF:2.000,\naudio/41.m4s\n");
}

}  // namespace
}  // namespace mirabel
