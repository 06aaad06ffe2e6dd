/*
 * Replaces the runtime fixture's setup with one that connects a recording graphics host and the
 * input builtin family to the context, rooted at a newly made temporary folder. The process-wide
 * input state is reset both before and after each test. TearDown deletes the folder along with
 * whatever write() put in it. sent() and text_state() read back what a run did on screen.
 */
#pragma once
// A run on a screen served by the recording graphics host, with the input
// builtins and a fresh game folder.

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "exec_runtime_fixture.hpp"
#include "vezezavor/input_state/input_builtins.hpp"
#include "vezezavor/input_state/input_state.hpp"
#include "vozorode_protocol/testing/recording_gfx_host.hpp"

namespace vezezavor::exec::testing {

class ExecScreen : public ExecRuntime {
  protected:
    void SetUp() override {
        input_state::reset_for_tests();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vz-exec-screen-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so the string's buffer becomes the path of the
        // created folder. A null result means the folder could not be made.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        system = std::make_shared<StoppingSystemClient>();
        interp::NativeServices services;
        services.system_client = system;
        services.graphics_client = host.client();
        services.base_directory = folder;
        runtime::RunOptions run_options;
        run_options.input_source = input_state::pseudo_input_source();
        run_options.families.input = builtins::input::register_;
        auto made = runtime::with_native_services(std::move(services), std::move(run_options));
        ASSERT_TRUE(made);
        ctx = std::move(*made);
        system->stop = ctx->stop_flag();
    }
    void TearDown() override {
        input_state::reset_for_tests();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void write(const std::string& name, const std::string& content) {
        // Binary mode stores the content byte for byte, with no newline translation.
        std::ofstream(folder / name, std::ios::binary) << content;
    }
    // What the program sent after the default screen's window request.
    std::vector<vozorode_protocol::GfxCommand> sent() {
        EXPECT_TRUE(host.sync());
        std::vector<vozorode_protocol::GfxCommand> all = host.commands();
        // The first command is dropped only when it is the window request, so a run that opened no
        // window loses nothing.
        if (!all.empty() && all.front().kind() == vozorode_protocol::GfxCommandKind::CreateWindow)
            all.erase(all.begin());
        return all;
    }
    std::string only_error() {
        const auto reported = errors();
        // It expects exactly one error. When none came it returns empty text, so the caller's
        // comparison fails instead of indexing an empty vector.
        EXPECT_EQ(reported.size(), 1u);
        return reported.empty() ? "" : reported[0].message;
    }
    // The current layer's text state, with every earlier run's changes.
    interp::LayerTextState text_state() { return ctx->get_layer_text_state(0); }

    std::filesystem::path folder;
    vozorode_protocol::testing::RecordingGfxHost host;
};

}  // namespace vezezavor::exec::testing
