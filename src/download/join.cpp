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
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(seconds)) return std::nullopt;
    return seconds;
}

bool length_matches(double probed_seconds, std::uint32_t known_seconds) {
    return known_seconds == 0 || std::fabs(probed_seconds - known_seconds) <= 2.0;
}

}  // namespace mirabel
