// Arbitrary bytes through the picture decoders: every input either decodes
// to exactly width x height x 4 bytes or is refused with a message.
#include "vozorode/image_decode.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    auto image = vozorode::decode_image(bytes);
    if (image && image->pixels.size() != std::size_t{image->width} * image->height * 4)
        std::abort();
    if (!image && image.error().empty()) std::abort();
    auto qoi = vozorode::decode_qoi(bytes);
    if (qoi && qoi->pixels.size() != std::size_t{qoi->width} * qoi->height * 4) std::abort();
    return 0;
}
