// Golden dumps: each fixture program under fixtures/ is built and its dump
// compared with the .dump file beside it. Run with VZ_UPDATE_GOLDEN set to
// rewrite the dumps (then review the difference).

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "builder_test_util.hpp"

namespace vezezavor::builder {
namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void check_golden(const std::string& name) {
    SCOPED_TRACE(name);
    const std::string base = std::string(VZ_TEST_DIR) + "/tests/fixtures/" + name;
    const std::string source = read_file(base + ".bas");
    ASSERT_FALSE(source.empty()) << base << ".bas";
    const std::string dump = testing::dump_source(source);
    if (std::getenv("VZ_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(base + ".dump", std::ios::binary) << dump;
        return;
    }
    EXPECT_EQ(dump, read_file(base + ".dump"));
}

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
