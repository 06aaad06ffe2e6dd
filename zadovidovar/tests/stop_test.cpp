// A stop ends a running game promptly whatever the program is doing: inside
// a 10 MB GPRINT, a long foreground PLAY, a PAUSE, an INPUT, a busy loop or
// a timer's firing.
// SIGTERM goes to the player executable running as its own process; the
// window's close goes to the player's local run in this process, as SDL
// delivers it. Both run in the real graphics stack under the video driver
// the environment names (offscreen when none). Each latency is printed; the
// goal is 100 ms, the bound checked here kStopBound.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/run_stop.hpp"
#include "common/testing/test_paths.hpp"
#include "graphics_stack.hpp"
#include "vezezavor/input_state/input_builtins.hpp"
#include "vezezavor/input_state/input_state.hpp"
#include "vezezavor/runtime/player.hpp"
#include "vozorode/window/sdl_gamepad.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Sanitizer builds run several times slower, beside the rest of the suite:
// there the bound only tells a prompt end from a wait that never ends. The
// 1 s bound holds for the optimised player.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr Clock::duration kStopBound = 10s;
#else
constexpr Clock::duration kStopBound = 1s;
#endif

// Each program writes ready.txt just before its long operation.
constexpr const char* kReady =
    "OPEN \"ready.txt\" FOR OUTPUT AS #1\nPRINT #1, \"ready\"\nCLOSE #1\n";

struct StopProgram {
    const char* name;
    std::string source;
};

std::vector<StopProgram> stop_programs() {
    const std::string ready = kReady;
    return {
        {"a 10 MB GPRINT",
         "S$ = STRING$(10000000, \"A\")\n" + ready + "DO\nGPRINT S$;\nYIELD\nLOOP\n"},
        {"a long PLAY", ready + "PLAY \"T60 L1 CDEFGABCDEFGAB\"\n"},
        {"a PAUSE", ready + "PAUSE\n"},
        {"an INPUT", ready + "INPUT \"Name\"; N$\nDO\nYIELD\nLOOP\n"},
        {"a busy loop", ready + "DO\nX = X + 1\nIF X MOD 20000 = 0 THEN\nYIELD\nEND IF\nLOOP\n"},
        {"a timer's firing in a long DELAY",
         "SUB FIRING\n" + ready +
             "DELAY 600000\nEND SUB\nCALL TIMER FIRING() AFTER 10 MILLISECONDS AS \"t\"\n"
             "DO\nYIELD\nLOOP\n"},
    };
}

