/*
 * Keeps one handler per upper-cased event name in a map guarded by a shared mutex. Registering,
 * fixed or dynamic, replaces any handler already stored under the name. Lookups take a shared lock
 * and return a copy, so a caller's `EventInfo` stays usable after a later register or unregister.
 */
#include "vezezavor/threads/event_manager.hpp"

#include <mutex>

#include "vezezavor/value/text.hpp"

namespace vezezavor {

void EventManager::register_(std::string_view event, std::string_view sub,
                             std::vector<Value> values) {
    // Upper-casing happens before the lock is taken, so the exclusive section covers only the map
    // update.
    EventInfo info{to_upper(sub), std::move(values), false};
    std::unique_lock guard(lock_);
    handlers_.insert_or_assign(to_upper(event), std::move(info));
}

void EventManager::register_dynamic(std::string_view event, std::string_view sub) {
    EventInfo info{to_upper(sub), {}, true};
    std::unique_lock guard(lock_);
    handlers_.insert_or_assign(to_upper(event), std::move(info));
}

std::optional<EventInfo> EventManager::get_handler(std::string_view event) const {
    const std::string key = to_upper(event);
    std::shared_lock guard(lock_);
    const auto found = handlers_.find(key);
    if (found == handlers_.end()) return std::nullopt;
    // Copied out while the shared lock is held.
    return found->second;
}

void EventManager::unregister(std::string_view event) {
    const std::string key = to_upper(event);
    std::unique_lock guard(lock_);
    // Erasing a name that is not present does nothing.
    handlers_.erase(key);
}

}  // namespace vezezavor
