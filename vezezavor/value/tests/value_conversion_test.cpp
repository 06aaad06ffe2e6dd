#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vezezavor/value/value.hpp"

namespace vezezavor {
namespace {

TEST(ValueConversion, Placeholder) {
    EXPECT_EQ(Value("12").to_integer(), 12);
}

}  // namespace
}  // namespace vezezavor
