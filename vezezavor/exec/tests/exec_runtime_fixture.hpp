/*
 * Supplies a gtest fixture that parses and builds BASIC source and runs it on a native-services
 * context, using a system client that records errors and exit codes. SetUp creates the client and
 * then builds the context from base_directory and options. After that it links the client to the
 * context's stop flag and registers the builtin functions. run_source chains load and
 * run_with_context. A subclass must set base_directory or options before SetUp runs, because this
 * class reads them only there.
 */
#pragma once
// A run of Vodad BASIC source with a system client that ends the run on an
// exit request, as the player's main loop does, from any thread.

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vezezavor/builder/builder.hpp"
#include "vezezavor/builtins/register.hpp"
#include "vezezavor/exec/exec.hpp"
#include "vezezavor/parser/parser.hpp"
#include "vezezavor/runtime/runtime.hpp"
#include "vezezavor/system/system_service.hpp"

namespace vezezavor::exec::testing {

// Acts on an exit request as the player's main loop does: it sets the
// run's stop flag. Safe to call from any language thread.
class StoppingSystemClient final : public system_service::SystemServiceClient {
  public:
    common::Result<void> send(system_service::SystemCommand command) override {
        // The one lock covers the errors and exits lists, because reports may come from language
        // threads while the test reads them through errors().
        std::lock_guard lock(mutex);
        if (auto* error = std::get_if<system_service::SystemCommand::Error>(&command))
            errors.push_back(*error);
        if (auto* exit = std::get_if<system_service::SystemCommand::Exit>(&command)) {
            exits.push_back(exit->code);
            // stop stays null until SetUp links it, so an exit sent before that point is recorded
            // but stops nothing.
            if (stop) stop->store(true);
        }
        return {};
    }
    common::Result<system_service::SystemEvent> send_blocking(
        system_service::SystemCommand) override {
        // Blocking requests and receiving an event both fail. try_recv_event instead succeeds and
        // reports that no event is pending.
        return common::unexpected(std::string("no blocking requests here"));
    }
    common::Result<std::optional<system_service::SystemEvent>> try_recv_event() override {
        return std::optional<system_service::SystemEvent>();
    }
    common::Result<system_service::SystemEvent> recv_event() override {
        return common::unexpected(std::string("no events here"));
    }

    std::mutex mutex;
    std::shared_ptr<std::atomic<bool>> stop;
    std::vector<system_service::SystemCommand::Error> errors;
    std::vector<std::int32_t> exits;
};

class ExecRuntime : public ::testing::Test {
  protected:
    void SetUp() override {
        system = std::make_shared<StoppingSystemClient>();
        interp::NativeServices services;
        services.system_client = system;
        services.base_directory = base_directory;
        auto made = runtime::with_native_services(std::move(services), options);
        ASSERT_TRUE(made);
        ctx = std::move(*made);
        // The stop flag exists only once the context has been made, so the client is linked to it
        // after construction.
        system->stop = ctx->stop_flag();
        builtins::register_functions(ctx->functions());
    }

    void load(std::string_view source) {
        auto tree = parser::parse(source);
        ASSERT_TRUE(tree) << "syntax error in:\n" << source;
        auto built = builder::build_ast(tree->root());
        ASSERT_TRUE(built) << built.error().message;
        program = std::move(*built);
    }

    void run_source(std::string_view source) {
        load(source);
        run_with_context(program, *ctx);
    }

    // It returns a copy taken under the lock, so the caller can inspect it while other threads
    // might still report.
    std::vector<system_service::SystemCommand::Error> errors() {
        std::lock_guard lock(system->mutex);
        return system->errors;
    }

    // It reads a global and converts it to an integer, which suits counters a program leaves
    // behind.
    std::int64_t global(const std::string& name) { return ctx->get(name).to_integer(); }

    std::optional<std::filesystem::path> base_directory;
    runtime::RunOptions options;
    // The member also has a default value, so system is not null even before SetUp replaces it.
    std::shared_ptr<StoppingSystemClient> system = std::make_shared<StoppingSystemClient>();
    std::unique_ptr<ExecContext> ctx;
    ast::Program program;
};

}  // namespace vezezavor::exec::testing
