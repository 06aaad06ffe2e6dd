#pragma once
// A program built from files as the player builds it (preprocessed with its
// imports, parsed, positions mapped), run on a context without a screen
// whose printed text is kept, with a debugger attached.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vezezavor/ast/stmt.hpp"
#include "vezezavor/debug/debug_service.hpp"
#include "vezezavor/interp/exec_context.hpp"
#include "vezezavor/preprocess/preprocess.hpp"

namespace vezezavor::debug::testing {

// A front end that answers each stop with the next planned batch of
// commands (a plain continue once the plan is used up) and keeps every
// event it was sent.
class ScriptedClient final : public DebugServiceClient {
  public:
    void send_event(DebugEvent event) override;
    std::optional<DebugCommand> try_recv_command() override;
    bool has_pending_commands() override;

    void queue(DebugCommand command);

    std::vector<std::vector<DebugCommand>> plan;
    std::vector<DebugEvent> events;

  private:
    std::mutex mutex_;
    std::deque<DebugCommand> queue_;
    std::size_t next_batch_ = 0;
};

class DebugFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the files into a fresh folder; the first is the main file.
    void write_files(const std::map<std::string, std::string>& files);
    // Builds main.bas of the folder and makes a fresh context for it.
    void build();
    void run();
    std::string printed() const { return *output_; }

    std::filesystem::path folder;
    std::shared_ptr<const preprocess::SourceMap> source_map;
    ast::Program program;
    std::unique_ptr<interp::ExecContext> ctx;

  private:
    std::shared_ptr<std::string> output_ = std::make_shared<std::string>();
};

// "entry main.bas:1", "breakpoint lib.bas:2": each stop as reason, the
// last component of its file and its line.
std::vector<std::string> stops(const std::vector<DebugEvent>& events);

}  // namespace vezezavor::debug::testing
