/*
 * Tests AssetCache: a duplicate insert is stored once, lookups are case-sensitive, and a manifest
 * replaces the whole set.
 */
#include "deveviduvi/asset_cache.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace deveviduvi {
namespace {

TEST(ContentHashAssetCache, ContainsIsExact) {
    AssetCache cache;
    EXPECT_FALSE(cache.contains("ab"));
    cache.insert("ab");
    // Inserting the same hash again leaves the size at 1.
    cache.insert("ab");
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_TRUE(cache.contains("ab"));
    EXPECT_FALSE(cache.contains("AB"));
}

TEST(ContentHashAssetCache, ManifestReplacesTheWholeSet) {
    AssetCache cache;
    cache.insert("old");
    // Only the manifest's keys count; "old" is gone afterwards.
    cache.replace_from_manifest(std::map<std::string, int>{{"a1", 0}, {"b2", 0}});
    EXPECT_FALSE(cache.contains("old"));
    EXPECT_TRUE(cache.contains("a1"));
    EXPECT_TRUE(cache.contains("b2"));
    // An empty manifest empties the cache.
    cache.replace_from_manifest(std::map<std::string, int>{});
    EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace deveviduvi
