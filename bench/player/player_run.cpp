// Runs a game folder as the player does (same run, same window, renderer and
// engine) and measures it from inside. The game talks to the measurement with
// PRINT lines that begin with "#bench", which never reach the screen:
//   PRINT "#bench start"   presented frames and processor time count from here
//   PRINT "#bench stop"    ... to here, then one line of figures is written
//   PRINT "#bench <text>"  <text> is written to standard output as it is
// The figures line: "frames <n> seconds <wall> fps <n / wall> cpu_ms <processor
// milliseconds of the whole process per presented frame> cpu_s <processor
// seconds of the whole process from start to stop> shots <n> distinct <n>
// peak_rss_mb <peak resident memory of the process>": a screenshot is taken
// every 0.4 s of the measured time, and `distinct` counts those that differ
// from the one before.
//   player_run <game folder>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "graphics_stack.hpp"
#include "vezezavor/input_state/input_builtins.hpp"
#include "vezezavor/input_state/input_state.hpp"
#include "vezezavor/runtime/player.hpp"

namespace {

namespace proto = vozorode_protocol;
using vezezavor::runtime::GraphicsEngine;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kPrefix = "#bench";

constexpr auto kShotInterval = std::chrono::milliseconds(400);

// The process's peak resident memory so far, as the kernel counts it.
double peak_rss_mb() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0.0;
    char line[256];
    double mb = 0.0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        unsigned long kb = 0;
        if (std::sscanf(line, "VmHWM: %lu kB", &kb) == 1) mb = static_cast<double>(kb) / 1024.0;
    }
    std::fclose(status);
    return mb;
}

std::uint64_t fingerprint(const std::vector<std::uint8_t>& pixels) {
    std::uint64_t hash = 1469598103934665603ull;
    for (const std::uint8_t byte : pixels) hash = (hash ^ byte) * 1099511628211ull;
    return hash;
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The player's own graphics stack, counting the frames it presents.
class MeasuredStack final : public GraphicsEngine {
  public:
    explicit MeasuredStack(std::unique_ptr<GraphicsEngine> inner) : inner_(std::move(inner)) {
        stack_ = dynamic_cast<zadovidovar::GraphicsStack*>(inner_.get());
    }

    std::vector<proto::GfxEvent> poll_events() override { return inner_->poll_events(); }
    Outcome process_command(proto::GfxCommand command) override {
        if (const auto* print = command.get_if<proto::PrintCmd>();
            print && print->text.starts_with(kPrefix)) {
            mark(std::string_view(print->text).substr(kPrefix.size()));
            return {};
        }
        return inner_->process_command(std::move(command));
    }
    void render() override { inner_->render(); }
    void present_screen() override {
        const bool shown = stack_ != nullptr && stack_->engine().state().frame_depth == 0;
        if (!measuring_ || !shown) return inner_->present_screen();
        ++frames_;
        // A capture asked for now is made by this presentation; what the
        // renderer still holds from the last one is stale.
        const bool shot = Clock::now() >= next_shot_;
        vozorode::Renderer& renderer = stack_->engine().renderer();
        if (shot) {
            (void)renderer.read_screen_pixels();
            next_shot_ += kShotInterval;
        }
        inner_->present_screen();
        if (!shot) return;
        auto pixels = renderer.read_screen_pixels();
        if (!pixels) return;
        const std::uint64_t print = fingerprint(*pixels);
        if (shots_ == 0 || print != last_shot_) ++distinct_;
        ++shots_;
        last_shot_ = print;
    }
    std::vector<proto::GfxEvent> drain_pending_events() override {
        return inner_->drain_pending_events();
    }
    bool show_exit_confirmation() override { return false; }
    std::optional<Login> show_login_dialog() override { return std::nullopt; }

  private:
    void mark(std::string_view text) {
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        if (text == "start") {
            measuring_ = true;
            frames_ = 0;
            shots_ = 0;
            distinct_ = 0;
            started_ = Clock::now();
            next_shot_ = started_ + kShotInterval;
            cpu_started_ = cpu_seconds();
        } else if (text == "stop" && measuring_) {
            measuring_ = false;
            const double wall = std::chrono::duration<double>(Clock::now() - started_).count();
            const double cpu = cpu_seconds() - cpu_started_;
            std::printf(
                "frames %llu seconds %.3f fps %.2f cpu_ms %.3f cpu_s %.3f shots %llu distinct %llu "
                "peak_rss_mb %.1f\n",
                static_cast<unsigned long long>(frames_), wall,
                wall > 0 ? static_cast<double>(frames_) / wall : 0.0,
                frames_ > 0 ? cpu * 1000.0 / static_cast<double>(frames_) : 0.0, cpu,
                static_cast<unsigned long long>(shots_), static_cast<unsigned long long>(distinct_),
                peak_rss_mb());
        } else {
            std::printf("%.*s\n", static_cast<int>(text.size()), text.data());
        }
        std::fflush(stdout);
    }

    std::unique_ptr<GraphicsEngine> inner_;
    zadovidovar::GraphicsStack* stack_ = nullptr;
    bool measuring_ = false;
    std::uint64_t frames_ = 0;
    std::uint64_t shots_ = 0;
    std::uint64_t distinct_ = 0;
    std::uint64_t last_shot_ = 0;
    Clock::time_point started_{};
    Clock::time_point next_shot_{};
    double cpu_started_ = 0.0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: player_run <game folder>\n");
        return 2;
    }
    vezezavor::runtime::PlayerWiring wiring;
    wiring.graphics_factory =
        [real =
             zadovidovar::graphics_factory()]() -> common::Result<std::unique_ptr<GraphicsEngine>> {
        auto made = real();
        if (!made) return common::unexpected(made.error());
        return std::unique_ptr<GraphicsEngine>(std::make_unique<MeasuredStack>(std::move(*made)));
    };
    wiring.program_name = argv[0];
    wiring.input.process_input_event = vezezavor::input_state::process_input_event;
    wiring.input.clear_all = vezezavor::input_state::clear_all;
    wiring.run_options.input_source = vezezavor::input_state::pseudo_input_source();
    wiring.run_options.families.input = vezezavor::builtins::input::register_;
    const std::vector<std::string> args{argv[1]};
    const int status = vezezavor::runtime::player_main(args, std::move(wiring));
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
