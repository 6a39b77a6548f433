// A finished download: its streams joined into one file without
// re-encoding, and the file's length checked before the pieces go.
// Command lines and the reading of ffprobe's answer are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirabel {

// ffmpeg copying the video's first picture stream and the audio's first
// sound stream (or the one stream that carries both, when `audio_part` is
// empty) into `out` (Matroska holds whatever the service sends).
std::vector<std::string> join_args(const std::string& video_part, const std::string& audio_part,
                                   const std::string& out);

// ffprobe printing the file's length in seconds, and nothing else.
std::vector<std::string> probe_args(const std::string& file);

// The seconds ffprobe printed ("213.480000"), when it printed a length.
std::optional<double> read_probe_seconds(std::string_view out);

// ffprobe printing the kinds of the file's streams, then its length.
std::vector<std::string> streams_probe_args(const std::string& file);
// The length in seconds of a file whose probe (above) shows a picture
// stream and a length above 0: a whole video.
std::optional<double> read_whole_video(std::string_view out);

// A joined file is whole when its length is within 2 s of the video's
// known length (any length will do when the video's is unknown).
bool length_matches(double probed_seconds, std::uint32_t known_seconds);

}  // namespace mirabel
