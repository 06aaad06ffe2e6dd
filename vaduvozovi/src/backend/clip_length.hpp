#pragma once
// How long a sound clip will last once decoded, read from the file before
// SDL2_mixer decodes it. A clip is decoded whole into the output format
// (44100 Hz, 16-bit stereo), so a small file at a low rate can become many
// times its size: a long clip is refused from this estimate before any of
// it is decoded. WAV and MP3 are measured; for other formats the decoded
// chunk's own size is checked afterwards.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vaduvozovi {

// The longest clip a game may load: ten minutes.
inline constexpr double kMaxClipSeconds = 600.0;
// What such a clip takes decoded, at 44100 frames of four bytes a second.
inline constexpr std::uint64_t kMaxDecodedClipBytes = 600ull * 44100 * 4;

// The seconds, inside the clip's text: the estimate and the cap.
inline constexpr std::string_view kClipTooLong =
    "the clip would last {:.0f} seconds, more than {:.0f}";
// A WAV chunk that claims more bytes than follow it: its name, its claim
// and what is left of the file.
inline constexpr std::string_view kWavChunkTooLong =
    "the WAV file's '{}' chunk claims {} bytes, but only {} follow";

// A chunk before a WAV file's data that claims more than the file holds:
// SDL would allocate the claim, and could not find the data after it
// anyway. None for other files.
std::optional<std::string> wav_chunk_fault(std::span<const std::uint8_t> bytes);

// A data chunk that claims more than follows it is a clip cut short, or
// one written as a stream of unknown length: SDL plays what is there, but
// would first allocate the claim. The claim to write in its place, where.
struct WavDataRepair {
    std::size_t length_at = 0;
    std::uint32_t length = 0;
};
std::optional<WavDataRepair> wav_data_repair(std::span<const std::uint8_t> bytes);

// The seconds a WAV or MP3 file lasts, as its headers state; none for
// other formats.
std::optional<double> clip_seconds(std::span<const std::uint8_t> bytes);

}  // namespace vaduvozovi
