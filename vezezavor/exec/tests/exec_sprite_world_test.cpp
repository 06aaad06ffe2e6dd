// FOR SPRITES, the BOUNDARY statements and the mutation statements, as
// whole programs against the behaviour engine of the run.

#include "exec_fixture.hpp"
#include "vezezavor/behavior/engine.hpp"
#include "vezezavor/builder/builder.hpp"
#include "vezezavor/parser/parser.hpp"

namespace vezezavor::exec::testing {
namespace {

class ExecSpriteWorld : public ExecFixture {
  protected:
    // Stops SetUp at the first failed assertion, so a test body never runs against a context that
    // failed to build.
    void SetUp() override {
        interp::NativeServices services;
        services.system_client = system;
        services.graphics_client = host.client();
        auto made = runtime::with_native_services(std::move(services));
        ASSERT_TRUE(made);
        ctx = std::move(*made);
    }
    // Parses, builds and runs one program, then expects it to leave no error. The built tree goes
    // into the fixture's `program` member, so it stays alive after the run. A failed parse or
    // build returns from this helper only, and the test goes on.
    void run_source(std::string_view source) {
        auto tree = parser::parse(source);
        ASSERT_TRUE(tree) << source;
        auto built = builder::build_ast(tree->root());
        ASSERT_TRUE(built) << source;
        program = std::move(*built);
        run_with_context(program, *ctx);
        EXPECT_EQ(error_message(), "") << source;
    }
    BehaviorEngine& engine() { return *ctx->behavior_engine(); }
    // Asks the behaviour engine which sprites overlap which boundaries, as pairs of sprite id and
    // boundary name.
    std::vector<std::pair<std::uint16_t, std::string>> touching() {
        return engine().detect_boundary_collisions();
    }
    std::vector<Coord2D> points(const std::string& name) {
        return global(name).as_mutation().coords;
    }
};

TEST_F(ExecSpriteWorld, ForSpritesVisitsTheTaggedSprites) {
    // The sprites are registered straight into the engine, with no statement and no graphics
    // command.
    for (std::uint16_t id : {1, 2, 3}) engine().register_sprite(id, "img", std::nullopt, 0, 0);
    engine().set_sprite_tag(1, "foe");
    engine().set_sprite_tag(3, "foe");
    // Only sprites 1 and 3 carry the "foe" tag, so the loop visits those two: T = 1 + 3 = 4 and N
    // = 2. Sprite 2 adds nothing.
    run_source("T = 0\nN = 0\nFOR SPRITES S, \"foe\"\nT = T + S\nN = N + 1\nNEXT SPRITE\n");
    EXPECT_EQ(global("T").to_integer(), 4);
    EXPECT_EQ(global("N").to_integer(), 2);
}

TEST_F(ExecSpriteWorld, BoundariesAreAddedReplacedAndRemoved) {
    engine().register_sprite(1, "img", std::nullopt, 10, 10);
    using Touch = std::vector<std::pair<std::uint16_t, std::string>>;
    // Sprite 1 sits at (10, 10), inside the box from (0, 0) to (100, 100), so it touches "wall".
    run_source("BOUNDARY ADD \"wall\", (0, 0)-(100, 100)\n");
    EXPECT_EQ(touching(), (Touch{{1, "wall"}}));
    // A second ADD under the same name replaces the first box. The new box is far from (10, 10),
    // so nothing touches.
    run_source("BOUNDARY ADD \"wall\", (500, 500)-(600, 600)\n");
    EXPECT_EQ(touching(), Touch{});
    // DELETE removes "a" within the same program, and the earlier "wall" box still misses the
    // sprite.
    run_source("BOUNDARY ADD \"a\", (0, 0)-(100, 100)\nBOUNDARY DELETE \"a\"\n");
    EXPECT_EQ(touching(), Touch{});
    run_source("BOUNDARY ADD \"b\", (0, 0)-(100, 100), 3.7\n");
    EXPECT_EQ(touching(), Touch{});  // sprite 1 is on layer 0
    // CLEAR removes every boundary, including one added just before it.
    run_source("BOUNDARY ADD \"c\", (0, 0)-(100, 100)\nBOUNDARY CLEAR\n");
    EXPECT_EQ(touching(), Touch{});
}

TEST_F(ExecSpriteWorld, MutationPointsChangeOnlyWithinTheList) {
    // Trace: index 1 takes (2.9, 7) as (2, 7), which drops the fraction. Indexes 2 and -1 fall
    // outside the two-point list and change nothing. N holds a number, not a mutation, so its SET
    // is skipped, N stays 4, and no error is raised.
    run_source(
        "M = MUTATION((0, 0), (10, 5))\nSET MUTATIONPOINT M, 1, 2.9, 7\n"
        "SET MUTATIONPOINT M, 2, 1, 1\nSET MUTATIONPOINT M, -1, 1, 1\n"
        "N = 4\nSET MUTATIONPOINT N, 0, 1, 1\n");
    EXPECT_EQ(points("M"), (std::vector<Coord2D>{{0, 0}, {2, 7}}));
    EXPECT_EQ(global("N").to_integer(), 4);
}

// With a behaviour set, a point change is not written into the engine. The engine keeps (0, 0),
// (10, 5), and the change goes to the host as one RegisterMutationCoordsCmd that carries the whole
// new list. Dropping the behaviour afterwards leaves the variable holding that sent list.
TEST_F(ExecSpriteWorld, MutationUnderABehaviourSendsItsNewPoints) {
    run_source(
        "M = MUTATION((0, 0), (10, 5))\nSET MUTATION M BEHAVIOR \"WAVE\"\n"
        "SET MUTATIONPOINT M, 0, 3, 4\n");
    const Mutation& m = global("M").as_mutation();
    EXPECT_TRUE(m.registered);
    EXPECT_EQ(m.name, "M");
    EXPECT_EQ(engine().get_mutation_coords("M"), (std::vector<Coord2D>{{0, 0}, {10, 5}}));
    ASSERT_TRUE(host.sync());
    const auto sent = host.commands_of<vozorode_protocol::RegisterMutationCoordsCmd>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].var_name, "M");
    EXPECT_EQ(sent[0].coords, (std::vector<vozorode_protocol::Vec2i>{{3, 4}, {10, 5}}));
    run_source("SET MUTATION M BEHAVIOR NONE\n");
    EXPECT_FALSE(global("M").as_mutation().registered);
    EXPECT_EQ(points("M"), (std::vector<Coord2D>{{3, 4}, {10, 5}}));
}

}  // namespace
}  // namespace vezezavor::exec::testing
