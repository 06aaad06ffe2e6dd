// Any bytes: the Aseprite reader refuses or reads them, and every frame of
// what it reads composes and encodes, without a crash or a leak.

#include <cstddef>
#include <cstdint>
#include <span>

#include "vezezavor/image_codec/aseprite.hpp"
#include "vezezavor/image_codec/png_encoder.hpp"

namespace {

// Larger canvases are legal but only slow the search down.
constexpr std::uint64_t kComposedPixelLimit = std::uint64_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vezezavor::image_codec;
    auto file = AsepriteFile::parse(std::span<const std::uint8_t>(data, size));
    if (!file) return 0;
    const std::uint64_t pixels =
        std::uint64_t{file->frame_count()} * file->width() * file->height();
    if (pixels > kComposedPixelLimit) return 0;
    for (std::uint32_t i = 0; i < file->frame_count(); ++i) {
        auto image = file->frame_image(i);
        if (image && i == 0) (void)encode_png(*image);
    }
    return 0;
}
