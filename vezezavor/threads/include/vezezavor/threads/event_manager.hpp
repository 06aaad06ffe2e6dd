#pragma once
// The handlers of named events: at most one per upper-cased event name.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <shared_mutex>
#include <unordered_map>
#include "vezezavor/value/value.hpp"

namespace vezezavor {

struct EventInfo {
    std::string sub_name;  // upper-cased
    std::vector<Value> args;
    // Registered without arguments: takes the values of each raise.
    bool dynamic = false;
};

class EventManager {
  public:
    void register_(std::string_view event, std::string_view sub, std::vector<Value> values);
    void register_dynamic(std::string_view event, std::string_view sub);
    std::optional<EventInfo> get_handler(std::string_view event) const;
    void unregister(std::string_view event);

  private:
    mutable std::shared_mutex lock_;
    std::unordered_map<std::string, EventInfo> handlers_;
};

}  // namespace vezezavor
