#pragma once
// The FreeType pieces shared by the font registry and the emoji lookup.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <vector>

#include "vozorode/text_renderer.hpp"

namespace vozorode::text_renderer {

// One library for the process, or null when FreeType could not start.
FT_Library freetype_library();

// The colour emoji font: its bytes stay alive as long as the face.
struct TextRenderer::EmojiFace {
    std::vector<std::uint8_t> bytes{};
    FT_Face face = nullptr;
    ~EmojiFace() {
        if (face) FT_Done_Face(face);
    }
};

}  // namespace vozorode::text_renderer
