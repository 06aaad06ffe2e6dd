/*
 * Turns the text of iap.json into an IapConfig and answers questions about a finished one.
 * from_json hands the text to json::parse, then walks the resulting tree with the read_* helpers.
 * Each helper takes a Value pointer (nullptr meaning absent), writes into one output field and
 * returns false on the first broken rule. Record gathers the listed keys of one object, and Fault
 * keeps the first error with its position, so the error reported is the earliest one met in
 * reading order. The remaining functions look up providers and products and format prices from
 * fixed currency tables.
 */
#include "vezezavor/iap_config/iap_config.hpp"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <initializer_list>
#include <utility>

#include "json_reader.hpp"

namespace vezezavor::iap_config {
namespace {

// Both syntax errors from json::parse and record errors found while walking the tree get this
// prefix, so callers see one form of message.
constexpr std::string_view kParseFailed = "Failed to parse iap.json: ";

using json::Value;
using Kind = json::Value::Kind;

// The first broken rule, kept while the reading unwinds.
struct Fault {
    // Set by the first failure only; later fail calls leave it alone, so nothing raised while the
    // reading unwinds can replace the first cause.
    std::optional<json::Error> error;

    // Always returns false, so callers can write `return fault.fail(...)` and stop at once.
    bool fail(std::string description, json::Position at) {
        if (!error) error = json::Error{std::move(description), at};
        return false;
    }
    // Reports at the value's first byte, for example "invalid type: integer `5`, expected a
    // string".
    bool invalid_type(const Value& value, std::string_view expected) {
        return fail(fmt::format("invalid type: {}, expected {}", json::found(value), expected),
                    value.at);
    }
};

// The listed members of one JSON object; unlisted keys are ignored, a
// listed key given twice is an error.
class Record {
  public:
    // Each member's key is compared with every listed name. A match stores the value in the slot
    // with that name's index. A second match for a filled slot records the duplicate at the second
    // key's position and stops.
    Record(const Value& object, std::initializer_list<std::string_view> listed, Fault& fault)
        : object_(object), fault_(fault) {
        for (const json::Member& member : object.members) {
            for (std::size_t i = 0; i < listed.size(); ++i) {
                if (member.key != listed.begin()[i]) continue;
                if (found_[i].second) {
                    ok_ =
                        fault_.fail(fmt::format("duplicate field `{}`", member.key), member.key_at);
                    return;
                }
                found_[i] = {member.key, &member.value};
            }
        }
        names_.assign(listed.begin(), listed.end());
    }

    bool ok() const { return ok_; }

    // Absent, or present as JSON null when `null_is_absent`: nullptr.
    const Value* optional(std::string_view key, bool null_is_absent = true) const {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (names_[i] != key || !found_[i].second) continue;
            const Value* value = found_[i].second;
            // With null_is_absent false, a JSON null is handed back as a Null value, so the
            // caller's type check reports it; a null version or providers object fails this way.
            if (null_is_absent && value->kind == Kind::Null) return nullptr;
            return value;
        }
        return nullptr;
    }

    // A null required field is found here and then fails its type check. An absent one is reported
    // here, at the object's closing bracket.
    const Value* required(std::string_view key) const {
        const Value* value = optional(key, false);
        if (!value) fault_.fail(fmt::format("missing field `{}`", key), object_.end);
        return value;
    }

