// PRINT. While the context carries no graphics bus there is no screen, so
// the text takes the standard-output road: a command without position,
// which the installed text output carries (to the player's main loop in
// tests) or which is written to standard output directly.

#include <fmt/format.h>

#include <cstdio>
#include <mutex>

#include "executors.hpp"
#include "texts.hpp"
#include "vezezavor/interp/runtime_error.hpp"
#include "vozorode_protocol/service.hpp"

namespace vezezavor::exec {
namespace {

struct TextOutputSlot {
    std::mutex mutex;
    std::shared_ptr<TextOutput> output;
};

TextOutputSlot& text_output_slot() {
    static TextOutputSlot slot;
    return slot;
}

std::shared_ptr<TextOutput> current_text_output() {
    TextOutputSlot& slot = text_output_slot();
    std::lock_guard lock(slot.mutex);
    return slot.output;
}

class ChannelTextOutput final : public TextOutput {
public:
    explicit ChannelTextOutput(std::shared_ptr<vozorode_protocol::GfxServiceClient> client)
        : client_(std::move(client)) {}
    common::Result<void> print(vozorode_protocol::PrintCmd command) override {
        return client_->send(vozorode_protocol::GfxCommand(std::move(command)));
    }

private:
    std::shared_ptr<vozorode_protocol::GfxServiceClient> client_;
};

common::Result<void> print_to_stdout(const vozorode_protocol::PrintCmd& command) {
    std::string text = command.text;
    if (!command.no_newline) text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (command.no_newline) std::fflush(stdout);
    return {};
}

}  // namespace

void set_text_output(std::shared_ptr<TextOutput> output) {
    TextOutputSlot& slot = text_output_slot();
    std::lock_guard lock(slot.mutex);
    slot.output = std::move(output);
}

std::shared_ptr<TextOutput> text_output_over(std::shared_ptr<vozorode_protocol::GfxServiceClient> client) {
    return std::make_shared<ChannelTextOutput>(std::move(client));
}

void exec_print(const ast::Stmt::Print& s, ExecContext& ctx) {
    std::string text;
    for (std::size_t i = 0; i < s.items.size(); ++i) {
        if (i > 0) text += ' ';
        eval_expr(s.items[i], ctx).append_display(text);
    }
    // The rate only matters on a screen, but its expression still runs.
    if (s.rate) (void)eval_expr(*s.rate, ctx);

    vozorode_protocol::PrintCmd command;
    command.text = std::move(text);
    command.no_newline = s.no_newline;
    const std::shared_ptr<TextOutput> output = current_text_output();
    const common::Result<void> sent = output ? output->print(std::move(command)) : print_to_stdout(command);
    if (!sent) interp::runtime_error(ctx, texts::kPrintKeyword, sent.error());
}

}  // namespace vezezavor::exec
