/*
 * Builds an Aseprite file in memory for tests from an AseDocument of plain fields. write_aseprite
 * writes the 128-byte header, then each frame's header and chunks. Size and count fields stay zero
 * until their content is known, and set32 then patches them. The detail helpers write
 * little-endian numbers and wrap each chunk with its size and type; solid_cel and
 * two_frame_document give ready-made input.
 */
#pragma once
// Writes small Aseprite files for tests: the header, then per frame its
// layers (first frame only), palette and cels, with the fields a test wants
// to get wrong settable.

#include <zlib.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vezezavor::image_codec::testing {

struct AseLayer {
    std::uint16_t flags = 1;  // visible
    std::uint16_t type = 0;   // 0 image, 1 group, 2 tile map
    std::uint16_t child_level = 0;
    std::uint8_t opacity = 255;
    std::uint16_t blend_mode = 0;  // 0 normal
};

struct AseCel {
    enum class Kind : std::uint16_t { Raw = 0, Linked = 1, Compressed = 2 };
    std::uint16_t layer = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint8_t opacity = 255;
    // Compressed cels have their pixels deflated by write_aseprite; Raw ones are written as given.
    Kind kind = Kind::Compressed;
    std::int16_t z_index = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::vector<std::uint8_t> pixels{};  // width * height * bytes per pixel
    // Written only for Linked cels, which then carry no size or pixels.
    std::uint16_t linked_frame = 0;
};

struct AseFrame {
    std::vector<AseCel> cels;
};

struct AseDocument {
    std::uint16_t magic = 0xA5E0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t depth = 32;
    std::uint32_t flags = 1;  // layer opacity is valid
    std::uint8_t transparent_index = 0;
    std::uint8_t pixel_width = 1;
    std::uint8_t pixel_height = 1;
    // Lets a test declare a frame count that differs from the frames actually written.
    std::optional<std::uint16_t> declared_frames{};  // else frames.size()
    std::vector<AseLayer> layers{};
    // One RGBA entry each; the header's colour count is this vector's size.
    std::vector<std::array<std::uint8_t, 4>> palette{};
    std::vector<AseFrame> frames{};
};

namespace detail {

// Low byte first: 0x1234 becomes 34 12.
inline void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
// Overwrites four bytes in place, so at + 4 must not pass the end of out.
inline void set32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}
inline void put_chunk(std::vector<std::uint8_t>& out, std::uint16_t type,
                      const std::vector<std::uint8_t>& data) {
    // The chunk size counts its own six-byte header: four bytes of size and two of type.
    put32(out, static_cast<std::uint32_t>(data.size() + 6));
    put16(out, type);
    out.insert(out.end(), data.begin(), data.end());
}
inline std::vector<std::uint8_t> deflate_bytes(const std::vector<std::uint8_t>& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(size);
    // compress's result is not checked; size is shrunk to the length it reports.
    compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(size);
    return packed;
}

}  // namespace detail

