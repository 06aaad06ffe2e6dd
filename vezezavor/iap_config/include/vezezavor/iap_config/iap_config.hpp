#pragma once
// The model of a game's iap.json: the products it sells with their prices,
// which purchase provider serves each platform, and where the game's own
// purchase server is. Also the price formatting that turns an amount in
// minor units into the text a game shows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"

namespace vezezavor::iap_config {

enum class ProductType : std::uint8_t { Consumable, NonConsumable };

struct Price {
    std::uint64_t amount = 0;  // minor units: cents for USD, whole yen for JPY
    std::string currency;
};

struct IapProduct {
    std::string id;
    ProductType product_type = ProductType::NonConsumable;
    std::string name;
    std::optional<std::string> description;
    Price price;
    std::optional<std::string> apple_product_id;
    std::optional<std::string> google_product_id;
};

struct ProviderMapping {
    std::optional<std::string> ios;
    std::optional<std::string> android;
    std::optional<std::string> web;
    std::optional<std::string> desktop;
};

// The server's `token` is checked for its type and then dropped: the player
// never uses it and keeps no secret it does not need.
struct IapServerConfig {
    std::string endpoint;
};

enum class Platform : std::uint8_t { Ios, Android, Web, Desktop };
enum class IapProvider : std::uint8_t { Apple, Google, IapServer };

// "Ios", "Android", "Web", "Desktop"; "Apple", "Google", "IapServer".
std::string_view platform_name(Platform platform);
std::string_view provider_name(IapProvider provider);

struct IapConfig {
    std::uint32_t version = 1;
    std::vector<IapProduct> products;
    ProviderMapping providers;
    std::optional<IapServerConfig> iap_server;

    // The whole text of iap.json. The error reads "Failed to parse iap.json: "
    // and the first problem with its line and column.
    static common::Result<IapConfig> from_json(std::string_view text);

    // The provider named for the platform, matched whole after lower-casing;
    // none for an unknown name.
    std::optional<IapProvider> provider_for_platform(Platform platform) const;
    // The products the provider can sell, in file order.
    std::vector<const IapProduct*> products_for_provider(IapProvider provider) const;
};

// The display symbol of an upper-case three-letter code; empty when unknown.
std::string_view currency_symbol(std::string_view code);
// "$19.99" for 1999 and "usd"; currencies without minor units show the
// amount whole ("¥500"); an unknown code gives the number alone.
std::string format_price(std::uint64_t amount, std::string_view currency);

}  // namespace vezezavor::iap_config
