/*
 * Implements the session state and sprite ownership declared in the header. Each operation takes
 * only the shared_mutex of the member it touches: shared for reads, unique for writes. Reads
 * return copies, so callers use the result without holding any lock. Host handlers are keyed by
 * the exact event name and player handlers by its upper-cased form. The event log only grows
 * through push_event, and get_pending_events hands each slot the entries past its own read
 * position and then advances it.
 */
#include "vezezavor/net_state/net_state.hpp"

#include <algorithm>
#include <mutex>

#include "vezezavor/value/text.hpp"

namespace vezezavor {

Object PlayerInfo::to_object(const PlayerInfo& player) {
    Object object;
    object.set("SLOT", Value(static_cast<std::int64_t>(player.slot)));
    object.set("NAME$", Value(player.name));
    object.set("ISHOST", Value(player.is_host ? 1 : 0));
    object.set("SPRITESTART", Value(static_cast<std::int64_t>(player.sprite_start)));
    object.set("SPRITEEND", Value(static_cast<std::int64_t>(player.sprite_end)));
    object.set("SPRITECOUNT", Value(static_cast<std::int64_t>(player.sprite_count)));
    object.set("CONNECTED", Value(player.connected ? 1 : 0));
    // The fixed keys are set first, so a data key with the same name overwrites one of them
    // instead of adding a key.
    for (const std::string& key : player.data.keys()) {
        if (std::optional<Value> value = player.data.get(key)) object.set(key, std::move(*value));
    }
    return object;
}

bool SpriteOwnership::can_modify(std::uint16_t sprite, bool multiplayer, std::uint8_t slot,
                                 bool is_host) const {
    {
        std::shared_lock lock(owners_mutex_);
        const auto found = owners_.find(sprite);
        // An entry with an owner decides the result here and skips the host range. An entry whose
        // owner is nullopt falls through, exactly as if the sprite had no entry.
        if (found != owners_.end() && found->second) return multiplayer && *found->second == slot;
    }
    // The owners lock was released when the block above closed, so the two locks are never held
    // together.
    std::shared_lock lock(range_mutex_);
    if (host_range_ && sprite >= host_range_->first && sprite <= host_range_->second)
        return is_host;
    return true;
}

void SpriteOwnership::set_owner(std::uint16_t sprite, std::optional<std::uint8_t> owner) {
    std::unique_lock lock(owners_mutex_);
    // Setting nullopt keeps an entry rather than erasing one; can_modify treats such an entry as
    // unowned.
    owners_.insert_or_assign(sprite, owner);
}

void SpriteOwnership::set_host_sprite_range(
    std::optional<std::pair<std::uint16_t, std::uint16_t>> range) {
    std::unique_lock lock(range_mutex_);
    host_range_ = range;
}

std::optional<PlayerInfo> NetState::get_player(std::uint8_t slot) const {
    std::shared_lock lock(players_mutex_);
    const auto found = players_.find(slot);
    if (found == players_.end()) return std::nullopt;
    return found->second;
}

bool NetState::is_host(std::uint8_t slot) const {
    std::shared_lock lock(host_slot_mutex_);
    // With no host slot set, this is false for every slot.
    return host_slot_ && *host_slot_ == slot;
}

std::vector<HostHandler> NetState::get_host_handlers() const {
    std::shared_lock lock(host_handlers_mutex_);
    std::vector<HostHandler> out;
    out.reserve(host_handlers_.size());
    // The handlers come out in the map's key order.
    for (const auto& [event, handler] : host_handlers_) out.push_back(handler);
    return out;
}

void NetState::register_host_handler(std::string event, std::string sub) {
    std::unique_lock lock(host_handlers_mutex_);
    // The event is copied into the handler before being moved into the map key, because the
    // handler keeps the name too.
    HostHandler handler{event, std::move(sub)};
    host_handlers_.insert_or_assign(std::move(event), std::move(handler));
}

void NetState::unregister_host_handler(std::string_view event) {
    std::unique_lock lock(host_handlers_mutex_);
    // The transparent less<> lets find take the string_view without building a string. An unknown
    // event leaves the map unchanged.
    if (const auto found = host_handlers_.find(event); found != host_handlers_.end())
        host_handlers_.erase(found);
}

std::vector<PlayerHandler> NetState::get_player_handlers(std::string_view event) const {
    const std::string key = to_upper(event);
    std::shared_lock lock(player_handlers_mutex_);
    const auto found = player_handlers_.find(key);
    // An event that was never registered gives an empty list.
    if (found == player_handlers_.end()) return {};
    return found->second;
}

void NetState::register_player_handler(std::string_view event, std::string label, std::string sub) {
    std::string key = to_upper(event);
    std::unique_lock lock(player_handlers_mutex_);
    // operator[] creates the list on the first registration. Duplicates are appended rather than
    // merged.
    player_handlers_[std::move(key)].push_back(PlayerHandler{std::move(label), std::move(sub)});
}

void NetState::unregister_player_handler(std::string_view event, std::string_view label) {
    const std::string key = to_upper(event);
    std::unique_lock lock(player_handlers_mutex_);
    const auto found = player_handlers_.find(key);
    if (found == player_handlers_.end()) return;
    // The event keeps its entry even when every handler is removed, and later lookups then return
    // an empty list.
    std::erase_if(found->second,
                  [label](const PlayerHandler& handler) { return handler.label == label; });
}

void NetState::set_player_scroll(std::uint8_t slot, std::uint8_t layer, std::int32_t x,
                                 std::int32_t y) {
    std::unique_lock lock(scroll_mutex_);
    // scroll_[slot] creates the slot's map on first use. A second call for the same layer replaces
    // the pair.
    scroll_[slot].insert_or_assign(layer, std::pair{x, y});
}

std::optional<std::pair<std::int32_t, std::int32_t>> NetState::get_player_scroll(
    std::uint8_t slot, std::uint8_t layer) const {
    std::shared_lock lock(scroll_mutex_);
    const auto player = scroll_.find(slot);
    if (player == scroll_.end()) return std::nullopt;
    const auto found = player->second.find(layer);
    if (found == player->second.end()) return std::nullopt;
    return found->second;
}

std::vector<PlayerEvent> NetState::get_pending_events(std::uint8_t slot) {
    // The log lock is taken before the positions lock. The log lock is shared, so readers of
    // different slots can copy concurrently while push_event waits. The positions lock is unique
    // because operator[] may insert and the position is written.
    std::shared_lock log_lock(events_mutex_);
    std::unique_lock positions_lock(read_positions_mutex_);
    // A slot seen for the first time starts at 0 and receives the whole log. For example, with 3
    // entries logged, a new slot gets all 3.
    std::size_t& position = read_positions_[slot];
    std::vector<PlayerEvent> out(events_.begin() + static_cast<std::ptrdiff_t>(position),
                                 events_.end());
    // The next call for this slot starts after what was just returned.
    position = events_.size();
    return out;
}

void NetState::set_player(PlayerInfo player) {
    std::unique_lock lock(players_mutex_);
    // The slot is read before `player` is moved into the map.
    const std::uint8_t slot = player.slot;
    players_.insert_or_assign(slot, std::move(player));
}

void NetState::set_host_slot(std::optional<std::uint8_t> slot) {
    std::unique_lock lock(host_slot_mutex_);
    host_slot_ = slot;
}

void NetState::push_event(PlayerEvent event) {
    std::unique_lock lock(events_mutex_);
    events_.push_back(std::move(event));
}

}  // namespace vezezavor
