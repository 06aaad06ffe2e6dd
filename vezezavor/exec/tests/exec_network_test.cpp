// The network statements and SET SCROLL in a context that has joined a
// multiplayer session (the player itself never makes one).

#include "exec_runtime_fixture.hpp"
#include "vezezavor/net_state/net_state.hpp"

namespace vezezavor::exec::testing {
namespace {

// Runtime fixture whose context can be given a network state. The test keeps a handle on that
// state so it can read back what the statements recorded.
class ExecNetwork : public ExecRuntime {
  protected:
    // Replaces any earlier NetState with an empty one, so a join after SetUp() starts with no
    // handlers or offsets; `slot` is the player's own slot, which SET SCROLL records under.
    void join(bool multiplayer, std::uint8_t slot) {
        net = std::make_shared<NetState>();
        ctx->set_net_state(net, multiplayer, slot);
    }
    std::shared_ptr<NetState> net;
};

TEST_F(ExecNetwork, CallAndStopRegisterAndRemoveHandlersWithoutEvaluatingArguments) {
    join(true, 1);
    // Every argument list holds 1 / 0, and no error is expected, so CALL only records names. STOP
    // removes "miss" and "wave", and STOP of an unknown name such as "nothing" is not an error.
    run_source(
        "CALL HOST onHit(1 / 0) AS \"hit\"\nCALL HOST onMiss() AS \"miss\"\n"
        "CALL PLAYER onJoin(1 / 0) AS \"lobby\"\nCALL PLAYER onWave() AS \"wave\"\n"
        "STOP HOST \"miss\"\nSTOP PLAYER \"wave\"\nSTOP HOST \"nothing\"\n");
    EXPECT_TRUE(errors().empty());
    // The handler's name is kept upper-cased while its alias keeps the case it was written in.
    EXPECT_EQ(net->get_host_handlers(), (std::vector<HostHandler>{{"hit", "ONHIT"}}));
    EXPECT_EQ(net->get_player_handlers("JOIN"), (std::vector<PlayerHandler>{{"lobby", "ONJOIN"}}));
}

TEST_F(ExecNetwork, SetScrollRecordsThePlayersOffsetsOnlyInMultiplayer) {
    join(true, 3);
    run_source("SET SCROLL (12, -7)\n");
    EXPECT_EQ(net->get_player_scroll(3, 0), (std::pair<std::int32_t, std::int32_t>{12, -7}));

    // SetUp() builds a fresh context; without multiplayer, SET SCROLL leaves the new state with no
    // offsets for slot 3.
    SetUp();
    join(false, 3);
    run_source("SET SCROLL (12, -7)\n");
    EXPECT_FALSE(net->get_player_scroll(3, 0));
}

}  // namespace
}  // namespace vezezavor::exec::testing
