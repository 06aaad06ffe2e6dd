// Golden dumps: each fixture program under fixtures/ is built and its dump
// compared with the .dump file beside it. Run with VZ_UPDATE_GOLDEN set to
// rewrite the dumps (then review the difference).

#include <gtest/gtest.h>

#include "builder_test_util.hpp"

namespace vezezavor::builder {
namespace {

using testing::check_golden;

TEST(BuilderGolden, ControlFlow) {
    check_golden("control");
}
TEST(BuilderGolden, Declarations) {
    check_golden("declarations");
}
TEST(BuilderGolden, Procedures) {
    check_golden("procedures");
}
TEST(BuilderGolden, ConsoleAndFiles) {
    check_golden("console_file");
}
TEST(BuilderGolden, Audio) {
    check_golden("audio");
}
TEST(BuilderGolden, NetworkGamepadPurchase) {
    check_golden("network");
}

}  // namespace
}  // namespace vezezavor::builder
