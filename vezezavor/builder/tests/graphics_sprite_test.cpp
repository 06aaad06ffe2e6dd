// SET SPRITE in its eight forms, the sprite modifiers, the one-sprite
// statements, EMITPARTICLE, BOUNDARY and the mutation statements.

#include "graphics_test_util.hpp"

namespace vezezavor::builder::testing {
namespace {

TEST(BuilderGraphicsSprite, GoldenDump) {
    check_golden("graphics_sprites");
}

// Argument orders the sprite executors rely on.
TEST(BuilderGraphicsSprite, ArgumentOrders) {
    check_stmt_cases({
        // META key, value; one expression is the value alone.
        {"SET SPRITE 1 META \"hp\", 7", "SetSpriteMeta 1 key \"hp\" value 7"},
        {"SET SPRITE 1 META 7", "SetSpriteMeta 1 key - value 7"},
        // EMITPARTICLE position, image, tag, pattern, life.
        {"EMITPARTICLE p, \"img\", \"tag\", \"pat\", 9",
         "EmitParticle P image \"img\" tag \"tag\" behavior \"pat\" life 9 [] layer - solid false"},
        // Six values are always x, y, image, tag, pattern, life, even when the
        // first is already a coordinate.
        {"EMITPARTICLE (x, 1), \"s\", \"t\", \"p\", 40, 2",
         "EmitParticle Coordinate([Coordinate([X, 1]), \"s\"]) image \"t\" tag \"p\" behavior 40 "
         "life 2 [] layer - solid false"},
        // A boundary without a layer keeps none: it applies on every layer.
        {"BOUNDARY ADD \"b\", r", "BoundaryAdd \"b\" R layer - solid false enclosure false"},
        // The sprite-sheet frame is kept as written, counted from 1.
        {"SET SPRITE 1, 0, 0, \"s\", 1", "SetSprite 1 at 0, 0 image \"s\" frame 1 {}"},
    });
}

}  // namespace
}  // namespace vezezavor::builder::testing
