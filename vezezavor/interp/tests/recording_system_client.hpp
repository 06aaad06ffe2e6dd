#pragma once
// A system service end for the interpreter tests: it records every command
// sent to it, with the errors and the exit codes kept apart.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vezezavor/system/system_service.hpp"

namespace vezezavor::interp::testing {

class RecordingSystemClient : public system_service::SystemServiceClient {
  public:
    common::Result<void> send(system_service::SystemCommand command) override {
        if (auto* exit = std::get_if<system_service::SystemCommand::Exit>(&command)) {
            exits.push_back(exit->code);
            if (exit_fails) return common::unexpected(std::string("channel closed"));
            return {};
        }
        commands.push_back(command);
        errors.push_back(std::get<system_service::SystemCommand::Error>(command));
        return {};
    }
    common::Result<system_service::SystemEvent> send_blocking(
        system_service::SystemCommand) override {
        return common::unexpected(std::string("unused"));
    }
    common::Result<std::optional<system_service::SystemEvent>> try_recv_event() override {
        return std::optional<system_service::SystemEvent>();
    }
    common::Result<system_service::SystemEvent> recv_event() override {
        return common::unexpected(std::string("unused"));
    }

    // Whether sending an exit fails, as it does once the player's end is gone.
    bool exit_fails = false;
    std::vector<system_service::SystemCommand> commands;
    std::vector<system_service::SystemCommand::Error> errors;
    std::vector<std::int32_t> exits;
};

}  // namespace vezezavor::interp::testing
