// Layers, tile maps, scrolling, the pointer, text placement, GPRINT, fonts
// and the sprite and map loops.

#include "graphics_test_util.hpp"

namespace vezezavor::builder::testing {
namespace {

TEST(BuilderGraphicsLayerText, GoldenDump) {
    check_golden("graphics_layers_text");
}

}  // namespace
}  // namespace vezezavor::builder::testing
