#pragma once
// The registry behind CALL RENDER and STOP RENDER: SUBs that the tick
// thread calls on every tick, each under a callback name, with the argument
// values evaluated when the callback was registered.

#include "vezezavor/value/value.hpp"

#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vezezavor {

struct RenderInfo {
    std::string function;  // upper-cased SUB name
    std::vector<Value> args;
};

class RenderManager {
  public:
    // Replaces an earlier callback of the same name (names are compared
    // upper-cased).
    void register_(std::string_view callback_name, std::string_view function,
                   std::vector<Value> args);
    bool unregister(std::string_view callback_name);
    void unregister_all();
    // Copies taken under the read lock: the tick thread calls the SUBs with
    // no lock held, so a SUB may register or remove callbacks itself.
    // Unordered; (SUB name, arguments) pairs.
    std::vector<std::pair<std::string, std::vector<Value>>> get_all_callbacks() const;
    // Whether no callback is registered: a tick then has none to run.
    bool empty() const;

  private:
    mutable std::shared_mutex mutex_;
    std::map<std::string, RenderInfo, std::less<>> callbacks_;
};

}  // namespace vezezavor
