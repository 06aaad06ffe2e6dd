/*
 * Builds each test's root execution context over the recording graphics host, then drives the
 * pattern engine by hand instead of from its own thread. SetUp must run first, because every
 * helper reaches the context and both engines through the pointers it fills; TearDown stops the
 * engine and allows up to ten seconds for it to stop. Source text is parsed and built into a
 * program kept in `programs` for the fixture's lifetime. `tick` counts and then runs ticks over
 * the fixture's one `waiting`, and `sent` returns only the commands recorded since its previous
 * call.
 */
#include "pattern_fixture.hpp"

#include "vezezavor/builder/builder.hpp"
#include "vezezavor/exec/exec.hpp"
#include "vezezavor/parser/parser.hpp"
#include "vezezavor/runtime/runtime.hpp"

namespace vezezavor::pattern::testing {

namespace cmd = vozorode_protocol::behavior_cmd;

void PatternFixture::SetUp() {
    interp::NativeServices services;
    services.graphics_client = host.client();
    auto made = runtime::with_native_services(std::move(services));
    ASSERT_TRUE(made.has_value());
    ctx = std::move(*made);
    engine = ctx->pattern_engine();
    behaviors = ctx->behavior_engine();
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(behaviors, nullptr);
}

void PatternFixture::TearDown() {
    if (engine) {
        engine->stop();
        EXPECT_TRUE(engine->wait_until_stopped(std::chrono::seconds(10)));
    }
}

void PatternFixture::run_source(std::string_view source) {
    auto tree = parser::parse(source);
    ASSERT_TRUE(tree) << source;
    auto built = builder::build_ast(tree->root());
    ASSERT_TRUE(built) << source;
    programs.push_back(std::move(*built));
    exec::run_with_context(programs.back(), *ctx);
}

void PatternFixture::define(std::string_view source) {
    auto tree = parser::parse(source);
    ASSERT_TRUE(tree) << source;
    auto built = builder::build_ast(tree->root());
    ASSERT_TRUE(built) << source;
    programs.push_back(std::move(*built));
    // Only PATTERN definitions reach the engine here; unlike run_source, none of the program's
    // other statements run.
    for (const ast::StmtNode& node : programs.back().statements) {
        if (const auto* def = node.stmt.get_if<ast::Stmt::PatternDef>())
            engine->define_pattern(def->definition);
    }
}

void PatternFixture::define_fade(const std::string& name, double ticks) {
    using VV = vozorode_protocol::VariantValue;
    behaviors->define_behavior(
        name, {cmd::Alpha{VV{VV::Fixed{1.0}}, VV{VV::Fixed{0.0}}, VV{VV::Fixed{ticks}}, false}},
        {});
}

void PatternFixture::define_blink(const std::string& name) {
    using VV = vozorode_protocol::VariantValue;
    behaviors->define_behavior(name, {cmd::Blink{VV{VV::Fixed{5.0}}}}, {});
}

void PatternFixture::add_sprite(SpriteId id) {
    behaviors->register_sprite(id, "img", std::nullopt, 0, 0);
}

void PatternFixture::tick(bool main_tick, int count) {
    for (int i = 0; i < count; ++i) {
        engine->count_tick(false, 0);
        // Every tick shares the fixture's `waiting`, so code that did not get the context's turn
        // stays there for a later tick to run.
        engine->tick_patterns(*ctx, main_tick, waiting);
    }
}

std::vector<vozorode_protocol::GfxCommand> PatternFixture::sent() {
    EXPECT_TRUE(host.sync());
    std::vector<vozorode_protocol::GfxCommand> out;
    const auto all = host.commands();
    // With `seen` at 3 and five recorded commands, indices 3 and 4 are returned and `seen` becomes
    // 5.
    for (std::size_t i = seen; i < all.size(); ++i) out.push_back(all[i]);
    seen = all.size();
    return out;
}

}  // namespace vezezavor::pattern::testing
