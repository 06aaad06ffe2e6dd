#pragma once
// The state of a multiplayer session as one interpreter sees it, shared by
// the contexts of one program and the pattern tick thread. Each member has
// its own reader-writer lock; no operation holds two of them at once except
// `get_pending_events`, which takes the log's before the read positions'.
//
// The network statements, SET SCROLL, the sprite statements and the pattern
// tick consult it. The player itself never starts a session, so every run
// goes without one; the filling operations at the end are what a session
// (and the tests) use.

#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vezezavor/value/value.hpp"

namespace vezezavor {

struct PlayerInfo {
    std::uint8_t slot = 0;
    std::string name{};
    bool is_host = false;
    std::uint16_t sprite_start = 0;
    std::uint16_t sprite_end = 0;
    std::uint16_t sprite_count = 0;
    bool connected = false;
    Object data{};

    // SLOT, NAME$, ISHOST, SPRITESTART, SPRITEEND, SPRITECOUNT, CONNECTED,
    // then the data fields; a data field of the same name wins.
    static Object to_object(const PlayerInfo& player);
};

class SpriteOwnership {
  public:
    // An owned sprite may be changed only by its owner's slot in a
    // multiplayer context; an unowned one inside the host's range only by
    // the host; any other by everyone.
    bool can_modify(std::uint16_t sprite, bool multiplayer, std::uint8_t slot, bool is_host) const;

    void set_owner(std::uint16_t sprite, std::optional<std::uint8_t> owner);
    // Both ends inclusive.
    void set_host_sprite_range(std::optional<std::pair<std::uint16_t, std::uint16_t>> range);

  private:
    mutable std::shared_mutex owners_mutex_;
    std::map<std::uint16_t, std::optional<std::uint8_t>> owners_;
    mutable std::shared_mutex range_mutex_;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> host_range_;
};

struct HostHandler {
    std::string event;
    std::string sub;
    bool operator==(const HostHandler&) const = default;
};

struct PlayerHandler {
    std::string label;
    std::string sub;
    bool operator==(const PlayerHandler&) const = default;
};

namespace player_event {
struct Joined {
    std::uint8_t slot = 0;
    std::string name{};
    bool operator==(const Joined&) const = default;
};
struct Left {
    std::uint8_t slot = 0;
    std::string name{};
    bool operator==(const Left&) const = default;
};
// Tells the program running as that slot to run its host handlers.
struct Host {
    std::uint8_t slot = 0;
    bool operator==(const Host&) const = default;
};
}  // namespace player_event

using PlayerEvent = std::variant<player_event::Joined, player_event::Left, player_event::Host>;

class NetState {
  public:
    std::optional<PlayerInfo> get_player(std::uint8_t slot) const;
    bool is_host(std::uint8_t slot) const;

    std::vector<HostHandler> get_host_handlers() const;
    // Keyed by the event name exactly as given; a later one replaces.
    void register_host_handler(std::string event, std::string sub);
    void unregister_host_handler(std::string_view event);

    // Keyed by the upper-cased event name; handlers accumulate in order.
    std::vector<PlayerHandler> get_player_handlers(std::string_view event) const;
    void register_player_handler(std::string_view event, std::string label, std::string sub);
    // Removes every handler of the event whose label equals `label`.
    void unregister_player_handler(std::string_view event, std::string_view label);

    void set_player_scroll(std::uint8_t slot, std::uint8_t layer, std::int32_t x, std::int32_t y);
    std::optional<std::pair<std::int32_t, std::int32_t>> get_player_scroll(
        std::uint8_t slot, std::uint8_t layer) const;

    // The log entries this slot has not taken yet, in order. The log only
    // grows; each slot reads it from its own position.
    std::vector<PlayerEvent> get_pending_events(std::uint8_t slot);

    const SpriteOwnership& sprite_ownership() const { return ownership_; }
    SpriteOwnership& sprite_ownership() { return ownership_; }

    // What a session fills.
    void set_player(PlayerInfo player);
    void set_host_slot(std::optional<std::uint8_t> slot);
    void push_event(PlayerEvent event);

  private:
    mutable std::shared_mutex players_mutex_;
    std::map<std::uint8_t, PlayerInfo> players_;
    SpriteOwnership ownership_;
    mutable std::shared_mutex player_handlers_mutex_;
    std::map<std::string, std::vector<PlayerHandler>, std::less<>> player_handlers_;
    mutable std::shared_mutex host_handlers_mutex_;
    std::map<std::string, HostHandler, std::less<>> host_handlers_;
    mutable std::shared_mutex scroll_mutex_;
    std::map<std::uint8_t, std::map<std::uint8_t, std::pair<std::int32_t, std::int32_t>>> scroll_;
    mutable std::shared_mutex events_mutex_;
    std::vector<PlayerEvent> events_;
    std::shared_mutex read_positions_mutex_;
    std::map<std::uint8_t, std::size_t> read_positions_;
    mutable std::shared_mutex host_slot_mutex_;
    std::optional<std::uint8_t> host_slot_;
};

}  // namespace vezezavor
