/*
 * Pins the shell commands that play a video or its sound, mostly as exact text, since a lost
 * space, quote or stream number changes what the shell and ffmpeg do. The builders turn a media
 * input, a picture filter, a start second, a speed and an optional layer into one string, and the
 * tests vary these one or two at a time. Two tests hand the result to a real ffmpeg or sh to see
 * that it means what it should. The last two use a FakeMachine to check which commands and signals
 * are issued, and in what order.
 */
#include "player/engine/pipeline.hpp"

#include <gtest/gtest.h>

#include "base/process.hpp"
#include "support/fake_machine.hpp"
#include "test_util.hpp"

namespace mirabel {
namespace {

TEST(VideoFilter, FitsSixteenByNineToTheModeList) {
    // A 1280x720 mode wins wherever it stands in the list, and a list that could not be read
    // counts as 1024x768. There the picture keeps its shape: 1024 * 9 / 16 = 576 lines, and the
    // 768 - 576 = 192 left over are split into black bars of 96 above and below.
    const std::tuple<std::optional<std::string>, int, int, std::string> cases[] = {
        {"U:1280x720p-60\n", 1280, 720, "scale=1280:720:flags=fast_bilinear"},
        {"U:1024x768p-60\nU:1280x720p-60\n", 1280, 720, "scale=1280:720:flags=fast_bilinear"},
        {"U:1024x768p-60\n", 1024, 768, "scale=1024:576:flags=fast_bilinear,pad=1024:768:0:96:black"},
        {std::nullopt, 1024, 768, "scale=1024:576:flags=fast_bilinear,pad=1024:768:0:96:black"},
    };
    for (const auto& [modes, w, h, filter] : cases) {
        const auto f = video_filter_for(modes);
        EXPECT_EQ(f.screen_w, w);
        EXPECT_EQ(f.screen_h, h);
        EXPECT_EQ(f.filter, filter);
    }
}

TEST(PipelineCommand, DeviceAndSimulatorVariantsWordForWord) {
    const std::string af = "-af \"aresample=async=1000:min_hard_comp=0.100000:first_pts=0,volume=3dB\"";
    // With the sound apart there are two inputs, and -ss acts on the -i that follows it, so it has
    // to stand before both; with one missing, picture and sound would start 125 s apart. The sound
    // is then mapped from input 1.
    EXPECT_EQ(pipeline_command(8989, true, "scale=1280:720:flags=fast_bilinear", 125, true),
              "/usr/bin/ffmpeg -ss 125 -threads 4 -err_detect ignore_err -fflags +discardcorrupt -probesize 65536 "
              "-analyzeduration 0 -i \"http://127.0.0.1:8989/video\" -ss 125 -probesize 65536 -analyzeduration 0 -i "
              "\"http://127.0.0.1:8989/audio\" -map 0:v:0 -vf "
              "\"scale=1280:720:flags=fast_bilinear\" -pix_fmt bgra -vsync 2 -f fbdev /dev/fb0 -map 1:a:0 " +
                  af + " -f s16le -ar 48000 -ac 2 - 2>/tmp/ffmpeg_play.log | " + kAplayLoop);
    // A start at 0 leaves -ss out. Picture and sound share input 0 here, and the question mark in
    // 0:a:0? lets ffmpeg go on when the stream has no sound.
    EXPECT_EQ(pipeline_command(40000, false, "F", 0, true),
              "/usr/bin/ffmpeg -threads 4 -err_detect ignore_err -fflags +discardcorrupt -probesize 65536 "
              "-analyzeduration 0 -i \"http://127.0.0.1:40000/video\" -map 0:v:0 -vf \"F\" -pix_fmt bgra -vsync 2 -f "
              "fbdev /dev/fb0 "
              "-map 0:a:0? " +
                  af + " -f s16le -ar 48000 -ac 2 - 2>/tmp/ffmpeg_play.log | " + kAplayLoop);
    // The simulator: the same picture into its picture fifo, the sound to
    // an ffplay without a window.
    EXPECT_EQ(pipeline_command(8989, true, "F", 7, false, 100, std::nullopt, "/tmp/p/picture.fifo"),
              "ffmpeg -y -ss 7 -threads 4 -re -i \"http://127.0.0.1:8989/video\" -ss 7 -re -i "
              "\"http://127.0.0.1:8989/audio\" -map 0:v:0 -vf \"F\" -pix_fmt bgra -vsync 2 -f rawvideo "
              "'/tmp/p/picture.fifo' -map 1:a:0 -c:a pcm_s16le -f nut - 2>/dev/null | (ffplay -nodisp -autoexit "
              "-loglevel quiet -i - 2>/dev/null; cat >/dev/null)");
    // Without a fifo the picture is written to /dev/null, and the rest of the command keeps its
    // form.
    EXPECT_EQ(pipeline_command(8989, false, "F", 0, false),
              "ffmpeg -y -threads 4 -re -i \"http://127.0.0.1:8989/video\" -map 0:v:0 -vf \"F\" -pix_fmt bgra -vsync 2 "
              "-f rawvideo '/dev/null' -map 0:a:0? -c:a pcm_s16le -f nut - 2>/dev/null | (ffplay -nodisp -autoexit "
              "-loglevel quiet -i - 2>/dev/null; cat >/dev/null)");
}

TEST(PipelineCommand, BackgroundAudioReadsAudioOrTheMuxedVideo) {
    const std::string tail =
        " -vn -af \"aresample=async=1000:min_hard_comp=0.100000:first_pts=0,volume=3dB\" -f "
        "s16le -ar 48000 -ac 2 - 2>/dev/null | " +
        std::string(kAplayLoop);
    // The two spaces before -threads belong to the expected text: the start option brings its own
    // trailing space, so they are there at 0 as well.
    EXPECT_EQ(background_audio_command(8989, true, 95),
              "/usr/bin/ffmpeg -ss 95  -threads 2 -err_detect ignore_err -fflags +discardcorrupt -probesize 65536 "
              "-analyzeduration 0 -i "
              "\"http://127.0.0.1:8989/audio\"" +
                  tail);
    // The muxed stream is read from the video path, and -vn drops its picture.
    EXPECT_EQ(background_audio_command(8989, false, 0),
              "/usr/bin/ffmpeg  -threads 2 -err_detect ignore_err -fflags +discardcorrupt -probesize 65536 "
              "-analyzeduration 0 -i "
              "\"http://127.0.0.1:8989/video\"" +
                  tail);
}

// A speed other than 1 puts its filters first in the picture's and the
// sound's chains; at 1 the commands are those above, byte for byte.
TEST(PipelineCommand, TheSpeedsFilters) {
    // setpts divides the picture's timestamps and atempo raises the sound's tempo by the same
    // factor; were they to differ, the two would drift apart. The factor is the percentage over
    // 100 without trailing zeros, so 150 gives 1.5 and 200 gives 2. At 100 both are empty, which
    // leaves no stray comma in the chains.
    const struct {
        std::uint32_t percent;
        const char* video;
        const char* audio;
    } speeds[] = {{50, "setpts=PTS/0.5", "atempo=0.5"},
                  {75, "setpts=PTS/0.75", "atempo=0.75"},
                  {100, "", ""},
                  {125, "setpts=PTS/1.25", "atempo=1.25"},
                  {150, "setpts=PTS/1.5", "atempo=1.5"},
                  {175, "setpts=PTS/1.75", "atempo=1.75"},
                  {200, "setpts=PTS/2", "atempo=2"}};
    for (const auto& s : speeds) {
        const SpeedFilters f = speed_filters(s.percent);
        EXPECT_EQ(f.video, s.video) << s.percent;
        EXPECT_EQ(f.audio, s.audio) << s.percent;
    }
    const std::string af = "aresample=async=1000:min_hard_comp=0.100000:first_pts=0,volume=3dB";
    const std::string device = pipeline_command(8989, true, "F", 30, true, 150);
    EXPECT_NE(device.find("-vf \"setpts=PTS/1.5,F\""), std::string::npos) << device;
    EXPECT_NE(device.find("-af \"atempo=1.5," + af + "\""), std::string::npos) << device;
    // The start is not scaled by the speed: at 1.5 times, second 30 of the video is still -ss 30,
    // not 20 or 45.
    EXPECT_NE(device.find("-ss 30 "), std::string::npos) << device;  // the video's own seconds
    const std::string desktop = pipeline_command(8989, false, "F", 0, false, 75);
    EXPECT_NE(desktop.find("-vf \"setpts=PTS/0.75,F\" "), std::string::npos) << desktop;
    // The simulator's command has no -af at normal speed, so here the option itself has to appear,
    // not just one more filter in a chain.
    EXPECT_NE(desktop.find("-map 0:a:0? -af \"atempo=0.75\" -c:a pcm_s16le"), std::string::npos) << desktop;
    EXPECT_NE(background_audio_command(8989, true, 0, 200).find("-vn -af \"atempo=2," + af + "\""), std::string::npos);
    // Passing 100 has to equal leaving the speed out.
    EXPECT_EQ(pipeline_command(8989, true, "F", 7, true, 100), pipeline_command(8989, true, "F", 7, true));
    EXPECT_EQ(background_audio_command(8989, true, 7, 100), background_audio_command(8989, true, 7));
}

// With a layer the band's fifo is read after the media, and the picture
// goes through the graph that lays the band over it; the sound as without.
TEST(PipelineCommand, ALayerAddsTheBandsInputAndTheOverlay) {
    const LayerInput layer{"/tmp/mirabel layer.fifo", 1280, 102, 618, 4};
    const std::string af = "-af \"aresample=async=1000:min_hard_comp=0.100000:first_pts=0,volume=3dB\"";
    // Inputs are numbered in the order of their -i: video 0, sound 1, band 2, hence [2:v]. The
    // picture filter moves from -vf into the graph, because ffmpeg does not take both for the same
    // output stream, and the picture is mapped from the graph's [o].
    EXPECT_EQ(
        pipeline_command(8989, true, "F", 5, true, 100, layer),
        "/usr/bin/ffmpeg -ss 5 -threads 4 -err_detect ignore_err -fflags +discardcorrupt -probesize 65536 "
        "-analyzeduration 0 -i \"http://127.0.0.1:8989/video\" -ss 5 -probesize 65536 -analyzeduration 0 -i "
        "\"http://127.0.0.1:8989/audio\" -thread_queue_size 1 -f rawvideo -pix_fmt yuva420p "
        "-s 1280x102 -framerate 4 -i '/tmp/mirabel layer.fifo' -filter_complex_threads 1 -filter_complex "
        "\"[0:v:0]F[v];[v][2:v]overlay=0:618:eof_action=repeat:repeatlast=1:shortest=1:format=yuv420[o]\" -map \"[o]\" "
        "-pix_fmt bgra -vsync 2 -f fbdev /dev/fb0 -map 1:a:0 " +
            af + " -f s16le -ar 48000 -ac 2 - 2>/tmp/ffmpeg_play.log | " + kAplayLoop);
    // With one media input the band becomes input 1, so its number depends on whether the sound
    // comes apart. The speed filter stays ahead of the overlay, which leaves the band's own
    // timestamps alone.
    const std::string desktop = pipeline_command(8989, false, "F", 0, false, 150, layer);
    EXPECT_NE(desktop.find("[0:v:0]setpts=PTS/1.5,F[v];[v][1:v]overlay"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("-map \"[o]\" -pix_fmt bgra -vsync 2 -f rawvideo '/dev/null' -map 0:a:0? -af \"atempo=1.5\" "
                           "-c:a pcm_s16le -f nut - 2>/dev/null | (ffplay -nodisp"),
              std::string::npos)
        << desktop;
}

// The speed's filters as ffmpeg runs them: three seconds of picture and
// sound at 1.5 times last two.
TEST(PipelineCommand, TheSpeedsFiltersShortenTheVideoInFfmpeg) {
    test::TempDir dir;
    const SpeedFilters f = speed_filters(150);
    // This needs a real ffmpeg with its lavfi test sources. The arguments go in as a list, without
    // a shell, so the filters are not quoted here.
    const auto made = run_capture({"ffmpeg",
                                   "-v",
                                   "error",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "testsrc=s=64x36:r=10:d=3",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "sine=duration=3",
                                   "-vf",
                                   f.video,
                                   "-af",
                                   f.audio,
                                   "-c:v",
                                   "mpeg4",
                                   "-c:a",
                                   "aac",
                                   dir.file("fast.mkv")});
    ASSERT_TRUE(made && made->exit_status == 0) << (made ? made->err : made.error().message);
    // Each stream is measured by itself, since a missing filter on one would not show in the
    // other.
    for (const char* stream : {"v:0", "a:0"}) {
        const auto probed = run_capture({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                         "packet=pts_time", "-of", "csv=p=0", dir.file("fast.mkv")});
        ASSERT_TRUE(probed && probed->exit_status == 0);
        // The greatest time is kept rather than the last one printed, because packets may be
        // stored out of presentation order.
        double last = 0;
        for (std::size_t at = 0; at < probed->out.size();) {
            const std::size_t end = probed->out.find('\n', at);
            const std::string line = probed->out.substr(at, end - at);
            if (!line.empty()) last = std::max(last, std::stod(line));
            // Output without a final newline still ends the loop: find gives npos, substr takes
            // what is left, and the position jumps to the end.
            at = end == std::string::npos ? probed->out.size() : end + 1;
        }
        // These are start times of packets, so the last lies a little under the 2 s that 3 / 1.5
        // gives. Unfiltered it would be near 2.9 and break the upper bound.
        EXPECT_GT(last, 1.7) << stream;
        EXPECT_LT(last, 2.1) << stream;
    }
}

// A downloaded file is read in place of the proxy, as one quoted word of
// the shell whatever the folder's name holds.
TEST(PipelineCommand, ADownloadedFileIsReadInPlaceOfTheProxy) {
    // The path holds the characters that would go wrong unquoted: an apostrophe, a space and a
    // dollar sign.
    const MediaInput in = MediaInput::of_file("/mnt/SDCARD/App/it's $HOME/downloads/abc.mkv");
    // Single quotes keep $HOME from being expanded. An apostrophe cannot stand inside them, so the
    // word is closed, an escaped apostrophe is added, and the word is opened again.
    const std::string quoted = "'/mnt/SDCARD/App/it'\\''s $HOME/downloads/abc.mkv'";
    EXPECT_TRUE(test::contains(pipeline_command(in, false, "F", 0, false), "-re -i " + quoted + " -map 0:v:0"));
    EXPECT_TRUE(test::contains(pipeline_command(in, false, "F", 30, true),
                               "-ss 30 -threads 4 -err_detect ignore_err "
                               "-fflags +discardcorrupt -probesize 65536 -analyzeduration 0 -i " +
                                   quoted + " -map 0:v:0"));
    EXPECT_TRUE(test::contains(background_audio_command(in, false, 5), "-i " + quoted + " -vn"));
    // The shell hands ffmpeg the path as it is.
    const auto echoed = run_capture({"sh", "-c", "printf %s " + quoted});
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->out, in.file);
}

// A live stream is read from its master playlist on the proxy, from its
// edge: never sought in, its start not probed short (a segment of it says
// less than a file's header).
TEST(PipelineCommand, ALiveStreamIsReadFromItsPlaylistAtTheEdge) {
    MediaInput in(8989);
    in.live = true;
    const std::string playlist = "\"http://127.0.0.1:8989/live/master.m3u8\"";
    // A start of 30 is passed on purpose: for a live input it has to be ignored, which the missing
    // -ss below confirms.
    const std::string device = pipeline_command(in, false, "F", 30, true);
    EXPECT_TRUE(test::contains(device, "/usr/bin/ffmpeg -threads 4 -err_detect ignore_err -fflags +discardcorrupt -i " +
                                           playlist + " -map 0:v:0"))
        << device;
    EXPECT_FALSE(test::contains(device, "-ss ")) << device;
    const std::string simulator = pipeline_command(in, false, "F", 30, false);
    EXPECT_TRUE(test::contains(simulator, "ffmpeg -y -threads 4 -re -i " + playlist + " -map 0:v:0")) << simulator;
    // Background audio reads the master of the sound alone.
    EXPECT_TRUE(test::contains(background_audio_command(in, false, 30),
                               "/usr/bin/ffmpeg  -threads 2 -err_detect ignore_err -fflags +discardcorrupt -i "
                               "\"http://127.0.0.1:8989/live/listen.m3u8\" -vn"));
    // Sought back: the proxy's playlist that far behind the edge.
    in.live_behind = 45;
    // Going back in a live stream is done through the playlist's path, b45 for 45 s, and the start
    // second is still left out.
    EXPECT_TRUE(test::contains(pipeline_command(in, false, "F", 30, true),
                               "-i \"http://127.0.0.1:8989/live/b45/master.m3u8\" -map 0:v:0"));
}

TEST(MediaCommands, StopPauseResumeAndPanReset) {
    test::FakeMachine sys;
    auto pipeline = sys.start_child({"sh", "-c", "ffmpeg | aplay"});
    ASSERT_TRUE(pipeline);
    pause_pipeline(sys, *pipeline);
    resume_pipeline(sys, *pipeline);
    stop_pipeline(sys, *pipeline);
    shell_pan_reset(sys);
    // The order matters: the speaker is muted before the pipeline gets TERM, and the kill comes
    // last. The "|| true" keeps the shell's status at zero where the mute file cannot be written.
    // The pan reset is compared with its own builder here; its text is pinned below.
    EXPECT_EQ(sys.commands, (std::vector<std::string>{
                                "start sh",
                                "signal STOP child",
                                "signal CONT child",
                                "sh -c echo 1 > /sys/class/speaker/mute 2>/dev/null || true",
                                "signal TERM child",
                                "kill child",
                                "sh -c " + shell_pan_reset_command(),
                            }));
    // The time waited over all four calls together.
    EXPECT_EQ(sys.slept, std::chrono::milliseconds(60));
    EXPECT_EQ(shell_pan_reset_command(Revision::R144), "echo '0,0' > /sys/class/graphics/fb0/pan 2>/dev/null");
    // This variant also sets the screen mode, trying 1024x768 first and 1280x720 if that fails.
    EXPECT_EQ(shell_pan_reset_command(Revision::R143),
              "echo '0,0' > /sys/class/graphics/fb0/pan 2>/dev/null; fbset -fb /dev/fb0 -g 1024 768 1024 768 32 "
              "2>/dev/null || fbset -fb /dev/fb0 -g 1280 720 1280 720 32 2>/dev/null");
}

TEST(MediaCommands, PipelinesStartThroughTheShell) {
    test::FakeMachine sys;
    // spawn_pipeline is not told whether it runs on the device; with /dev/fb0 in place the
    // device's command is expected, the one built with true.
    sys.existing.insert("/dev/fb0");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(spawn_pipeline(sys, 8989, false, "F", 0));
    ASSERT_TRUE(start_background_audio(sys, 8989, false, 3));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(sys.commands, (std::vector<std::string>{"start /bin/sh", "start sh"}));
    // The first start is the picture's, so its whole command line is compared; the background one
    // is checked through the log, where -ss 3 shows that the start second was passed on.
    EXPECT_EQ(sys.started[0], pipeline_command(8989, false, "F", 0, true));
    EXPECT_NE(log.find("[Player] Spawning pipeline: /usr/bin/ffmpeg -threads 4"), std::string::npos);
    EXPECT_NE(log.find("[Player] Spawning background audio pipeline: /usr/bin/ffmpeg -ss 3  -threads 2"),
              std::string::npos);
}

}  // namespace
}  // namespace mirabel