  private:
    const Value& object_;
    Fault& fault_;
    std::vector<std::string_view> names_;
    // Indexed like the listed names; a null value pointer marks a name not seen in the object.
    std::array<std::pair<std::string_view, const Value*>, 8> found_{};
    bool ok_ = true;
};

bool read_object(const Value& value, std::string_view expected, Fault& fault) {
    if (value.kind == Kind::Object) return true;
    return fault.invalid_type(value, expected);
}

// The callers pass either a present value or the nullptr from required, which has already recorded
// the missing field, so a null pointer returns false without adding a second error.
bool read_string(const Value* value, std::string& out, Fault& fault) {
    if (!value) return false;
    if (value->kind != Kind::String) return fault.invalid_type(*value, "a string");
    out = value->text;
    return true;
}

// Absent, or null turned into absent by Record, leaves out untouched and succeeds; a present value
// must be a string.
bool read_optional_string(const Value* value, std::optional<std::string>& out, Fault& fault) {
    if (!value) return true;
    std::string text;
    if (!read_string(value, text, fault)) return false;
    out = std::move(text);
    return true;
}

bool read_unsigned(const Value* value, std::uint64_t max, std::uint64_t& out, Fault& fault) {
    if (!value) return false;
    // Any number text with a sign, fraction or exponent is a type error, so 1.0 and 5e2 fail even
    // though they equal integers.
    if (value->kind != Kind::Number || value->text.find_first_of("-.eE") != std::string::npos)
        return fault.invalid_type(*value, "a non-negative integer");
    // An integer too large for 64 bits, or above max, is a value error. For version, max is
    // UINT32_MAX, so one more than it fails with "expected an integer from 0 to 4294967295".
    if (!value->is_unsigned || value->unsigned_value > max) {
        return fault.fail(fmt::format("invalid value: {}, expected an integer from 0 to {}",
                                      json::found(*value), max),
                          value->at);
    }
    out = value->unsigned_value;
    return true;
}

// Both amount and currency are required, and the amount may use the whole 64-bit range.
bool read_price(const Value* value, Price& out, Fault& fault) {
    if (!value) return false;
    if (!read_object(*value, "a price object", fault)) return false;
    Record record(*value, {"amount", "currency"}, fault);
    if (!record.ok()) return false;
    return read_unsigned(record.required("amount"), UINT64_MAX, out.amount, fault) &&
           read_string(record.required("currency"), out.currency, fault);
}

// Absent leaves the NonConsumable default in place. Only the exact lower-case names are accepted,
// so "Consumable" is an unknown variant.
bool read_product_type(const Value* value, ProductType& out, Fault& fault) {
    if (!value) return true;
    if (value->kind != Kind::String) return fault.invalid_type(*value, "a product type");
    if (value->text == "consumable") {
        out = ProductType::Consumable;
    } else if (value->text == "nonconsumable") {
        out = ProductType::NonConsumable;
    } else {
        return fault.fail(fmt::format("unknown variant `{}`, expected `consumable` or "
                                      "`nonconsumable`",
                                      value->text),
                          value->at);
    }
    return true;
}

bool read_product(const Value& value, IapProduct& out, Fault& fault) {
    if (!read_object(value, "a product object", fault)) return false;
    // Keys outside these seven are ignored, so extra data in a product does not fail the file.
    Record record(
        value,
        {"id", "productType", "name", "description", "price", "appleProductId", "googleProductId"},
        fault);
    // productType below is read with null passed through, so a null type fails its type check
    // instead of keeping the default.
    if (!record.ok()) return false;
    // Absent required fields are reported in the order of the record.
    return read_string(record.required("id"), out.id, fault) &&
           read_product_type(record.optional("productType", false), out.product_type, fault) &&
           read_string(record.required("name"), out.name, fault) &&
           read_optional_string(record.optional("description"), out.description, fault) &&
           read_price(record.required("price"), out.price, fault) &&
           read_optional_string(record.optional("appleProductId"), out.apple_product_id, fault) &&
           read_optional_string(record.optional("googleProductId"), out.google_product_id, fault);
}

// The products array is required, and the first bad product stops the whole read.
bool read_products(const Value* value, std::vector<IapProduct>& out, Fault& fault) {
    if (!value) return false;
    if (value->kind != Kind::Array) return fault.invalid_type(*value, "an array of products");
    out.reserve(value->items.size());
    for (const Value& item : value->items) {
        IapProduct product;
        if (!read_product(item, product, fault)) return false;
        out.push_back(std::move(product));
    }
    return true;
}

// An absent providers object leaves every platform unset. A null one is a type error because
// from_json passes null through, while a null platform entry counts as absent.
bool read_providers(const Value* value, ProviderMapping& out, Fault& fault) {
    if (!value) return true;
    if (!read_object(*value, "a providers object", fault)) return false;
    Record record(*value, {"ios", "android", "web", "desktop"}, fault);
    return record.ok() && read_optional_string(record.optional("ios"), out.ios, fault) &&
           read_optional_string(record.optional("android"), out.android, fault) &&
           read_optional_string(record.optional("web"), out.web, fault) &&
           read_optional_string(record.optional("desktop"), out.desktop, fault);
}

// The server entry is set only after endpoint and token both pass; token must be a string when
// present and is then discarded.
bool read_server(const Value* value, std::optional<IapServerConfig>& out, Fault& fault) {
    if (!value) return true;
    if (!read_object(*value, "a server object", fault)) return false;
    Record record(*value, {"endpoint", "token"}, fault);
    IapServerConfig server;
    std::optional<std::string> token;
    if (!record.ok() || !read_string(record.required("endpoint"), server.endpoint, fault) ||
        !read_optional_string(record.optional("token"), token, fault))
        return false;
    out = std::move(server);
    return true;
}

// Bytes go through unsigned char because std::tolower needs a value representable as unsigned
// char.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

struct Symbol {
    std::string_view code;
    std::string_view symbol;
};

// Looked up by exact match on upper-case codes. Several codes share a symbol, and some symbols end
// with a space so the number does not run into the letters.
constexpr Symbol kSymbols[] = {
    {"USD", "$"},   {"EUR", "€"},   {"GBP", "£"},   {"JPY", "¥"},   {"KRW", "₩"},   {"CNY", "¥"},
    {"INR", "₹"},   {"BRL", "R$"},  {"CAD", "CA$"}, {"AUD", "A$"},  {"MXN", "MX$"}, {"CHF", "CHF "},
    {"NZD", "NZ$"}, {"SEK", "kr "}, {"NOK", "kr "}, {"DKK", "kr "}, {"PLN", "zł "}, {"RUB", "₽"},
    {"TRY", "₺"},   {"THB", "฿"},   {"VND", "₫"},   {"IDR", "Rp "}, {"SGD", "S$"},  {"HKD", "HK$"},
    {"TWD", "NT$"}, {"ZAR", "R "},
};

// Currencies whose prices have no minor units.
constexpr std::string_view kWholeCurrencies[] = {"JPY", "KRW", "VND", "IDR"};

}  // namespace

