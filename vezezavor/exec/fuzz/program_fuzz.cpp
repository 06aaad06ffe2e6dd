// libFuzzer target for the interpreter: a fuzzed program is parsed, built
// and run with no files, no graphics and no sound, and stopped through the
// run's stop flag once its time is up, as the player's window would.
//
// Input: the program text. Runtime errors are expected; a crash, a leak, a
// stop that is ignored (the run outlives its time by far, reported as a
// libFuzzer timeout) or an abort on exhausted memory is a fault.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "vezezavor/builder/builder.hpp"
#include "vezezavor/exec/exec.hpp"
#include "vezezavor/interp/console.hpp"
#include "vezezavor/interp/exec_context.hpp"
#include "vezezavor/io/io_bus.hpp"
#include "vezezavor/parser/parser.hpp"
#include "vezezavor/runtime/runtime.hpp"

namespace {

using namespace vezezavor;

// How long one program may run before it is told to stop.
constexpr auto kRunTime = std::chrono::milliseconds(100);

class NoFiles final : public io::IoBus {
  public:
    io::IoResult<std::string> load_text(const std::string&, const io::LoadCap&) const override {
        return refuse();
    }
    io::IoResult<void> save_text(const std::string&, const std::string&) const override {
        return common::unexpected(std::string("no files here"));
    }
    io::IoResult<void> check_save_path(const std::string&) const override {
        return common::unexpected(std::string("no files here"));
    }
    bool file_exists(const std::string&) const override { return false; }
    io::IoResult<std::string> load_binary_base64(const std::string&,
                                                 const io::LoadCap&) const override {
        return refuse();
    }
    io::IoResult<std::vector<std::uint8_t>> load_binary(const std::string&,
                                                        const io::LoadCap&) const override {
        return common::unexpected(std::string("no files here"));
    }

  private:
    static io::IoResult<std::string> refuse() {
        return common::unexpected(std::string("no files here"));
    }
};

class NoText final : public interp::TextOutput {
  public:
    common::Result<void> print(vozorode_protocol::PrintCmd) override { return {}; }
};

class NoInput final : public interp::LineInput {
  public:
    common::Result<std::optional<std::string>> read_line(
        vozorode_protocol::StartLineInputCmd) override {
        return std::optional<std::string>();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    auto tree = parser::parse(source);
    if (!tree) return 0;
    auto built = builder::build_ast(tree->root());
    if (!built) return 0;

    interp::NativeServices services;
    services.io_bus = std::make_shared<NoFiles>();
    runtime::RunOptions options;
    options.text_output = std::make_shared<NoText>();
    options.line_input = std::make_shared<NoInput>();
    auto made = runtime::with_native_services(std::move(services), std::move(options));
    if (!made) return 0;
    std::unique_ptr<interp::ExecContext> ctx = std::move(*made);

    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&, stop = ctx->stop_flag()] {
        std::unique_lock guard(lock);
        if (!finished.wait_for(guard, kRunTime, [&] { return done; })) stop->store(true);
    });
    exec::run_with_context(*built, *ctx);
    {
        std::lock_guard guard(lock);
        done = true;
    }
    finished.notify_all();
    watchdog.join();
    return 0;
}
