// Where the built-in font files live: made at build time by fontgen, fetched
// by scripts/fetch-fonts.sh, and installed. The values are written by CMake
// into font_dirs.cpp.
#pragma once

namespace vozorode::text_renderer::font_dirs {
extern const char* const generated;
extern const char* const fetched;
extern const char* const installed;
}  // namespace vozorode::text_renderer::font_dirs
