// Arbitrary bytes as a font file: each input is either refused with a message
// or loads as a font that then measures and draws text without fault.
#include "vozorode/text_renderer.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vozorode::text_renderer::TextRenderer renderer;
    auto loaded = renderer.load_font_bytes("Fuzz", std::vector<std::uint8_t>(data, data + size));
    if (!loaded) {
        if (loaded.error().empty()) std::abort();
        return 0;
    }
    (void)renderer.get_text_advance("Hi 42", "Fuzz", 12.0f, 0.6f);
    auto block = renderer.rasterize_text_to_pixels("Ag\xC3\xA9!", "Fuzz", 12.0f,
                                                   {255, 255, 255, 255}, std::nullopt);
    if (block && block->pixels.size() != std::size_t{block->width} * block->height * 4)
        std::abort();
    return 0;
}
