/*
 * Supports the debugger tests by building `main.bas` from a temporary folder into a program, a
 * source map and a fresh context. The context's printed text is appended to a string the fixture
 * shares. A scripted client queues commands under a mutex and releases one planned batch of
 * commands for each Stopped event it is sent. Tests call `write_files`, then `build`, then attach
 * a debugger to `ctx` and call `run`. `TearDown` drops the context before deleting the folder.
 */
#include "debug_fixture.hpp"

#include <unistd.h>

#include <fstream>

#include "vezezavor/builder/builder.hpp"
#include "vezezavor/exec/exec.hpp"
#include "vezezavor/parser/parser.hpp"
#include "vezezavor/runtime/runtime.hpp"

namespace vezezavor::debug::testing {
namespace {

// Appends each print's text to the shared string, adding a newline unless the command says not to;
// the fixture holds the same string, so `printed()` sees it.
class KeptOutput final : public interp::TextOutput {
  public:
    explicit KeptOutput(std::shared_ptr<std::string> out) : out_(std::move(out)) {}
    common::Result<void> print(vozorode_protocol::PrintCmd command) override {
        *out_ += command.text;
        if (!command.no_newline) *out_ += '\n';
        return {};
    }

  private:
    std::shared_ptr<std::string> out_;
};

}  // namespace

void ScriptedClient::send_event(DebugEvent event) {
    // Checked before the move below, since `event` is no longer usable afterwards.
    const bool stopped = std::holds_alternative<event::Stopped>(event);
    std::lock_guard lock(mutex_);
    events.push_back(std::move(event));
    if (!stopped) return;
    // Each stop releases the next batch in order; once the plan is used up, a lone Continue
    // answers, so every stop still gets a reply.
    if (next_batch_ < plan.size()) {
        for (DebugCommand& c : plan[next_batch_]) queue_.push_back(std::move(c));
        ++next_batch_;
    } else {
        queue_.push_back(cmd::Continue{});
    }
}

std::optional<DebugCommand> ScriptedClient::try_recv_command() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    DebugCommand c = std::move(queue_.front());
    queue_.pop_front();
    return c;
}

bool ScriptedClient::has_pending_commands() {
    std::lock_guard lock(mutex_);
    return !queue_.empty();
}

// Commands queued here are served ahead of any batch a later stop appends.
void ScriptedClient::queue(DebugCommand command) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(command));
}

void DebugFixture::SetUp() {
    // `mkdtemp` replaces the XXXXXX in place, so the array must be writable; on success it holds
    // the created folder's path.
    char pattern[] = "/tmp/vz-debug-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = pattern;
}

void DebugFixture::TearDown() {
    // The context goes first, then the folder; errors from `remove_all` land in `ignored` instead
    // of throwing.
    ctx.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void DebugFixture::write_files(const std::map<std::string, std::string>& files) {
    for (const auto& [name, text] : files) {
        const auto path = folder / name;
        std::filesystem::create_directories(path.parent_path());
        // Binary mode writes the text byte for byte, without newline translation.
        std::ofstream(path, std::ios::binary) << text;
    }
}

void DebugFixture::build() {
    // A failing ASSERT returns only from this helper and leaves `ctx` as it was, which is why
    // callers test `ctx` afterwards.
    auto pre = preprocess::preprocess_file((folder / "main.bas").string());
    ASSERT_TRUE(pre) << pre.error();
    auto tree = parser::parse(pre->source);
    ASSERT_TRUE(tree) << tree.error().text();
    auto built = builder::build_ast_with_source_map(tree->root(), pre->source_map);
    ASSERT_TRUE(built) << built.error().message;
    program = std::move(*built);
    source_map = std::make_shared<const preprocess::SourceMap>(std::move(pre->source_map));
    runtime::RunOptions options;
    options.text_output = std::make_shared<KeptOutput>(output_);
    auto made = runtime::with_native_services(interp::NativeServices{}, std::move(options));
    ASSERT_TRUE(made) << made.error();
    ctx = std::move(*made);
    // Cleared so that only text printed by the coming run is seen.
    output_->clear();
}

void DebugFixture::run() {
    exec::run_with_context(program, *ctx);
}

std::vector<std::string> stops(const std::vector<DebugEvent>& events) {
    std::vector<std::string> out;
    for (const DebugEvent& e : events) {
        const auto* s = std::get_if<event::Stopped>(&e);
        if (!s) continue;
        // Stops without a file show as "-".
        std::string file = s->file ? std::filesystem::path(*s->file).filename().string() : "-";
        out.push_back(std::string(stop_reason_text(s->reason)) + " " + file + ":" +
                      std::to_string(s->line));
    }
    return out;
}

}  // namespace vezezavor::debug::testing
