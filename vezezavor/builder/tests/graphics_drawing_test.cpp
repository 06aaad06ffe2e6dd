// SCREEN, SCREEN TEXT, CLS, the drawing statements, COLOR, PALETTE and
// POLYGON.

#include "graphics_test_util.hpp"

namespace vezezavor::builder::testing {
namespace {

TEST(BuilderGraphicsDrawing, GoldenDump) {
    check_golden("graphics_drawing");
}

// NATIVE is told by the word right after SCREEN, never by letters inside a
// title; the scale factors only come as a pair, so a third value is a title.
TEST(BuilderGraphicsDrawing, ScreenShapes) {
    check_stmt_cases({
        {"SCREEN 13", "Screen mode 13 size -, - scale -, - title - native false"},
        {"SCREEN 320, 200, t$", "Screen mode - size 320, 200 scale -, - title T$ native false"},
        {"SCREEN 320, 200, 2, 3", "Screen mode - size 320, 200 scale 2, 3 title - native false"},
        {"SCREEN NATIVE", "Screen mode - size -, - scale -, - title - native true"},
        {"SCREEN nAtIvE, \"x\"", "Screen mode - size -, - scale -, - title \"x\" native true"},
        {"SCREEN 1, 2, 3, 4, \"native\"",
         "Screen mode - size 1, 2 scale 3, 4 title \"native\" native false"},
    });
}

TEST(BuilderGraphicsDrawing, ClsOptions) {
    check_stmt_cases({
        {"CLS", "Cls color - toimage - effect - speed -"},
        {"CLS EFFECT(fade)", "Cls color - toimage - effect Fade speed -"},
        {"CLS EFFECT(\"fade\")", "Cls color - toimage - effect Shader \"fade\" speed -"},
        {"CLS EFFECT(WIPEY) SPEED 4 SIZE 8", "Cls color - toimage - effect WipeY speed 4"},
        {"CLS SPEEDY", "Cls color - toimage - effect - speed Y"},
        {"CLS SPEED", "Cls color SPEED toimage - effect - speed -"},
    });
}

// The last modifier of a kind wins, inside UV(...) too; a name inside UV(...)
// is a mutation variable.
TEST(BuilderGraphicsDrawing, PolygonModifiers) {
    check_stmt_cases({
        {"POLYGON pts, 1 UV(uvs, SCALE(1, 1), SCALE(2, 2))",
         "Polygon PTS color 1 fill - texture - {uv UVS {scale (2, 2)}}"},
        {"POLYGON pts, 1, OFFSET(1, 1), OFFSET(2, 2) ROTATE(9)",
         "Polygon PTS color 1 fill - texture - {rotate 9 offset (2, 2)}"},
        {"polygon (a uv b, c), 2, f, t$", "Polygon [A uv B, C] color 2 fill F texture T$ {}"},
    });
}

}  // namespace
}  // namespace vezezavor::builder::testing
