/*
 * Parses an Aseprite file into layers, a 256-entry palette and per-frame cels, and composes any
 * frame into an RGBA canvas. AsepriteParser::run checks the 128-byte header (colour depth, pixel
 * ratio, canvas size, total pixel cap) and then reads the frames in order. Each frame is cut into
 * chunks, and read_chunk hands each one to the layer, cel or palette reader, all of which fill the
 * parser's file_. Reader gives bounds-checked little-endian reads with a sticky failure flag. The
 * caps on cel bytes and cel area are totals kept across the whole file, and linked cels are
 * resolved against frames already read. frame_image sorts one frame's cels and blends each visible
 * image layer onto a zeroed canvas.
 */
#include "vezezavor/image_codec/aseprite.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <optional>

#include <fmt/format.h>

#include "blend_modes.hpp"
#include "texts.hpp"

namespace vezezavor::image_codec {

namespace {

// Checked against the u16 at offset 4 of the file header and of each frame header.
constexpr std::uint16_t kFileMagic = 0xA5E0;
constexpr std::uint16_t kFrameMagic = 0xF1FA;
// Sizes of the fixed headers. The cel header is layer 2 + x 2 + y 2 + opacity 1 + kind 2 + z-index
// 2 + reserved 5 = 16 bytes.
constexpr std::size_t kHeaderBytes = 128;
constexpr std::size_t kFrameHeaderBytes = 16;
constexpr std::size_t kChunkHeaderBytes = 6;
constexpr std::size_t kCelHeaderBytes = 16;

// Chunk types that read_chunk handles; any other type is skipped whole.
constexpr std::uint16_t kOldPaletteChunk = 0x0004;
constexpr std::uint16_t kOldSmallPaletteChunk = 0x0011;
constexpr std::uint16_t kLayerChunk = 0x2004;
constexpr std::uint16_t kCelChunk = 0x2005;
constexpr std::uint16_t kPaletteChunk = 0x2019;

// Cel kinds read_cel decodes; any other kind is dropped without an error.
constexpr std::uint16_t kRawCel = 0;
constexpr std::uint16_t kLinkedCel = 1;
constexpr std::uint16_t kCompressedCel = 2;

// A header flag: without it every layer's stored opacity is ignored and 255 is used instead.
constexpr std::uint32_t kLayerOpacityValidFlag = 1;
constexpr std::uint16_t kLayerVisibleFlag = 1;
constexpr std::uint16_t kLayerBackgroundFlag = 8;
constexpr std::uint16_t kImageLayerType = 0;
constexpr std::uint16_t kPaletteEntryHasName = 1;

// Little-endian reads over a bounded piece of the file. A read past the end
// sets the failed flag and yields 0, so callers check once per record.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t remaining() const { return bytes_.size() - at_; }
    bool failed() const { return failed_; }

    std::uint8_t u8() {
        if (!need(1)) return 0;
        return bytes_[at_++];
    }
    std::uint16_t u16() {
        if (!need(2)) return 0;
        // Low byte first: the bytes E0 A5 give 0xA5E0, which is kFileMagic.
        const std::uint16_t v = static_cast<std::uint16_t>(bytes_[at_] | (bytes_[at_ + 1] << 8));
        at_ += 2;
        return v;
    }
    // Reinterprets the 16 bits, so 0xFFFF gives -1. Cel positions and z-indexes use it because
    // they can be negative.
    std::int16_t s16() { return static_cast<std::int16_t>(u16()); }
    // If the low half fails, the high half fails too and returns 0, so a failed u32 is 0 with the
    // flag set.
    std::uint32_t u32() {
        const std::uint32_t low = u16();
        const std::uint32_t high = u16();
        return low | (high << 16);
    }
    // A skip past the end moves nothing and marks the reader failed.
    void skip(std::size_t count) {
        if (need(count)) at_ += count;
    }
    // On failure this returns an empty span. Callers that build a sub-Reader from it check the
    // size first, so that sub-reader is not silently empty.
    std::span<const std::uint8_t> take(std::size_t count) {
        if (!need(count)) return {};
        const auto piece = bytes_.subspan(at_, count);
        at_ += count;
        return piece;
    }
    // Never fails on its own, but returns an empty span once the reader has already failed.
    std::span<const std::uint8_t> rest() { return take(remaining()); }

