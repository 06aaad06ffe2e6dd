// The split of SHADER attachment parameters into number and image maps.

#include <gtest/gtest.h>

#include "vezezavor/shader/shader.hpp"

namespace vezezavor::shader {
namespace {

// SPEED shows a later number replacing an earlier one and an int64 turning into a float. MASK
// shows a string under a name that already holds a number moving that name out of numbers and into
// images.
TEST(ShaderParams, SplitsByValueKindAndLaterNamesWin) {
    ShaderParamMaps maps;
    maps.add("SPEED", Value(std::int64_t{2}));
    maps.add("NOISE", Value(std::string("Clouds")));
    maps.add("AMOUNT", Value(0.1));
    maps.add("SPEED", Value(2.5));
    maps.add("MASK", Value(1.0));
    maps.add("MASK", Value(std::string("mask.png")));
    EXPECT_EQ(maps.numbers, (vozorode_protocol::ShaderParams{{"SPEED", 2.5f}, {"AMOUNT", 0.1f}}));
    EXPECT_EQ(maps.images,
              (vozorode_protocol::ShaderImageParams{{"NOISE", "Clouds"}, {"MASK", "mask.png"}}));
}

}  // namespace
}  // namespace vezezavor::shader
