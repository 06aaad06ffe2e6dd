// The multiplayer net state: ownership decisions, handler tables, the
// per-slot reading of the event log, and a player's object.

#include <gtest/gtest.h>

#include "vezezavor/net_state/net_state.hpp"

namespace vezezavor {
namespace {

// Sprite 11 has an entry with no owner, so the host range decides for it. Sprite 20 lies inside
// the inclusive range 11..20 but is owned, so its owner decides.
TEST(NetState, SpriteOwnershipDecidesByOwnerThenHostRangeThenAllows) {
    SpriteOwnership ownership;
    ownership.set_owner(10, 2);             // owned by slot 2
    ownership.set_owner(11, std::nullopt);  // listed without an owner
    ownership.set_owner(20, 1);             // owned inside the host range
    ownership.set_host_sprite_range(std::pair<std::uint16_t, std::uint16_t>{11, 20});
    struct Case {
        std::uint16_t sprite;
        bool multiplayer;
        std::uint8_t slot;
        bool host;
        bool allowed;
    };
    // Tracing sprite 10 for slot 1 as host: the owner is 2, so the result is false before the
    // range is looked at. Tracing sprite 15 outside multiplayer: there is no entry and it is in
    // the range, so the host flag, true, decides.
    const Case cases[] = {
        {10, true, 2, false, true},    // the owner
        {10, true, 1, true, false},    // another slot, even the host
        {10, false, 2, false, false},  // the owner's slot outside multiplayer
        {11, true, 0, true, true},     // no owner, in the range: the host
        {11, true, 0, false, false},   // ... and not a guest
        {15, false, 0, true, true},    // the range holds without multiplayer too
        {20, true, 1, false, true},    // an owner beats the range
        {21, true, 3, false, true},    // past the range, unowned
        {9, false, 0, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ownership.can_modify(c.sprite, c.multiplayer, c.slot, c.host), c.allowed)
            << "sprite " << c.sprite << " slot " << int(c.slot);
    }
}

// Slot 0 takes two entries, then none, then only the later Left. Slot 3 has never read, so it
// starts at 0 and gets all three.
TEST(NetState, EachSlotReadsTheEventLogFromItsOwnPosition) {
    NetState state;
    state.push_event(player_event::Joined{1, "ada"});
    state.push_event(player_event::Host{1});
    EXPECT_EQ(state.get_pending_events(0),
              (std::vector<PlayerEvent>{player_event::Joined{1, "ada"}, player_event::Host{1}}));
    EXPECT_TRUE(state.get_pending_events(0).empty());
    state.push_event(player_event::Left{1, "ada"});
    EXPECT_EQ(state.get_pending_events(0),
              (std::vector<PlayerEvent>{player_event::Left{1, "ada"}}));
    EXPECT_EQ(state.get_pending_events(3).size(), 3u) << "another slot receives every entry";
}

TEST(NetState, HandlerTables) {
    NetState state;
    // Host handler keys are exact, so "Tick" and "tick" are separate entries. The second "tick"
    // registration replaces ONTICK with ONTICK2.
    state.register_host_handler("tick", "ONTICK");
    state.register_host_handler("tick", "ONTICK2");
    state.register_host_handler("Tick", "OTHER");
    state.unregister_host_handler("TICK");  // exact names only: nothing removed
    auto hosts = state.get_host_handlers();
    // Sorting by event makes the comparison independent of the order the handlers come out in.
    std::sort(hosts.begin(), hosts.end(),
              [](const HostHandler& a, const HostHandler& b) { return a.event < b.event; });
    EXPECT_EQ(hosts, (std::vector<HostHandler>{{"Tick", "OTHER"}, {"tick", "ONTICK2"}}));
    state.unregister_host_handler("tick");
    EXPECT_EQ(state.get_host_handlers(), (std::vector<HostHandler>{{"Tick", "OTHER"}}));

    // All three spellings upper-case to JOIN, so the handlers pile up in call order and the
    // duplicate "a" is kept.
    state.register_player_handler("join", "a", "ONA");
    state.register_player_handler("Join", "b", "ONB");
    state.register_player_handler("JOIN", "a", "ONA");
    EXPECT_EQ(state.get_player_handlers("join"),
              (std::vector<PlayerHandler>{{"a", "ONA"}, {"b", "ONB"}, {"a", "ONA"}}));
    // Every handler labelled "a" goes, leaving only b. Removing from "leave", which was never
    // registered, does nothing.
    state.unregister_player_handler("jOIN", "a");
    state.unregister_player_handler("leave", "b");
    EXPECT_EQ(state.get_player_handlers("JOIN"), (std::vector<PlayerHandler>{{"b", "ONB"}}));
    EXPECT_TRUE(state.get_player_handlers("leave").empty());
}

TEST(NetState, PlayersHostAndScroll) {
    NetState state;
    EXPECT_FALSE(state.get_player(1));
    EXPECT_FALSE(state.is_host(0)) << "no host slot yet";
    // In field order: slot, name, is_host, sprite_start, sprite_end, sprite_count, connected,
    // data.
    state.set_player(PlayerInfo{1, "ada", true, 100, 199, 100, true, {}});
    state.set_host_slot(1);
    EXPECT_EQ(state.get_player(1)->name, "ada");
    EXPECT_TRUE(state.is_host(1));
    EXPECT_FALSE(state.is_host(2));
    state.set_player_scroll(1, 3, 10, -20);
    // The second call replaces the first pair for layer 3. Layer 4 was never set, so it reads as
    // empty.
    state.set_player_scroll(1, 3, 11, -21);
    EXPECT_EQ(state.get_player_scroll(1, 3), (std::pair<std::int32_t, std::int32_t>{11, -21}));
    EXPECT_FALSE(state.get_player_scroll(1, 4));
}

TEST(NetState, PlayerObjectHoldsTheFixedKeysThenTheDataThatOverridesThem) {
    PlayerInfo player{4, "bo", false, 10, 19, 10, true, {}};
    player.data.set("score", Value(7));
    player.data.set("NAME$", Value("override"));
    const Object object = PlayerInfo::to_object(player);
    const std::pair<const char*, Value> expected[] = {
        {"SLOT", Value(4)},         {"NAME$", Value("override")}, {"ISHOST", Value(0)},
        {"SPRITESTART", Value(10)}, {"SPRITEEND", Value(19)},     {"SPRITECOUNT", Value(10)},
        {"CONNECTED", Value(1)},    {"SCORE", Value(7)},
    };
    for (const auto& [key, value] : expected) {
        ASSERT_TRUE(object.get(key)) << key;
        EXPECT_EQ(object.get(key)->display_text(), value.display_text()) << key;
    }
    // There are eight keys: the seven fixed ones plus SCORE, because the data's NAME$ replaced the
    // fixed one rather than adding a key.
    EXPECT_EQ(object.len(), 8u);
    EXPECT_FALSE(object.same(player.data)) << "a new object";
}

}  // namespace
}  // namespace vezezavor
