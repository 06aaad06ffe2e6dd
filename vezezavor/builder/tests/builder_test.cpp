// The driver, positions and the expression builder.

#include <gtest/gtest.h>

#include "builder_test_util.hpp"

namespace vezezavor::builder {
namespace {

using testing::build_source;
using testing::dump_expr;
using testing::expr_of;

struct ExprCase {
    const char* source;
    const char* expected;
};

class BuilderExpression : public ::testing::TestWithParam<ExprCase> {};

TEST_P(BuilderExpression, BuildsTheTree) {
    EXPECT_EQ(expr_of(GetParam().source), GetParam().expected) << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuilderExpression,
    ::testing::Values(
        ExprCase{"a OR b AND c", "Binary(13, A, Binary(12, B, C))"},
        ExprCase{"foo(1)(2)", "Index(Call(FOO, [1]), [2])"}));

}  // namespace
}  // namespace vezezavor::builder
