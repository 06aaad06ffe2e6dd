#pragma once
// The content hashes that a sender believes the receiving side already
// holds. A load whose hash is in the cache is sent without its data; the
// receiver answers a cache miss when it lacks the resource after all.

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace deveviduvi {

class AssetCache {
  public:
    AssetCache() = default;
    AssetCache(const AssetCache&) = delete;
    AssetCache& operator=(const AssetCache&) = delete;

    void insert(std::string hash);
    // Exact comparison: an upper-case spelling of a held hash is not held.
    bool contains(std::string_view hash) const;

    // Makes the set equal to the manifest's keys (any map keyed by hash
    // text); other threads never see it half replaced.
    template <typename Manifest>
    void replace_from_manifest(Manifest manifest) {
        std::unordered_set<std::string> keys;
        keys.reserve(manifest.size());
        for (auto& entry : manifest) keys.insert(std::string(entry.first));
        replace(std::move(keys));
    }

    std::size_t size() const;

  private:
    void replace(std::unordered_set<std::string> keys);

    mutable std::mutex mutex_;
    std::unordered_set<std::string> hashes_;
};

}  // namespace deveviduvi