// Returns an empty view for a value outside the enumerators, as provider_name below does.
std::string_view platform_name(Platform platform) {
    switch (platform) {
        case Platform::Ios:
            return "Ios";
        case Platform::Android:
            return "Android";
        case Platform::Web:
            return "Web";
        case Platform::Desktop:
            return "Desktop";
    }
    return "";
}

std::string_view provider_name(IapProvider provider) {
    switch (provider) {
        case IapProvider::Apple:
            return "Apple";
        case IapProvider::Google:
            return "Google";
        case IapProvider::IapServer:
            return "IapServer";
    }
    return "";
}

common::Result<IapConfig> IapConfig::from_json(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed)
        return common::unexpected(std::string(kParseFailed) + json::describe(parsed.error()));
    const Value& root = *parsed;
    Fault fault;
    IapConfig config;
    // The lambda lets each step return false early while config and fault stay in scope for the
    // two outcomes below.
    const bool read = [&] {
        if (!read_object(root, "an iap.json object", fault)) return false;
        Record record(root, {"version", "products", "providers", "iapServer"}, fault);
        if (!record.ok()) return false;
        // Defaults to 1 when the key is absent. A null version is passed through and fails as a
        // type error.
        std::uint64_t version = 1;
        if (const Value* given = record.optional("version", false);
            given && !read_unsigned(given, UINT32_MAX, version, fault))
            return false;
        // The cast is exact because read_unsigned capped the value at UINT32_MAX.
        config.version = static_cast<std::uint32_t>(version);
        // Reading order decides which error is reported: a bad version is found before a missing
        // products array, and products before providers.
        return read_products(record.required("products"), config.products, fault) &&
               read_providers(record.optional("providers", false), config.providers, fault) &&
               read_server(record.optional("iapServer"), config.iap_server, fault);
    }();
    // This path uses the same prefix and describe format as a syntax error, so both kinds of error
    // read alike.
    if (!read) return common::unexpected(std::string(kParseFailed) + json::describe(*fault.error));
    return config;
}

// The name is lower-cased and matched whole against fixed aliases. "StoreKit" becomes "storekit"
// and gives Apple, while "Google Play", with its space, matches none and gives no provider.
std::optional<IapProvider> IapConfig::provider_for_platform(Platform platform) const {
    const std::optional<std::string>* name = nullptr;
    switch (platform) {
        case Platform::Ios:
            name = &providers.ios;
            break;
        case Platform::Android:
            name = &providers.android;
            break;
        case Platform::Web:
            name = &providers.web;
            break;
        case Platform::Desktop:
            name = &providers.desktop;
            break;
    }
    // An unset entry, or an enum value outside the switch, gives no provider.
    if (!name || !*name) return std::nullopt;
    const std::string key = lower(**name);
    if (key == "apple" || key == "storekit") return IapProvider::Apple;
    if (key == "google" || key == "play" || key == "google_play") return IapProvider::Google;
    if (key == "server" || key == "iapserver" || key == "iap_server") return IapProvider::IapServer;
    return std::nullopt;
}

// IapServer sells every product; Apple and Google need their store id to be present, even as an
// empty string. The pointers point into products and stay valid only while that vector is
// unchanged.
std::vector<const IapProduct*> IapConfig::products_for_provider(IapProvider provider) const {
    std::vector<const IapProduct*> out;
    for (const IapProduct& product : products) {
        const bool sold = provider == IapProvider::IapServer ||
                          (provider == IapProvider::Apple && product.apple_product_id) ||
                          (provider == IapProvider::Google && product.google_product_id);
        if (sold) out.push_back(&product);
    }
    return out;
}

std::string_view currency_symbol(std::string_view code) {
    for (const Symbol& entry : kSymbols) {
        if (entry.code == code) return entry.symbol;
    }
    return {};
}

// The code is upper-cased before both lookups, so "usd" finds "$". For 1999 USD the quotient 19
// and remainder 99 print "$19.99", and 5 prints "$0.05" because the remainder is padded to two
// digits. An unknown code has an empty symbol, so 1999 "xyz" prints "19.99".
std::string format_price(std::uint64_t amount, std::string_view currency) {
    std::string code(currency);
    for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string_view symbol = currency_symbol(code);
    // Whole currencies print the amount unchanged, so 500 JPY is "¥500".
    for (const std::string_view whole : kWholeCurrencies) {
        if (code == whole) return fmt::format("{}{}", symbol, amount);
    }
    return fmt::format("{}{}.{:02}", symbol, amount / 100, amount % 100);
}

}  // namespace vezezavor::iap_config
