// libFuzzer target for the debug adapter's input: framing, the JSON reader
// and the request and argument records, over whatever bytes an editor (or
// anything else on standard input) might send.

#include <cstdint>
#include <memory>
#include <string>

#include "vezezavor/debug/dap/transport.hpp"
#include "vezezavor/debug/dap/types.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vezezavor::debug::dap;
    DapReader reader(
        std::make_unique<MemorySource>(std::string(reinterpret_cast<const char*>(data), size)));
    for (int i = 0; i < 64; ++i) {
        auto request = reader.read();
        if (!request) break;
        (void)read_launch_arguments(request->arguments);
        (void)read_set_breakpoints_arguments(request->arguments);
        (void)read_evaluate_arguments(request->arguments);
        (void)read_variables_arguments(request->arguments);
        (void)dump_json(request->arguments);
    }
    return 0;
}
