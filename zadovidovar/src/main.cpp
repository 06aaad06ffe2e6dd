// The player executable: reads the command line and hands over to the run
// it chooses, with the pieces of this build wired in.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "display.hpp"
#include "graphics_stack.hpp"
#include "vezezavor/input_state/input_builtins.hpp"
#include "vezezavor/input_state/input_state.hpp"
#include "vezezavor/launcher/launcher.hpp"
#include "vezezavor/runtime/player.hpp"

namespace {

vezezavor::runtime::PlayerWiring wiring(const char* program_name) {
    vezezavor::runtime::PlayerWiring wiring;
    wiring.graphics_factory = zadovidovar::graphics_factory();
    // Without a display a bare start says how to name a game instead of
    // opening a launcher window nobody would see.
    // Nor does a game try the default screen there: a text program runs
    // on the standard streams without a word about the missing window, and
    // a game that draws fails on its first SCREEN, drawing or image
    // statement, saying why.
    if (auto missing = zadovidovar::missing_display(zadovidovar::display_environment())) {
        wiring.run_options.no_display = std::move(*missing);
    } else {
        wiring.run_launcher = [] { return vezezavor::launcher::run_launcher(); };
    }
    wiring.program_name = program_name;
    wiring.input.process_input_event = vezezavor::input_state::process_input_event;
    wiring.input.clear_all = vezezavor::input_state::clear_all;
    wiring.run_options.input_source = vezezavor::input_state::pseudo_input_source();
    wiring.run_options.families.input = vezezavor::builtins::input::register_;
    return wiring;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = vezezavor::runtime::player_main(args, wiring(argc > 0 ? argv[0] : ""));
    std::fflush(stdout);
    std::fflush(stderr);
    // Language threads and timers are detached and may still be running;
    // ending here takes them down without tearing the process's statics
    // out from under them.
    std::_Exit(status);
}