  private:
    // Failure is sticky: every later read returns 0. So a record's fields can be read in a row and
    // checked once at the end.
    bool need(std::size_t count) {
        if (failed_ || count > remaining()) {
            failed_ = true;
            return false;
        }
        return true;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

// The first piece of a cel's pixels that is allocated before the stream
// has produced any; the buffer doubles from there.
constexpr std::size_t kFirstInflatePiece = std::size_t{64} << 10;

// Inflates exactly `size` bytes; extra output in the stream is ignored and
// never produced, so a small file cannot expand past what its cel declares.
// The declared size is only a claim until the stream bears it out: the
// buffer grows as the pixels arrive, so a few bytes claiming the largest
// cel cost no more than what they inflate to.
common::Result<std::vector<std::uint8_t>> inflate_exact(std::span<const std::uint8_t> packed,
                                                        std::size_t size) {
    // zlib counts bytes in uInt, so larger sizes are refused before the casts below.
    if (packed.size() > UINT_MAX || size > UINT_MAX)
        return common::unexpected(std::string(texts::kCelTooLarge));
    std::vector<std::uint8_t> out;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return common::unexpected(std::string(texts::kZlibFailed));
    stream.next_in = const_cast<Bytef*>(packed.data());
    stream.avail_in = static_cast<uInt>(packed.size());
    std::size_t produced = 0;
    int status = Z_OK;
    // Each pass grows the buffer only when it is full: to double its size, at least 64 KiB, and
    // never past `size`. For size 200000 the steps are 65536, 131072, 200000.
    while (produced < size && status == Z_OK) {
        if (produced == out.size())
            out.resize(std::min(size, std::max(out.size() * 2, kFirstInflatePiece)));
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(out.size() - produced);
        status = inflate(&stream, Z_NO_FLUSH);
        // The output end is recomputed from what zlib left unused.
        produced = out.size() - stream.avail_out;
    }
    const bool full = produced == size;
    if (full && status == Z_OK) {
        // The stream's checksum follows the last pixel: reading on into a
        // byte of scratch checks it without producing anything more.
        std::uint8_t scratch = 0;
        stream.next_out = &scratch;
        stream.avail_out = 1;
        status = inflate(&stream, Z_FINISH);
    }
    // The stream is released on every path after a successful init, before any result is returned.
    inflateEnd(&stream);
    // Once the declared bytes are all there, any status except a data error is accepted: a stream
    // that ends exactly, or one that holds more, both pass.
    if (full && status != Z_DATA_ERROR) return out;
    // Too few bytes: the stream ended early or its input ran out. Any other status is reported as
    // corrupt data.
    if (status == Z_STREAM_END || status == Z_BUF_ERROR)
        return common::unexpected(std::string(texts::kCelDataShort));
    return common::unexpected(std::string(texts::kCelDataCorrupt));
}

}  // namespace

class AsepriteParser {
  public:
    explicit AsepriteParser(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    common::Result<AsepriteFile> run() {
        // Guarantees the whole header exists, so the header reads below cannot fail and are not
        // checked.
        if (bytes_.size() < kHeaderBytes)
            return common::unexpected(std::string(texts::kFileTooShort));
        Reader header(bytes_.first(kHeaderBytes));
        header.skip(4);  // file size: the frames are read from the bytes at hand
        const std::uint16_t magic = header.u16();
        if (magic != kFileMagic)
            return common::unexpected(fmt::format(fmt::runtime(texts::kBadMagic), magic));
        // The frame count is a u16 widened so the pixel product below stays in 64 bits.
        const std::uint32_t frames = header.u16();
        file_.width_ = header.u16();
        file_.height_ = header.u16();
        const std::uint16_t depth = header.u16();
        const std::uint32_t flags = header.u32();
        header.skip(2 + 4 + 4);  // speed, two reserved words
        file_.transparent_index_ = header.u8();
        header.skip(3 + 2);  // reserved, number of colours
        const std::uint8_t pixel_width = header.u8();
        const std::uint8_t pixel_height = header.u8();

        // Maps colour depth to bytes per pixel: 32 is RGBA, 16 is two bytes that frame_image reads
        // as grey and alpha, 8 is a palette index.
        switch (depth) {
            case 32:
                file_.bytes_per_pixel_ = 4;
                break;
            case 16:
                file_.bytes_per_pixel_ = 2;
                break;
            case 8:
                file_.bytes_per_pixel_ = 1;
                break;
            default:
                return common::unexpected(fmt::format(fmt::runtime(texts::kBadDepth), depth));
        }
        // A zero on either side means no ratio is given; otherwise only square pixels pass, so 1:2
        // is refused.
        if (pixel_width != 0 && pixel_height != 0 && pixel_width != pixel_height) {
            return common::unexpected(
                fmt::format(fmt::runtime(texts::kBadPixelRatio), pixel_width, pixel_height));
        }
        // A zero-sized canvas is allowed only when there are no frames to draw.
        if (frames > 0 && (file_.width_ == 0 || file_.height_ == 0)) {
            return common::unexpected(
                fmt::format(fmt::runtime(texts::kEmptyCanvas), file_.width_, file_.height_));
        }
        // At most 65535 cubed, which fits in 64 bits. For example 100 frames of 64x64 give 409600
        // pixels, well under the cap.
        const std::uint64_t strip_pixels = std::uint64_t{frames} * file_.width_ * file_.height_;
        if (strip_pixels > kMaxAsepritePixels) {
            return common::unexpected(fmt::format(fmt::runtime(texts::kCanvasTooLarge),
                                                  file_.width_, file_.height_, frames,
                                                  kMaxAsepritePixels));
        }
        layer_opacity_valid_ = (flags & kLayerOpacityValidFlag) != 0;

        // Frames follow one another from the end of the header; bytes after the last counted frame
        // are never read.
        Reader body(bytes_.subspan(kHeaderBytes));
        for (std::uint32_t i = 0; i < frames; ++i) {
            // The first frame that fails ends the parse with its message.
            if (auto read = read_frame(body, i); !read) return common::unexpected(read.error());
        }
        // file_ is moved out, so each parser yields one result.
        return std::move(file_);
    }

  private:
    using Status = common::Result<void>;

    // Prefixes the message with the frame number through texts::kInFrame.
    static Status fail(std::uint32_t frame, std::string_view what) {
        return common::unexpected(fmt::format(fmt::runtime(texts::kInFrame), frame, what));
    }

    Status read_frame(Reader& body, std::uint32_t index) {
        // Checked before take so that head always gets all 16 bytes.
        if (body.remaining() < kFrameHeaderBytes) return fail(index, texts::kTruncated);
        Reader head(body.take(kFrameHeaderBytes));
        // The frame size counts its own 16-byte header.
        const std::uint32_t frame_bytes = head.u32();
        const std::uint16_t magic = head.u16();
        const std::uint16_t old_chunks = head.u16();
        head.skip(2 + 2);  // duration, reserved
        const std::uint32_t new_chunks = head.u32();
        if (magic != kFrameMagic) return fail(index, texts::kBadFrameMagic);
        // Testing the lower bound first keeps the subtraction from wrapping: a frame size of 10 is
        // refused as truncated.
        if (frame_bytes < kFrameHeaderBytes || frame_bytes - kFrameHeaderBytes > body.remaining())
            return fail(index, texts::kTruncated);
        // Chunks are confined to this frame's bytes, and the body has already moved past all of
        // them. Any bytes left after the last counted chunk are dropped.
        Reader chunks(body.take(frame_bytes - kFrameHeaderBytes));
        // The 32-bit count wins; when it is 0 the old 16-bit count is used.
        const std::uint32_t count = new_chunks != 0 ? new_chunks : old_chunks;

        // Added before the chunks are read because read_cel indexes file_.frames_[frame]. Frames
        // are read in order, so that entry is this one.
        file_.frames_.emplace_back();
        for (std::uint32_t c = 0; c < count; ++c) {
            if (chunks.remaining() < kChunkHeaderBytes) return fail(index, texts::kTruncated);
            const std::uint32_t size = chunks.u32();
            const std::uint16_t type = chunks.u16();
            // A chunk's size includes its 6-byte header, and values below 6 would wrap.
            if (size < kChunkHeaderBytes || size - kChunkHeaderBytes > chunks.remaining())
                return fail(index, texts::kTruncated);
            // Each chunk gets its own reader, so overrunning one chunk cannot shift the next. The
            // unread tail of a chunk is skipped.
            Reader chunk(chunks.take(size - kChunkHeaderBytes));
            Status read = read_chunk(type, chunk, index);
            if (!read) return read;
        }
        return {};
    }

    Status read_chunk(std::uint16_t type, Reader& chunk, std::uint32_t frame) {
        switch (type) {
            case kLayerChunk:
                return read_layer(chunk, frame);
            case kCelChunk:
                return read_cel(chunk, frame);
            case kPaletteChunk:
                return read_palette(chunk, frame);
            case kOldPaletteChunk:
                return read_old_palette(chunk, frame, 1);
            case kOldSmallPaletteChunk:
                return read_old_palette(chunk, frame, 4);
            default:
                return {};  // tags, slices, user data and the like draw nothing
        }
    }

    Status read_layer(Reader& chunk, std::uint32_t frame) {
        const std::uint16_t flags = chunk.u16();
        const std::uint16_t type = chunk.u16();
        const std::uint16_t level = chunk.u16();
        chunk.skip(2 + 2);  // default width and height
        const std::uint16_t blend_mode = chunk.u16();
        const std::uint8_t opacity = chunk.u8();
        // One check covers all the fields above, thanks to the sticky failure flag.
        if (chunk.failed()) return fail(frame, texts::kBadLayer);

        // A layer is shown only when every group around it is shown; its
        // group is the nearest layer before it one level up.
        const bool parent_visible =
            level == 0 || level > group_visible_.size() || group_visible_[level - 1];
        AsepriteFile::Layer layer{
            .visible = parent_visible && (flags & kLayerVisibleFlag) != 0,
            .draws = type == kImageLayerType,
            .background = (flags & kLayerBackgroundFlag) != 0,
            .opacity = layer_opacity_valid_ ? opacity : std::uint8_t{255},
            .blend_mode = blend_mode,
        };
        // Truncating to level + 1 forgets deeper levels. For example, a hidden group at level 0
        // makes a following level-1 layer invisible, and the next level-0 layer resets that entry.
        group_visible_.resize(std::size_t{level} + 1);
        group_visible_[level] = layer.visible;
        file_.layers_.push_back(layer);
        return {};
    }

    Status read_cel(Reader& chunk, std::uint32_t frame) {
        // With all 16 header bytes present the fixed reads cannot fail. Only the width and height
        // of image cels are checked afterwards.
        if (chunk.remaining() < kCelHeaderBytes) return fail(frame, texts::kBadCel);
        AsepriteFile::Cel cel;
        cel.layer = chunk.u16();
        cel.x = chunk.s16();
        cel.y = chunk.s16();
        cel.opacity = chunk.u8();
        const std::uint16_t kind = chunk.u16();
        cel.z_index = chunk.s16();
        chunk.skip(5);

        switch (kind) {
            case kRawCel:
            case kCompressedCel: {
                cel.width = chunk.u16();
                cel.height = chunk.u16();
                if (chunk.failed()) return fail(frame, texts::kBadCel);
                // At most 65535 * 65535 * 4, which fits in 64 bits.
                const std::uint64_t size =
                    std::uint64_t{cel.width} * cel.height * file_.bytes_per_pixel_;
                // Written as a subtraction so the running total cannot overflow; cel_bytes_ never
                // exceeds the cap. The size is counted before the data is checked.
                if (size > kMaxAsepriteCelBytes - cel_bytes_)
                    return fail(frame, texts::kCelsTooLarge);
                cel_bytes_ += size;
                if (kind == kRawCel) {
                    // A raw cel needs every pixel byte in its chunk; bytes beyond them are
                    // ignored.
                    if (chunk.remaining() < size) return fail(frame, texts::kCelDataShort);
                    const auto raw = chunk.take(size);
                    cel.pixels =
                        std::make_shared<const std::vector<std::uint8_t>>(raw.begin(), raw.end());
                } else {
                    // Everything left in the chunk is taken as the zlib stream.
                    auto inflated = inflate_exact(chunk.rest(), size);
                    if (!inflated) return fail(frame, inflated.error());
                    cel.pixels =
                        std::make_shared<const std::vector<std::uint8_t>>(std::move(*inflated));
                }
                break;
            }
            case kLinkedCel: {
                // The frame number of the cel to reuse, on the same layer.
                const std::uint16_t linked = chunk.u16();
                if (chunk.failed()) return fail(frame, texts::kBadCel);
                const AsepriteFile::Cel* source = find_cel(linked, cel.layer, frame);
                if (source == nullptr) return {};  // a link to nothing draws nothing
                // A linked cel is the same cel shown again: place, opacity
                // and image all come from its source.
                cel.x = source->x;
                cel.y = source->y;
                cel.opacity = source->opacity;
                cel.width = source->width;
                cel.height = source->height;
                cel.pixels = source->pixels;
                break;
            }
            default:
                return {};  // tile-map cels and kinds this reader does not know
        }
        // One cel per layer and frame, as the editor writes them; the area
        // cap bounds the work of composing even when cels are linked.
        const std::uint64_t area = std::uint64_t{cel.width} * cel.height;
        // Linked cels count their full area even though they share pixels, because each one is
        // composed again.
        if (area > kMaxAsepriteCelArea - cel_area_) return fail(frame, texts::kCelsTooLarge);
        cel_area_ += area;
        // The entry exists because read_frame added it before reading the chunks.
        auto& cels = file_.frames_[frame];
        const bool taken = std::any_of(cels.begin(), cels.end(), [&](const AsepriteFile::Cel& c) {
            return c.layer == cel.layer;
        });
        // The first cel for a layer is kept and later ones are dropped, but their bytes and area
        // have already been counted.
        if (!taken) cels.push_back(std::move(cel));
        return {};
    }

    // Only earlier frames can be linked to: a link forward or to itself is
    // ignored like a link to a frame without a cel on that layer.
    const AsepriteFile::Cel* find_cel(std::uint32_t frame, std::uint16_t layer,
                                      std::uint32_t current) const {
        // This also keeps the index inside frames_, which holds frames up to current.
        if (frame >= current) return nullptr;
        for (const AsepriteFile::Cel& cel : file_.frames_[frame]) {
            if (cel.layer == layer && cel.pixels) return &cel;
        }
        return nullptr;
    }

    Status read_palette(Reader& chunk, std::uint32_t frame) {
        chunk.skip(4);  // new palette size
        // first and last are inclusive palette indices.
        const std::uint32_t first = chunk.u32();
        const std::uint32_t last = chunk.u32();
        chunk.skip(8);
        if (chunk.failed() || last < first) return fail(frame, texts::kBadPalette);
        // A 64-bit index lets last = 4294967295 end the loop. Each entry takes at least 6 bytes,
        // so a huge range fails when the chunk runs out. Entries past 255 are read but not stored.
        for (std::uint64_t index = first; index <= last; ++index) {
            const std::uint16_t flags = chunk.u16();
            // A braced list is evaluated left to right, so r, g, b and a come in file order.
            AsepriteFile::Color color{chunk.u8(), chunk.u8(), chunk.u8(), chunk.u8()};
            // A named entry is followed by a u16 length and that many bytes, which are skipped.
            if (flags & kPaletteEntryHasName) chunk.skip(chunk.u16());
            if (chunk.failed()) return fail(frame, texts::kBadPalette);
            if (index < file_.palette_.size()) file_.palette_[index] = color;
        }
        return {};
    }

    // The palette chunks of older files: packets of colours, each after a
    // number of entries skipped. The small form holds components 0 to 63.
    Status read_old_palette(Reader& chunk, std::uint32_t frame, std::uint32_t scale) {
        const std::uint16_t packets = chunk.u16();
        std::uint32_t index = 0;
        for (std::uint32_t p = 0; p < packets; ++p) {
            // The skip count moves the index forward before each packet's colours.
            index += chunk.u8();
            std::uint32_t count = chunk.u8();
            // A count byte of 0 means a full 256 colours.
            if (count == 0) count = 256;
            for (std::uint32_t i = 0; i < count; ++i, ++index) {
                const auto component = [&] {
                    return static_cast<std::uint8_t>(
                        std::min<std::uint32_t>(chunk.u8() * scale, 255));
                };
                AsepriteFile::Color color;
                color.r = component();
                color.g = component();
                color.b = component();
                if (chunk.failed()) return fail(frame, texts::kBadPalette);
                // Indexes past the 256-entry palette are read and dropped.
                if (index < file_.palette_.size()) file_.palette_[index] = color;
            }
        }
        return {};
    }

    std::span<const std::uint8_t> bytes_;
    // Built up as chunks are read and moved out by run.
    AsepriteFile file_;
    bool layer_opacity_valid_ = false;
    // The visibility of the last layer seen at each nesting level, used by read_layer.
    std::vector<bool> group_visible_;
    // Running totals for the file-wide caps kMaxAsepriteCelBytes and kMaxAsepriteCelArea.
    std::uint64_t cel_bytes_ = 0;
    std::uint64_t cel_area_ = 0;
};

common::Result<AsepriteFile> AsepriteFile::parse(std::span<const std::uint8_t> bytes) {
    return AsepriteParser(bytes).run();
}

common::Result<RgbaImage> AsepriteFile::frame_image(std::uint32_t index) const {
    if (index >= frames_.size()) {
        return common::unexpected(
            fmt::format(fmt::runtime(texts::kNoSuchFrame), index, frames_.size()));
    }
    // The canvas starts zeroed, as transparent black, and cels are blended onto it in order.
    RgbaImage image{.width = width_,
                    .height = height_,
                    .pixels = std::vector<std::uint8_t>(std::size_t{width_} * height_ * 4)};

    // Cels are drawn by layer, moved up or down by their z-index; at equal
    // places the lower z-index goes first.
    std::vector<const Cel*> order;
    order.reserve(frames_[index].size());
    for (const Cel& cel : frames_[index]) order.push_back(&cel);
    // Sort key is layer + z-index. A cel on layer 1 with z-index 2 and one on layer 3 with z-index
    // 0 both land at 3. The tie goes to the lower z-index, so the layer-3 cel is drawn first and
    // the layer-1 cel on top. The stable sort keeps file order on full ties.
    std::stable_sort(order.begin(), order.end(), [](const Cel* a, const Cel* b) {
        const std::int64_t pa = std::int64_t{a->layer} + a->z_index;
        const std::int64_t pb = std::int64_t{b->layer} + b->z_index;
        return pa != pb ? pa < pb : a->z_index < b->z_index;
    });

    for (const Cel* cel : order) {
        // A cel whose layer index names no layer is skipped.
        if (cel->layer >= layers_.size()) continue;
        const Layer& layer = layers_[cel->layer];
        if (!layer.visible || !layer.draws) continue;
        // Cel and layer opacity multiply: 128 and 128 give 128 * 128 / 255 = 64.
        const std::uint32_t opacity = std::uint32_t{cel->opacity} * layer.opacity / 255;
        const BlendMode mode = blend_mode_from(layer.blend_mode);
        // Clips the cel to the canvas. A cel at x = -3, 10 wide, on a 5-wide canvas covers x 0 to
        // 5 and starts reading at its own column 3.
        const std::int64_t x0 = std::max<std::int64_t>(0, cel->x);
        const std::int64_t y0 = std::max<std::int64_t>(0, cel->y);
        const std::int64_t x1 = std::min<std::int64_t>(width_, std::int64_t{cel->x} + cel->width);
        const std::int64_t y1 = std::min<std::int64_t>(height_, std::int64_t{cel->y} + cel->height);
        for (std::int64_t y = y0; y < y1; ++y) {
            for (std::int64_t x = x0; x < x1; ++x) {
                // The offset is computed in the cel's own coordinates, row by row at the cel's
                // width.
                const std::size_t source = (static_cast<std::size_t>(y - cel->y) * cel->width +
                                            static_cast<std::size_t>(x - cel->x)) *
                                           bytes_per_pixel_;
                const std::uint8_t* p = cel->pixels->data() + source;
                Color color;
                switch (bytes_per_pixel_) {
                    case 4:
                        color = {p[0], p[1], p[2], p[3]};
                        break;
                    case 2:
                        color = {p[0], p[0], p[0], p[1]};
                        break;
                    default:
                        // The transparent index is skipped except on a background layer. p[0] is a
                        // byte, so the lookup always stays inside the 256-entry palette.
                        if (p[0] == transparent_index_ && !layer.background) continue;
                        color = palette_[p[0]];
                        break;
                }
                std::uint8_t* dst =
                    image.pixels.data() + (static_cast<std::size_t>(y) * width_ + x) * 4;
                const std::uint8_t rgb[3] = {color.r, color.g, color.b};
                // The pixel's alpha is scaled by the combined opacity: alpha 200 at opacity 128
                // gives 100.
                blend_pixel(dst, rgb, std::uint32_t{color.a} * opacity / 255, mode);
            }
        }
    }
    return image;
}

}  // namespace vezezavor::image_codec