inline std::vector<std::uint8_t> write_aseprite(const AseDocument& doc) {
    using namespace detail;
    std::vector<std::uint8_t> out;
    put32(out, 0);  // file size, set at the end
    put16(out, doc.magic);
    put16(out, doc.declared_frames.value_or(static_cast<std::uint16_t>(doc.frames.size())));
    put16(out, doc.width);
    put16(out, doc.height);
    put16(out, doc.depth);
    put32(out, doc.flags);
    put16(out, 100);  // speed
    put32(out, 0);
    put32(out, 0);
    out.push_back(doc.transparent_index);
    out.insert(out.end(), 3, 0);
    put16(out, static_cast<std::uint32_t>(doc.palette.size()));
    out.push_back(doc.pixel_width);
    out.push_back(doc.pixel_height);
    // Pads the header with zeros to its fixed 128 bytes.
    out.resize(128, 0);

    for (std::size_t f = 0; f < doc.frames.size(); ++f) {
        const std::size_t start = out.size();
        std::uint32_t chunks = 0;
        // Frame size, filled in once its chunks are written.
        put32(out, 0);
        put16(out, 0xF1FA);
        // The 16-bit chunk count stays zero; the 32-bit count at start + 12 is patched below.
        put16(out, 0);
        put16(out, 100);  // duration
        put16(out, 0);
        put32(out, 0);
        if (f == 0) {
            // An empty palette writes no chunk, which also keeps size() - 1 from wrapping.
            if (!doc.palette.empty()) {
                std::vector<std::uint8_t> data;
                put32(data, static_cast<std::uint32_t>(doc.palette.size()));
                put32(data, 0);
                // First and last index, then eight zero bytes, then for each entry two zero flag
                // bytes and its four colour bytes.
                put32(data, static_cast<std::uint32_t>(doc.palette.size() - 1));
                data.insert(data.end(), 8, 0);
                for (const auto& c : doc.palette) {
                    put16(data, 0);
                    data.insert(data.end(), c.begin(), c.end());
                }
                put_chunk(out, 0x2019, data);
                ++chunks;
            }
            // Layers are written only in the first frame, after the palette, in the order given.
            for (const AseLayer& layer : doc.layers) {
                std::vector<std::uint8_t> data;
                put16(data, layer.flags);
                put16(data, layer.type);
                put16(data, layer.child_level);
                put16(data, 0);
                put16(data, 0);
                put16(data, layer.blend_mode);
                data.push_back(layer.opacity);
                data.insert(data.end(), 3, 0);
                const std::string name = "Layer";
                put16(data, static_cast<std::uint32_t>(name.size()));
                data.insert(data.end(), name.begin(), name.end());
                // Only type 2 carries four more bytes, written as zero.
                if (layer.type == 2) put32(data, 0);
                put_chunk(out, 0x2004, data);
                ++chunks;
            }
        }
        for (const AseCel& cel : doc.frames[f].cels) {
            std::vector<std::uint8_t> data;
            put16(data, cel.layer);
            // Negative offsets go out as their 16-bit two's complement.
            put16(data, static_cast<std::uint16_t>(cel.x));
            put16(data, static_cast<std::uint16_t>(cel.y));
            data.push_back(cel.opacity);
            put16(data, static_cast<std::uint16_t>(cel.kind));
            put16(data, static_cast<std::uint16_t>(cel.z_index));
            // Five zero bytes close the common cel header before the kind-specific part.
            data.insert(data.end(), 5, 0);
            if (cel.kind == AseCel::Kind::Linked) {
                put16(data, cel.linked_frame);
            } else {
                put16(data, cel.width);
                put16(data, cel.height);
                const std::vector<std::uint8_t> body =
                    cel.kind == AseCel::Kind::Raw ? cel.pixels : deflate_bytes(cel.pixels);
                data.insert(data.end(), body.begin(), body.end());
            }
            put_chunk(out, 0x2005, data);
            ++chunks;
        }
        // Patches the frame's byte size and its 32-bit chunk count.
        set32(out, start, static_cast<std::uint32_t>(out.size() - start));
        set32(out, start + 12, chunks);
    }
    // The file size covers the header and every frame.
    set32(out, 0, static_cast<std::uint32_t>(out.size()));
    return out;
}

// A cel of one colour.
inline AseCel solid_cel(std::uint16_t layer, std::uint16_t width, std::uint16_t height,
                        std::array<std::uint8_t, 4> rgba) {
    // Kind stays Compressed and x and y stay 0.
    AseCel cel{.layer = layer, .width = width, .height = height};
    // width * height is computed in int from the promoted 16-bit sides, and each pixel adds four
    // bytes.
    for (int i = 0; i < width * height; ++i)
        cel.pixels.insert(cel.pixels.end(), rgba.begin(), rgba.end());
    return cel;
}

// Two frames of 4 by 2 pixels on one layer: the first red, the second blue
// with one green pixel at (1, 0).
inline AseDocument two_frame_document() {
    AseDocument doc{.width = 4, .height = 2, .layers = {AseLayer{}}};
    doc.frames.push_back({{solid_cel(0, 4, 2, {255, 0, 0, 255})}});
    AseCel blue = solid_cel(0, 4, 2, {0, 0, 255, 255});
    // Pixel 1 starts at byte 4; its alpha, byte 7, stays 255.
    blue.pixels[4] = 0;
    blue.pixels[5] = 255;
    blue.pixels[6] = 0;
    doc.frames.push_back({{blue}});
    return doc;
}

}  // namespace vezezavor::image_codec::testing
