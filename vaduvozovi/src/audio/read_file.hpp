#pragma once
// Files the audio engine reads itself: the game's music bank at start, and
// sound files named by path in remote-terminal mode.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace vaduvozovi {

// The largest sound file (WAV, MP3, OGG, FLAC) and music bank read.
inline constexpr std::uint64_t kMaxSoundFileBytes = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kMaxMusicBankBytes = std::uint64_t{16} << 20;

// The kind, the path, the file's size and the cap.
inline constexpr std::string_view kFileTooLarge = "the {} '{}' has {} bytes, more than {}";

// The whole of a regular file, read once into the text returned. A file
// larger than `max_bytes` is refused from its size before it is read; a
// FIFO or device is refused without waiting for it. Errors are the
// operating system's description or the kFileTooLarge text.
common::Result<std::string> read_whole_file(const std::string& path, std::string_view kind,
                                            std::uint64_t max_bytes);

}  // namespace vaduvozovi
