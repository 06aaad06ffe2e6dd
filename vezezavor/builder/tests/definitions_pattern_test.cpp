// PATTERN definitions and their steps.

#include <gtest/gtest.h>

#include "definitions_test_util.hpp"

namespace vezezavor::builder {
namespace {

using testing::step_of;

// The fixture named here is built and its dump is compared with the stored .dump file beside it.
TEST(BuilderDefinitionsPattern, Golden) {
    testing::check_golden("definitions_pattern");
}

// One source line, and the exact dump text expected from building it.
struct Case {
    std::string_view source;
    std::string_view dump;
};

// Each step is parsed alone from the pattern_step rule. A bare string or name with no command word
// becomes a Behavior step, which defaults to UntilComplete when neither DURATION nor WHEN follows.
// "STEPWALK DURATION 5" reads as STEP plus the name WALK.
TEST(BuilderDefinitionsPattern, Steps) {
    const Case cases[] = {
        {"SHOW", "Command Show when -"},
        {"STEP SHOW", "Command Show when -"},
        {"hide", "Command Hide when -"},
        {"DISABLE", "Command Disable when -"},
        {"SOLID WHEN a", "Command Solid when A"},
        {"GHOST WHEN hp < 10", "Command Ghost when Binary(8, HP, 10)"},
        {"FADE", "Command Fade(-) when -"},
        {"FADE SPEED 2", "Command Fade(2) when -"},
        {"RETAG \"boss\"", "Command Retag(\"boss\") when -"},
        {"GOTOPATTERN next$ WHEN t > 3", "Command GotoPattern(NEXT$) when Binary(10, T, 3)"},
        {"BEVENT \"hit\"", "Command Event(\"hit\") when -"},
        {"\"walk\"", "Behavior \"walk\" UntilComplete"},
        {"walk", "Behavior WALK UntilComplete"},
        {"STEP \"walk\" DURATION 30", "Behavior \"walk\" Duration(30)"},
        {"STEPWALK DURATION 5", "Behavior WALK Duration(5)"},
        {"\"wait\" WHEN ready", "Behavior \"wait\" When(READY)"},
    };
    // The source is streamed after a failure so that the failing case is named in the report.
    for (const Case& c : cases) EXPECT_EQ(step_of(c.source), c.dump) << c.source;
}

TEST(BuilderDefinitionsPattern, Header) {
    // The smallest pattern is one with LOOP but no includes and no steps, so each list must come
    // out empty.
    ast::Program program = testing::build_source("PATTERN P LOOP\nEND PATTERN\n");
    ASSERT_EQ(program.statements.size(), 1u);
    // The pattern's name is kept as an expression, so it is checked through dump_expr rather than
    // as a plain string.
    const ast::PatternDef& def = program.statements[0].stmt.get<ast::Stmt::PatternDef>().definition;
    EXPECT_EQ(testing::dump_expr(def.name), "P");
    EXPECT_TRUE(def.looping);
    EXPECT_TRUE(def.includes.empty());
    EXPECT_TRUE(def.steps.empty());
}

}  // namespace
}  // namespace vezezavor::builder
