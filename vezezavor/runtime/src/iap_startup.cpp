/*
 * Reads iap.json from the working directory, parses it into an IapConfig and logs each step to
 * standard error, all for the desktop platform. When the desktop provider is a store, it turns
 * that provider's products into purchase items and publishes them to the purchase state. When it
 * is the purchase server, the item list is left for the server to fill. `apply_iap_config` must
 * run first: `start_purchase_client` only reads the config it returned, and spawns a client only
 * for the server provider with an endpoint.
 */
#include "iap_startup.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/string_escape.hpp"
#include "vezezavor/purchase/purchase.hpp"

namespace vezezavor::runtime {
namespace {

namespace fs = std::filesystem;
using iap_config::IapProvider;
using iap_config::Platform;

// A relative name, so the file is looked up in whatever the working directory is when
// `apply_iap_config` runs.
constexpr const char* kConfigFile = "iap.json";
constexpr std::string_view kReadFailed = "[quasoplayer] Warning: Failed to read iap.json: {}\n";
constexpr std::string_view kParseWarning = "[quasoplayer] Warning: {}\n";
constexpr std::string_view kLoaded = "[quasoplayer] IAP config loaded, platform: {}\n";
constexpr std::string_view kNoProvider =
    "[quasoplayer] No IAP provider configured for platform {}\n";
constexpr std::string_view kProvider = "[quasoplayer] IAP provider: {}\n";
constexpr std::string_view kProductsLoaded = "[quasoplayer] Loaded {} products for {}\n";
constexpr std::string_view kEndpointConfigured = "[quasoplayer] IAP Server endpoint configured\n";
constexpr std::string_view kSpawning = "[quasoplayer] Spawning IAP client for endpoint: {}\n";
constexpr std::string_view kNoEndpoint =
    "[quasoplayer] Warning: IAP Server provider configured but no endpoint\n";

void write_stderr(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// Reads the whole file in 4096-byte chunks, returning the `strerror` text on failure. A short read
// ends the loop, whether at end of file or on an error, and `ferror` then tells which. For
// example, a 10000-byte file reads as 4096, 4096 and 1808, while an 8192-byte file needs a third
// read that returns 0.
common::Result<std::string> read_file(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return common::unexpected(std::string(std::strerror(errno)));
    std::string text;
    char chunk[4096];
    while (true) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
        text.append(chunk, got);
        if (got < sizeof chunk) break;
    }
    // `errno` is captured before `fclose`, which may overwrite it.
    const int error = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (error != 0) return common::unexpected(std::string(std::strerror(error)));
    return text;
}

}  // namespace

std::optional<iap_config::IapConfig> apply_iap_config() {
    std::error_code ignored;
    // A missing file, or one whose existence cannot be checked, returns nullopt without any
    // message.
    if (!fs::exists(kConfigFile, ignored)) return std::nullopt;
    auto text = read_file(kConfigFile);
    if (!text) {
        write_stderr(fmt::format(fmt::runtime(kReadFailed), text.error()));
        return std::nullopt;
    }
    auto config = iap_config::IapConfig::from_json(*text);
    if (!config) {
        // The parse message has its control characters escaped before it reaches the terminal.
        write_stderr(
            fmt::format(fmt::runtime(kParseWarning), common::escape_controls(config.error())));
        return std::nullopt;
    }
    const std::string_view platform = iap_config::platform_name(Platform::Desktop);
    write_stderr(fmt::format(fmt::runtime(kLoaded), platform));
    const std::optional<IapProvider> provider = config->provider_for_platform(Platform::Desktop);
    if (!provider) {
        write_stderr(fmt::format(fmt::runtime(kNoProvider), platform));
        // The parsed config is still returned, so the caller keeps it even though nothing was set
        // up.
        return std::move(*config);
    }
    const std::string_view name = iap_config::provider_name(*provider);
    write_stderr(fmt::format(fmt::runtime(kProvider), name));
    if (*provider == IapProvider::IapServer) {
        // The items arrive from the server once it is connected.
        if (config->iap_server) write_stderr(kEndpointConfigured);
        return std::move(*config);
    }
    std::vector<purchase::PurchaseItem> items;
    for (const iap_config::IapProduct* product : config->products_for_provider(*provider)) {
        // A product without a description gets an empty string, and the price is formatted from
        // its amount and currency.
        items.push_back(purchase::PurchaseItem{
            product->id, product->name, product->description.value_or(std::string()),
            iap_config::format_price(product->price.amount, product->price.currency), false});
    }
    write_stderr(fmt::format(fmt::runtime(kProductsLoaded), items.size(), name));
    // The items are published before purchases are marked available.
    purchase::set_purchase_items(std::move(items));
    purchase::set_purchase_available(true);
    return std::move(*config);
}

std::unique_ptr<iap_client::IapClient> start_purchase_client(
    const std::optional<iap_config::IapConfig>& config,
    system_service::SystemEventCallback callback) {
    // An absent config, an absent desktop provider (nullopt compares unequal) or a store provider
    // all give no client, with no message.
    if (!config || config->provider_for_platform(Platform::Desktop) != IapProvider::IapServer)
        return nullptr;
    if (!config->iap_server) {
        write_stderr(kNoEndpoint);
        return nullptr;
    }
    // Only the logged copy of the endpoint is escaped; the spawn receives the endpoint unchanged.
    write_stderr(fmt::format(fmt::runtime(kSpawning),
                             common::escape_controls(config->iap_server->endpoint)));
    return iap_client::spawn_iap_client(config->iap_server->endpoint, std::move(callback));
}

}  // namespace vezezavor::runtime
