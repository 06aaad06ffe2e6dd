// Any bytes through LOADIMG's picture size reader: read directly and read
// through their base64 text, the two must agree; and any text read as
// base64 is safe too.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "vezezavor/image_codec/image_size.hpp"

namespace {

std::string base64(std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? bytes[i + k] : 0);
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vezezavor::image_codec;
    const std::span<const std::uint8_t> bytes(data, size);
    const auto direct = read_image_size(SpanSource(bytes));
    const std::string text = base64(bytes);
    if (read_image_size(Base64Source(text)) != direct) std::abort();
    (void)read_image_size(
        Base64Source(std::string_view(reinterpret_cast<const char*>(data), size)));
    return 0;
}
