// iap.json: strict reading with positioned errors, providers per platform,
// product selection and price texts.

#include <gtest/gtest.h>

#include "vezezavor/iap_config/iap_config.hpp"

namespace vezezavor::iap_config {
namespace {

constexpr std::string_view kGood = R"({
  "version": 2,
  "products": [
    {"id": "gems", "productType": "consumable", "name": "Gems", "description": "100 gems",
     "price": {"amount": 199, "currency": "usd"}, "appleProductId": "com.x.gems",
     "googleProductId": null, "extra": [1, {"deep": true}]},
    {"id": "level2", "name": "Level 2", "description": null,
     "price": {"amount": 500, "currency": "JPY"}, "googleProductId": "level_2"}
  ],
  "providers": {"ios": "apple", "desktop": "Server", "web": null},
  "iapServer": {"endpoint": "ws://127.0.0.1:9/iap", "token": "t0ken"},
  "unknown": {"ignored": "yes"}
})";

TEST(IapConfig, ReadsEveryFieldOfAGoodFile) {
    auto config = IapConfig::from_json(kGood);
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->version, 2u);
    ASSERT_EQ(config->products.size(), 2u);
    const IapProduct& gems = config->products[0];
    EXPECT_EQ(gems.id, "gems");
    EXPECT_EQ(gems.product_type, ProductType::Consumable);
    EXPECT_EQ(gems.name, "Gems");
    EXPECT_EQ(gems.description, "100 gems");
    EXPECT_EQ(gems.price.amount, 199u);
    EXPECT_EQ(gems.price.currency, "usd");
    EXPECT_EQ(gems.apple_product_id, "com.x.gems");
    EXPECT_FALSE(gems.google_product_id);
    const IapProduct& level = config->products[1];
    EXPECT_EQ(level.product_type, ProductType::NonConsumable) << "the default type";
    EXPECT_FALSE(level.description);
    EXPECT_EQ(config->providers.ios, "apple");
    EXPECT_FALSE(config->providers.web);
    EXPECT_FALSE(config->providers.android);
    ASSERT_TRUE(config->iap_server);
    EXPECT_EQ(config->iap_server->endpoint, "ws://127.0.0.1:9/iap");
    EXPECT_EQ(config->provider_for_platform(Platform::Desktop), IapProvider::IapServer);
    EXPECT_EQ(config->provider_for_platform(Platform::Ios), IapProvider::Apple);
    EXPECT_FALSE(config->provider_for_platform(Platform::Android));
}

TEST(IapConfig, OnlyProductsIsRequired) {
    auto config = IapConfig::from_json(" {\"products\": []} \n");
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->version, 1u);
    EXPECT_TRUE(config->products.empty());
    EXPECT_FALSE(config->iap_server);
    for (Platform p : {Platform::Ios, Platform::Android, Platform::Web, Platform::Desktop})
        EXPECT_FALSE(config->provider_for_platform(p));
}

TEST(IapConfig, BrokenFilesNameTheProblemAndItsPosition) {
    const std::string product_head = R"({"products": [{"id": "a", "name": "A", )";
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"{}", "missing field `products` at line 1 column 2"},
        {R"({"products": [{"name": "A", "price": {"amount": 1, "currency": "USD"}}]})",
         "missing field `id` at line 1 column 70"},
        {R"({"products": [{"id": "a", "price": {"amount": 1, "currency": "USD"}}]})",
         "missing field `name` at line 1 column 68"},
        {R"({"products": [{"id": "a", "name": "A"
}]})",
         "missing field `price` at line 2 column 1"},
        {product_head + R"("price": {"currency": "USD"}}]})",
         "missing field `amount` at line 1 column 67"},
        {product_head + R"("price": {"amount": 1}}]})",
         "missing field `currency` at line 1 column 61"},
        {R"({"products": [], "iapServer": {"token": "x"}})",
         "missing field `endpoint` at line 1 column 44"},
        {R"({"products": [], "products": []})", "duplicate field `products` at line 1 column 18"},
        {product_head + R"("price": {"amount": -5, "currency": "USD"}}]})",
         "invalid type: integer `-5`, expected a non-negative integer at line 1 column 60"},
        {product_head + R"("price": {"amount": 1.5, "currency": "USD"}}]})",
         "invalid type: floating point `1.5`, expected a non-negative integer at line 1 column "
         "60"},
        {product_head + R"("price": {"amount": 18446744073709551616, "currency": "USD"}}]})",
         "invalid value: integer `18446744073709551616`, expected an integer from 0 to "
         "18446744073709551615 at line 1 column 60"},
        {product_head +
             R"("productType": "Consumable", "price": {"amount": 1, "currency": "USD"}}]})",
         "unknown variant `Consumable`, expected `consumable` or `nonconsumable` at line 1 "
         "column 55"},
        {R"({"products": [], "version": 4294967296})",
         "invalid value: integer `4294967296`, expected an integer from 0 to 4294967295 at "
         "line 1 column 29"},
        {R"({"products": [], "providers": null})",
         "invalid type: null, expected a providers object at line 1 column 31"},
        {R"({"products": [], "providers": {"desktop": 3}})",
         "invalid type: integer `3`, expected a string at line 1 column 43"},
        {R"({"products": {}})",
         "invalid type: object, expected an array of products at line 1 "
         "column 14"},
        {R"([])", "invalid type: array, expected an iap.json object at line 1 column 1"},
        {R"({"products": []} x)", "trailing characters at line 1 column 18"},
        {R"({"products": [)", "EOF while parsing a value at line 1 column 14"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{\"products\": [], \"x\": \"\xff\"}", "invalid UTF-8 in string at line 1 column 24"},
        {"{\"products\": [], \"x\": \"\\ud800\"}",
         "lone leading surrogate in hex escape at line 1 column 29"},
        {std::string(200, '[') + std::string(200, ']'),
         "recursion limit exceeded at line 1 column 129"},
    };
    for (const Case& c : cases) {
        auto config = IapConfig::from_json(c.text);
        ASSERT_FALSE(config) << c.text;
        EXPECT_EQ(config.error(), "Failed to parse iap.json: " + c.error) << c.text;
    }
}

