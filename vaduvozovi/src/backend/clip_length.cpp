#include "backend/clip_length.hpp"

#include <array>
#include <cstring>
#include <vector>

#include "common/expected.hpp"

#include <fmt/format.h>

namespace vaduvozovi {
namespace {

using Bytes = std::span<const std::uint8_t>;

bool has(Bytes bytes, std::size_t at, std::string_view magic) {
    return bytes.size() >= at + magic.size() &&
           std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

std::uint32_t le16(Bytes bytes, std::size_t at) {
    return bytes[at] | (std::uint32_t{bytes[at + 1]} << 8);
}

std::uint32_t le32(Bytes bytes, std::size_t at) {
    return le16(bytes, at) | (le16(bytes, at + 2) << 16);
}

bool is_wav(Bytes bytes) {
    return has(bytes, 0, "RIFF") && has(bytes, 8, "WAVE");
}

constexpr std::size_t kFirstWavChunk = 12;
constexpr std::size_t kChunkHeader = 8;

// One chunk of a WAV file: where its data starts, its name and its claim.
struct WavChunk {
    std::size_t data = 0;
    std::string_view name;
    std::uint32_t claimed = 0;
};

// Walks the chunks up to and with the "data" chunk; `visit` returns false
// to stop. Chunks are padded to an even length.
template <typename Visit>
void walk_wav(Bytes bytes, Visit visit) {
    std::size_t at = kFirstWavChunk;
    while (at + kChunkHeader <= bytes.size()) {
        const WavChunk chunk{at + kChunkHeader,
                             std::string_view(reinterpret_cast<const char*>(bytes.data() + at), 4),
                             le32(bytes, at + 4)};
        if (!visit(chunk) || chunk.name == "data") return;
        at = chunk.data + chunk.claimed + (chunk.claimed & 1u);
    }
}

// Frames from the "fmt " fields the decoder uses itself: the data's bits
// over the bits of one frame. Compressed encodings give their bits per
// sample (4 for ADPCM), so their block headers only make this larger.
std::optional<double> wav_seconds(Bytes bytes) {
    std::uint32_t channels = 0, rate = 0, bits = 0;
    std::optional<double> seconds;
    walk_wav(bytes, [&](const WavChunk& chunk) {
        const std::size_t left = bytes.size() - chunk.data;
        if (chunk.name == "fmt " && chunk.claimed >= 16 && left >= 16) {
            channels = le16(bytes, chunk.data + 2);
            rate = le32(bytes, chunk.data + 4);
            bits = le16(bytes, chunk.data + 14);
        } else if (chunk.name == "data" && channels != 0 && rate != 0 && bits != 0) {
            const double data_bits = 8.0 * std::min<std::uint64_t>(chunk.claimed, left);
            seconds = data_bits / (static_cast<double>(channels) * bits) / rate;
        }
        return true;
    });
    return seconds;
}

// MPEG audio frame headers, by version (MPEG-1, MPEG-2, MPEG-2.5) and
// layer: bit rates in kbit/s, sample rates, samples a frame.
constexpr std::array<std::array<std::uint16_t, 16>, 5> kBitRates = {{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // 1, layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // 1, layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // 1, layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},     // 2, layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},          // 2, II and III
}};
constexpr std::array<std::uint32_t, 3> kSampleRates = {44100, 48000, 32000};

struct MpegFrame {
    std::size_t length = 0;  // 0: free format, the length is found from the next header
    std::uint32_t samples = 0;
    std::uint32_t rate = 0;
};

std::optional<MpegFrame> mpeg_frame(Bytes bytes, std::size_t at) {
    if (at + 4 > bytes.size() || bytes[at] != 0xFF || (bytes[at + 1] & 0xE0) != 0xE0)
        return std::nullopt;
    const std::uint32_t version = (bytes[at + 1] >> 3) & 3;  // 0: 2.5, 2: 2, 3: 1
    const std::uint32_t layer = (bytes[at + 1] >> 1) & 3;    // 1: III, 2: II, 3: I
    const std::uint32_t rate_index = (bytes[at + 2] >> 2) & 3;
    const std::uint32_t bit_rate_index = bytes[at + 2] >> 4;
    if (version == 1 || layer == 0 || rate_index == 3 || bit_rate_index == 15) return std::nullopt;
    const bool mpeg1 = version == 3;
    const std::uint32_t rate = kSampleRates[rate_index] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const std::size_t table = mpeg1 ? 3 - layer : layer == 3 ? 3 : 4;
    const std::uint32_t kbits = kBitRates[table][bit_rate_index];
    const std::uint32_t padding = (bytes[at + 2] >> 1) & 1;
    MpegFrame frame;
    frame.rate = rate;
    if (layer == 3) {
        frame.samples = 384;
        if (kbits != 0) frame.length = (12 * kbits * 1000 / rate + padding) * 4;
    } else {
        frame.samples = layer == 1 && !mpeg1 ? 576 : 1152;
        const std::uint32_t factor = layer == 1 && !mpeg1 ? 72 : 144;
        if (kbits != 0) frame.length = factor * kbits * 1000 / rate + padding;
    }
    return frame;
}

// The MPEG audio frames of a file: what they last, where the first begins
// and where the last whole one ends.
struct Mp3Frames {
    double seconds = 0.0;
    std::size_t first = 0;
    std::size_t end = 0;
};

// Every frame header the decoder can find, each counted with its samples;
// bytes between frames are stepped over one at a time, as the decoder
// looks for the next header. None when there is no frame.
std::optional<Mp3Frames> mp3_frames(Bytes bytes) {
    std::size_t at = 0;
    if (has(bytes, 0, "ID3") && bytes.size() >= 10) {
        const std::size_t size = (std::size_t{bytes[6] & 0x7Fu} << 21) |
                                 (std::size_t{bytes[7] & 0x7Fu} << 14) |
                                 (std::size_t{bytes[8] & 0x7Fu} << 7) | (bytes[9] & 0x7Fu);
        at = 10 + size + ((bytes[5] & 0x10) != 0 ? 10 : 0);
    }
    std::optional<Mp3Frames> frames;
    while (at < bytes.size()) {
        const std::optional<MpegFrame> frame = mpeg_frame(bytes, at);
        if (!frame) {
            ++at;
            continue;
        }
        if (!frames) frames.emplace(Mp3Frames{0.0, at, at});
        frames->seconds += static_cast<double>(frame->samples) / frame->rate;
        std::size_t length = frame->length;
        if (length == 0) {
            // A free-format frame ends where the next header of the stream
            // begins.
            length = 4;
            while (at + length + 3 <= bytes.size() &&
                   !(bytes[at + length] == bytes[at] && bytes[at + length + 1] == bytes[at + 1] &&
                     (bytes[at + length + 2] & 0xFD) == (bytes[at + 2] & 0xFD)))
                ++length;
        }
        at += std::max<std::size_t>(length, 4);
        if (at <= bytes.size()) frames->end = at;
    }
    return frames;
}

bool is_mp3(Bytes bytes) {
    return has(bytes, 0, "ID3") || mpeg_frame(bytes, 0).has_value();
}

// The metadata blocks of a FLAC file: one STREAMINFO block first, then
// any others, each within the file, up to the one marked last. The end of
// the metadata (where the audio frames begin), or the fault.
common::Result<std::size_t> flac_metadata_end(Bytes bytes) {
    constexpr std::uint32_t kStreamInfo = 0;
    std::size_t at = 4;
    for (bool first = true;; first = false) {
        if (at + 4 > bytes.size()) return common::unexpected(std::string(kFlacMetadataCut));
        const std::uint32_t type = bytes[at] & 0x7Fu;
        const bool last = (bytes[at] & 0x80) != 0;
        const std::size_t length =
            (std::size_t{bytes[at + 1]} << 16) | (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];
        if ((type == kStreamInfo) != first ||
            (type == kStreamInfo && length != kFlacStreamInfoBytes))
            return common::unexpected(std::string(kFlacStreamInfo));
        if (length > bytes.size() - at - 4)
            return common::unexpected(std::string(kFlacMetadataCut));
        at += 4 + length;
        if (last) return at;
    }
}

std::optional<std::string> wav_fault(Bytes bytes) {
    std::optional<std::string> fault;
    walk_wav(bytes, [&](const WavChunk& chunk) {
        const std::size_t left = bytes.size() - chunk.data;
        if (chunk.name == "data" || chunk.claimed <= left) return true;
        fault = fmt::format(fmt::runtime(kWavChunkTooLong), chunk.name, chunk.claimed, left);
        return false;
    });
    return fault;
}

}  // namespace

std::optional<std::string> clip_fault(Bytes bytes) {
    if (is_wav(bytes)) return wav_fault(bytes);
    if (is_mp3(bytes)) {
        const std::optional<Mp3Frames> frames = mp3_frames(bytes);
        if (!frames || frames->end == frames->first) return std::string(kMp3NoFrame);
    }
    if (has(bytes, 0, "fLaC")) {
        if (auto end = flac_metadata_end(bytes); !end) return std::move(end).error();
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> clip_repair(Bytes bytes) {
    if (is_wav(bytes)) {
        std::optional<std::vector<std::uint8_t>> repaired;
        walk_wav(bytes, [&](const WavChunk& chunk) {
            const std::size_t left = bytes.size() - chunk.data;
            if (chunk.name != "data" || chunk.claimed <= left) return true;
            repaired.emplace(bytes.begin(), bytes.end());
            for (std::size_t i = 0; i < 4; ++i)
                (*repaired)[chunk.data - 4 + i] = static_cast<std::uint8_t>(left >> (8 * i));
            return false;
        });
        return repaired;
    }
    if (is_mp3(bytes)) {
        const std::optional<Mp3Frames> frames = mp3_frames(bytes);
        if (!frames || (frames->first == 0 && frames->end == bytes.size())) return std::nullopt;
        return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(frames->first),
                                         bytes.begin() + static_cast<std::ptrdiff_t>(frames->end));
    }
    if (has(bytes, 0, "fLaC")) {
        const auto end = flac_metadata_end(bytes);
        constexpr std::size_t kStreamInfoEnd = 8 + kFlacStreamInfoBytes;
        if (!end || *end == kStreamInfoEnd) return std::nullopt;
        std::vector<std::uint8_t> repaired(bytes.begin(), bytes.begin() + kStreamInfoEnd);
        repaired[4] |= 0x80;  // STREAMINFO is now the last block
        repaired.insert(repaired.end(), bytes.begin() + static_cast<std::ptrdiff_t>(*end),
                        bytes.end());
        return repaired;
    }
    return std::nullopt;
}

std::optional<double> clip_seconds(Bytes bytes) {
    if (is_wav(bytes)) return wav_seconds(bytes);
    if (is_mp3(bytes)) {
        if (const std::optional<Mp3Frames> frames = mp3_frames(bytes)) return frames->seconds;
    }
    return std::nullopt;
}

}  // namespace vaduvozovi
