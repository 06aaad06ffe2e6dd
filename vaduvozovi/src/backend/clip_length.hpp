#pragma once
// How long a sound clip will last once decoded, read from the file before
// SDL2_mixer decodes it, and the faults its decoders handle badly. A clip is decoded whole into the
// output format (44100 Hz, 16-bit stereo), so a small file at a low rate can become many times its
// size: a long clip is refused from this estimate before any of it is decoded. WAV and MP3 are
// measured; for other formats the decoded chunk's own size is checked afterwards.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

inline constexpr std::size_t kFlacStreamInfoBytes = 34;
inline constexpr std::string_view kFlacStreamInfo =
    "the FLAC file does not begin with exactly one STREAMINFO block";
inline constexpr std::string_view kFlacMetadataCut = "the FLAC file's metadata is cut short";
inline constexpr std::string_view kMp3NoFrame = "the MP3 file holds no whole MPEG audio frame";

// A fault that the decoders would answer badly: a chunk before a WAV
// file's data that claims more than the file holds (SDL would allocate the
// claim, and could not find the data after it anyway), FLAC metadata
// blocks that are not one STREAMINFO block first and others within the
// file, or an MP3 file of tags and no whole audio frame. None when there is
// none or the format has no such check.
std::optional<std::string> clip_fault(std::span<const std::uint8_t> bytes);

// The bytes to decode in place of the file's, when they need mending:
// - a WAV data chunk that claims more than follows it (a clip cut short, or
//   one written as a stream of unknown length) claims what is there: SDL
//   plays that, but would first allocate the claim;
// - a FLAC file keeps only its STREAMINFO block of metadata: SDL2_mixer's
//   reader makes its audio stream at that block and loses it when a later
//   block fails to read (a leak on every such load), and a clip has no use
//   for tags, pictures or seek tables;
// - an MP3 file keeps only its audio frames, from the first to the end of
//   the last whole one: the mixer's tag reader trusts the sizes that tag
//   frames claim, and copies from far beyond the file when they lie.
// None when the file is decoded as it is.
std::optional<std::vector<std::uint8_t>> clip_repair(std::span<const std::uint8_t> bytes);

// The seconds a WAV or MP3 file lasts, as its headers state; none for
// other formats.
std::optional<double> clip_seconds(std::span<const std::uint8_t> bytes);

}  // namespace vaduvozovi
