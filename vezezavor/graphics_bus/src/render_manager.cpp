/*
 * Keeps render callbacks keyed by upper-cased callback name, each holding an upper-cased function
 * name and its argument values, behind a shared mutex. Registering again under the same name
 * replaces the entry, and get_all_callbacks copies out the function names with their arguments in
 * key order.
 */
#include "vezezavor/graphics_bus/render_manager.hpp"

#include "vezezavor/value/text.hpp"

#include <mutex>

namespace vezezavor {

void RenderManager::register_(std::string_view callback_name, std::string_view function,
                              std::vector<Value> args) {
    // Upper-casing both names makes them case-insensitive: "draw" and "DRAW" name the same
    // callback.
    RenderInfo info{to_upper(function), std::move(args)};
    std::string key = to_upper(callback_name);
    std::unique_lock lock(mutex_);
    callbacks_.insert_or_assign(std::move(key), std::move(info));
}

bool RenderManager::unregister(std::string_view callback_name) {
    const std::string key = to_upper(callback_name);
    std::unique_lock lock(mutex_);
    return callbacks_.erase(key) > 0;
}

void RenderManager::unregister_all() {
    std::map<std::string, RenderInfo, std::less<>> removed;
    std::unique_lock lock(mutex_);
    // The swap moves every entry into `removed`, which is destroyed when the method returns, after
    // the unlock.
    removed.swap(callbacks_);
    lock.unlock();
    // Releasing argument values may release shared arrays and objects; that
    // happens outside the lock.
}

std::vector<std::pair<std::string, std::vector<Value>>> RenderManager::get_all_callbacks() const {
    std::vector<std::pair<std::string, std::vector<Value>>> out;
    std::shared_lock lock(mutex_);
    out.reserve(callbacks_.size());
    // The callback names themselves are left out; each argument list is copied.
    for (const auto& [name, info] : callbacks_) out.emplace_back(info.function, info.args);
    return out;
}

bool RenderManager::empty() const {
    std::shared_lock lock(mutex_);
    return callbacks_.empty();
}

}  // namespace vezezavor
