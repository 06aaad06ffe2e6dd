#pragma once
// What the interpreter asks of the player through the system channel: the
// structured report of a runtime error and the request to end the program.
// The player implements it over its system channel; tests record the calls.

#include <cstdint>
#include <string>

#include "common/expected.hpp"
#include "quasoerror/error_report.hpp"

namespace vezezavor::interp {

class SystemServiceClient {
public:
    virtual ~SystemServiceClient() = default;
    // Queue without waiting; an error text when the channel is closed.
    virtual common::Result<void> send_error(quasoerror::ErrorReport report) = 0;
    virtual common::Result<void> send_exit(std::int32_t code) = 0;
};

}  // namespace vezezavor::interp
