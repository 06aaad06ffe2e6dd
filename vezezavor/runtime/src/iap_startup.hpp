#pragma once
// What a local run does with the game's iap.json: read it before the
// program is parsed, fill the purchase state for a store provider, and,
// once the channels exist, start the purchase-server client when the
// desktop provider is the game's own server. Every line goes to standard
// error; a missing file is silent and a broken one only warned about.

#include <memory>
#include <optional>

#include "vezezavor/iap_client/iap_client.hpp"
#include "vezezavor/iap_config/iap_config.hpp"
#include "vezezavor/system/system_service.hpp"

namespace vezezavor::runtime {

// Reads iap.json from the working directory (the game folder).
std::optional<iap_config::IapConfig> apply_iap_config();

// The run's purchase client, or none.
std::unique_ptr<iap_client::IapClient> start_purchase_client(
    const std::optional<iap_config::IapConfig>& config,
    system_service::SystemEventCallback callback);

}  // namespace vezezavor::runtime
