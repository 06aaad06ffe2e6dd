/*
 * Guards a set of content-hash strings with one mutex, so inserts, lookups and size can come from
 * any thread.
 */
#include "deveviduvi/asset_cache.hpp"

namespace deveviduvi {

void AssetCache::insert(std::string hash) {
    std::lock_guard lock(mutex_);
    hashes_.insert(std::move(hash));
}

bool AssetCache::contains(std::string_view hash) const {
    std::lock_guard lock(mutex_);
    // Builds a std::string because the set is searched with its own key type.
    return hashes_.find(std::string(hash)) != hashes_.end();
}

std::size_t AssetCache::size() const {
    std::lock_guard lock(mutex_);
    return hashes_.size();
}

void AssetCache::replace(std::unordered_set<std::string> keys) {
    std::unordered_set<std::string> old;
    {
        std::lock_guard lock(mutex_);
        // Swapping under the lock makes the new set appear at once; the old one is freed after
        // unlocking.
        old.swap(hashes_);
        hashes_.swap(keys);
    }
    // `old` is released outside the lock.
}

}  // namespace deveviduvi
