/*
 * Builds the ffmpeg and ffprobe command lines for a joined download and reads back what ffprobe
 * printed, without running anything itself. The output of each probe command goes to its own
 * reader, and the seconds read can then be held against the length already known.
 */
#include "download/join.hpp"

#include <cmath>
#include <cstdlib>

#include "base/text.hpp"

namespace mirabel {

std::vector<std::string> join_args(const std::string& video_part, const std::string& audio_part,
                                   const std::string& out) {
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", video_part};
    if (audio_part.empty()) {
        args.insert(args.end(), {"-map", "0"});
    } else {
        // The second input is numbered 1, so the picture comes from input 0 and the sound from
        // input 1, whatever else either file carries.
        args.insert(args.end(), {"-i", audio_part, "-map", "0:v:0", "-map", "1:a:0"});
    }
    args.insert(args.end(), {"-c", "copy", "-f", "matroska", out});
    return args;
}

std::vector<std::string> probe_args(const std::string& file) {
    return {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "default=noprint_wrappers=1:nokey=1",
            file};
}

std::optional<double> read_probe_seconds(std::string_view out) {
    const std::string text(trim_space(out));
    // strtod alone would also take "nan", "inf", signs and exponents, so other characters are
    // refused first.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // "1.2.3" passes the character test, but strtod stops at the second point and the text is
    // refused.
    if (end != text.c_str() + text.size() || !std::isfinite(seconds)) return std::nullopt;
    return seconds;
}

std::vector<std::string> streams_probe_args(const std::string& file) {
    return {"ffprobe",
            "-v",
            "error",
            "-show_entries",
            "stream=codec_type:format=duration",
            "-of",
            "default=noprint_wrappers=1:nokey=1",
            file};
}

std::optional<double> read_whole_video(std::string_view out) {
    bool picture = false;
    std::optional<double> seconds;
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t end = std::min(out.find('\n', at), out.size());
        const std::string_view line = trim_space(out.substr(at, end - at));
        at = end + 1;
        if (line == "video") picture = true;
        // Kind lines such as "audio" give no number, so "video", "audio", "213.480000" yields
        // 213.48.
        if (const auto s = read_probe_seconds(line)) seconds = s;
    }
    if (!picture || !seconds || *seconds <= 0) return std::nullopt;
    return seconds;
}

bool length_matches(double probed_seconds, std::uint32_t known_seconds) {
    // For a known 213, a probed 213.48 matches; for 210 it is 3.48 off and does not.
    return known_seconds == 0 || std::fabs(probed_seconds - known_seconds) <= 2.0;
}

}  // namespace mirabel
