/*
 * Turns a cache entry into a JSON object, renaming asset_type to type and cached_at to cachedAt.
 */
#include "vozorode_protocol/records.hpp"

#include <nlohmann/json.hpp>

namespace vozorode_protocol {

nlohmann::json cache_entry_to_json(const CacheEntry& entry) {
    return nlohmann::json{
        {"name", entry.name},
        {"type", entry.asset_type},
        {"size", entry.size},
        {"cachedAt", entry.cached_at},
    };
}

}  // namespace vozorode_protocol
