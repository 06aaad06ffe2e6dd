#pragma once
// The composition of a run: everything the root context of a program needs,
// built in one place and chosen once. The player, the debug adapter and the
// end-to-end tests all make their contexts here, so a run never meets a
// missing service at the point of use: each service is a real backend or a
// null one.

#include <memory>
#include <optional>
#include <string>

#include "common/expected.hpp"
#include "vezezavor/builtins/pseudo.hpp"
#include "vezezavor/builtins/register.hpp"
#include "vezezavor/interp/console.hpp"
#include "vezezavor/interp/exec_context.hpp"

namespace vozorode_protocol {
class GfxServiceClient;
}

namespace vezezavor::runtime {

// What a host may choose beyond the service record.
struct RunOptions {
    // The process-wide input state as the input pseudo-variables read it;
    // without one they read as before any input.
    std::shared_ptr<const builtins::pseudo::InputSource> input_source;
    // The builtin families owned by the input, sprite and audio sides.
    builtins::OtherFamilies families;
    // Replace the text-output and line-input roads that the record implies.
    std::shared_ptr<interp::TextOutput> text_output;
    std::shared_ptr<interp::LineInput> line_input;
    // Why no window can open, where the host knows it (no display): the
    // run skips the default screen instead of asking for one that must
    // fail, and a statement that needs a screen fails with this reason.
    std::optional<std::string> no_display;
};

// The root context of a run, complete with its buses, managers,
// pseudo-variables and builtins. Text output and line input go over the
// graphics client when there is one (the host serves them), else to the
// process's standard output and input. Without a system client the run
// gets one that drops what it is sent.
common::Result<std::unique_ptr<interp::ExecContext>> with_native_services(
    interp::NativeServices services, RunOptions options = {});

// The roads by themselves, for hosts and tests that pick their own.
std::shared_ptr<interp::TextOutput> text_output_over(
    std::shared_ptr<vozorode_protocol::GfxServiceClient> client);
std::shared_ptr<interp::LineInput> line_input_over(
    std::shared_ptr<vozorode_protocol::GfxServiceClient> client);
std::shared_ptr<interp::TextOutput> standard_text_output();
std::shared_ptr<interp::LineInput> standard_line_input();

}  // namespace vezezavor::runtime