TEST(IapConfig, ProviderNamesAndTheirAliases) {
    struct Case {
        const char* name;
        std::optional<IapProvider> provider;
    };
    const Case cases[] = {
        {"apple", IapProvider::Apple},
        {"StoreKit", IapProvider::Apple},
        {"google", IapProvider::Google},
        {"play", IapProvider::Google},
        {"Google_Play", IapProvider::Google},
        {"server", IapProvider::IapServer},
        {"iapserver", IapProvider::IapServer},
        {"IAP_Server", IapProvider::IapServer},
        {"  apple", std::nullopt},
        {"", std::nullopt},
        {"steam", std::nullopt},
    };
    for (const Case& c : cases) {
        IapConfig config;
        config.providers.desktop = c.name;
        EXPECT_EQ(config.provider_for_platform(Platform::Desktop), c.provider) << c.name;
    }
}

TEST(IapConfig, ProvidersSellTheProductsWithTheirStoreIds) {
    IapConfig config;
    config.products.resize(3);
    config.products[0].id = "a";
    config.products[1].id = "b";
    config.products[1].apple_product_id = "apple.b";
    config.products[2].id = "c";
    config.products[2].google_product_id = "google.c";
    const auto ids = [&](IapProvider provider) {
        std::vector<std::string> out;
        for (const IapProduct* p : config.products_for_provider(provider)) out.push_back(p->id);
        return out;
    };
    EXPECT_EQ(ids(IapProvider::Apple), (std::vector<std::string>{"b"}));
    EXPECT_EQ(ids(IapProvider::Google), (std::vector<std::string>{"c"}));
    EXPECT_EQ(ids(IapProvider::IapServer), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(IapConfig, EveryCurrencyHasItsSymbol) {
    const std::pair<const char*, const char*> symbols[] = {
        {"USD", "$"},   {"EUR", "€"},    {"GBP", "£"},   {"JPY", "¥"},   {"KRW", "₩"},
        {"CNY", "¥"},   {"INR", "₹"},    {"BRL", "R$"},  {"CAD", "CA$"}, {"AUD", "A$"},
        {"MXN", "MX$"}, {"CHF", "CHF "}, {"NZD", "NZ$"}, {"SEK", "kr "}, {"NOK", "kr "},
        {"DKK", "kr "}, {"PLN", "zł "},  {"RUB", "₽"}, {"TRY", "₺"},   {"THB", "฿"},
        {"VND", "₫"},   {"IDR", "Rp "},  {"SGD", "S$"},  {"HKD", "HK$"}, {"TWD", "NT$"},
        {"ZAR", "R "},  {"usd", ""},     {"XYZ", ""},    {"US", ""},     {"USDX", ""},
    };
    for (const auto& [code, symbol] : symbols) EXPECT_EQ(currency_symbol(code), symbol) << code;
}

TEST(IapConfig, PricesShowMinorUnitsExceptForWholeCurrencies) {
    struct Case {
        std::uint64_t amount;
        const char* currency;
        const char* text;
    };
    const Case cases[] = {
        {1999, "usd", "$19.99"},  {5, "EUR", "€0.05"},
        {100, "GBP", "£1.00"},    {0, "USD", "$0.00"},
        {7, "usd", "$0.07"},      {123456, "EUR", "€1234.56"},
        {999, "CHF", "CHF 9.99"}, {250, "XYZ", "2.50"},
        {1000, "ab", "10.00"},    {500, "JPY", "¥500"},
        {42, "krw", "₩42"},       {1500000, "idr", "Rp 1500000"},
        {7, "VND", "₫7"},         {18446744073709551615u, "USD", "$184467440737095516.15"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_price(c.amount, c.currency), c.text) << c.text;
}

}  // namespace
}  // namespace vezezavor::iap_config