// A fresh folder, removed with its contents when released.
class GameFolder {
  public:
    explicit GameFolder(const std::string& source) {
        std::string pattern = (fs::temp_directory_path() / "vz-stop-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
        std::ofstream(path_ / "main.bas") << source;
    }
    ~GameFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    bool ready() const { return fs::exists(path_ / "ready.txt"); }
    std::string read(const std::string& name) const {
        std::ifstream in(path_ / name);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

  private:
    fs::path path_;
};

bool wait_until_ready(const GameFolder& game, Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    while (!game.ready()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    // Well inside the long operation.
    std::this_thread::sleep_for(300ms);
    return true;
}

void report(const char* stop, const char* program, Clock::duration latency) {
    std::printf("[ latency  ] %s during %s: %lld ms\n", stop, program,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(latency).count()));
    std::fflush(stdout);
}

// The player on `game`, its standard input a pipe nobody writes to (so a
// console read waits), its standard error into the game folder.
pid_t start_player(const GameFolder& game, int stdin_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
    const std::string err = (game.path() / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    env_text.emplace_back("SDL_AUDIODRIVER=dummy");
    if (!std::getenv("SDL_VIDEODRIVER")) env_text.emplace_back("SDL_VIDEODRIVER=offscreen");
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = VZ_PLAYER_PATH;
    std::string folder = game.path().string();
    char* argv[] = {program.data(), folder.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

TEST(PlayerStop, SigtermEndsTheRunPromptly) {
    for (const StopProgram& program : stop_programs()) {
        GameFolder game(program.source);
        int input[2];
        ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
        const pid_t pid = start_player(game, input[0]);
        ::close(input[0]);
        ASSERT_NE(pid, 0);
        if (!wait_until_ready(game, 60s)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            ::close(input[1]);
            FAIL() << program.name << " never got ready: " << game.read("stderr.txt");
        }
        const auto sent = Clock::now();
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        int wstatus = 0;
        pid_t ended = 0;
        while ((ended = ::waitpid(pid, &wstatus, WNOHANG)) == 0 && Clock::now() - sent < 10s)
            std::this_thread::sleep_for(1ms);
        const auto latency = Clock::now() - sent;
        if (ended == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
        }
        ::close(input[1]);
        report("SIGTERM", program.name, latency);
        EXPECT_LT(latency, kStopBound) << program.name;
        // The run ended itself, as for a closed window, with a shell's
        // status for SIGTERM.
        ASSERT_TRUE(WIFEXITED(wstatus)) << program.name << ": " << game.read("stderr.txt");
        EXPECT_EQ(WEXITSTATUS(wstatus), 128 + SIGTERM) << program.name;
    }
}

vezezavor::runtime::PlayerWiring player_wiring(std::atomic<bool>& window) {
    vezezavor::runtime::PlayerWiring wiring;
    wiring.graphics_factory = [&window, real = zadovidovar::graphics_factory()]()
        -> common::Result<std::unique_ptr<vezezavor::runtime::GraphicsEngine>> {
        auto made = real();
        if (made) window = true;
        return made;
    };
    wiring.input.process_input_event = vezezavor::input_state::process_input_event;
    wiring.input.clear_all = vezezavor::input_state::clear_all;
    wiring.run_options.input_source = vezezavor::input_state::pseudo_input_source();
    wiring.run_options.families.input = vezezavor::builtins::input::register_;
    return wiring;
}

// What SDL queues when the user closes the game's only window.
void close_the_window() {
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&close);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

TEST(PlayerStop, ClosingTheWindowEndsTheRunPromptly) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const fs::path cwd = fs::current_path();
    // Standard input that never delivers a line.
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    const int saved_stdin = ::dup(0);
    ::dup2(input[0], 0);
    std::atomic<bool> window{false};
    for (const StopProgram& program : stop_programs()) {
        GameFolder game(program.source);
        Clock::time_point closed{};
        bool got_ready = false;
        std::thread closer([&] {
            got_ready = wait_until_ready(game, 60s);
            closed = Clock::now();
            // Without a display there is no window to close: the run is
            // stopped the other way, and the test skipped.
            if (window)
                close_the_window();
            else
                common::run_stop::request_signal(SIGTERM);
        });
        vezezavor::runtime::GameRunRequest request;
        request.game_path = game.path().string();
        const int status = vezezavor::runtime::run_game(request, player_wiring(window));
        const auto ended = Clock::now();
        closer.join();
        fs::current_path(cwd);
        // A run may end on the close before taking it from the queue: the
        // next run must not find it there.
        vozorode::window::SdlEventQueue& queue = vozorode::window::SdlEventQueue::instance();
        queue.pump();
        (void)queue.take_window_events();
        if (!window) break;
        ASSERT_TRUE(got_ready) << program.name;
        report("closing the window", program.name, ended - closed);
        EXPECT_LT(ended - closed, kStopBound) << program.name;
        EXPECT_EQ(status, 0) << program.name;
    }
    ::dup2(saved_stdin, 0);
    ::close(saved_stdin);
    ::close(input[0]);
    ::close(input[1]);
    // The run turned SIGTERM and SIGINT into stop requests for its time.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    common::run_stop::clear();
    if (!window) GTEST_SKIP() << "no display to open a window on";
}

}  // namespace
