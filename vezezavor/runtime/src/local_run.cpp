// The local run of a game folder or a .rorozaduv bundle.

#include <fmt/format.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>

#include "common/run_stop.hpp"
#include "common/string_escape.hpp"
#include "iap_startup.hpp"
#include "run_limits.hpp"
#include "vaduvozovi/audio_host.hpp"
#include "vaduvozovi_protocol/channel.hpp"
#include "vezezavor/builder/builder.hpp"
#include "vezezavor/exec/exec.hpp"
#include "vezezavor/interp/runtime_error.hpp"
#include "vezezavor/io/local_bus.hpp"
#include "vezezavor/parser/parser.hpp"
#include "vezezavor/preprocess/preprocess.hpp"
#include "vezezavor/rorozaduv/reader.hpp"
#include "vezezavor/runtime/command_line.hpp"
#include "vezezavor/runtime/player.hpp"
#include "vezezavor/system/system_service.hpp"
#include "vezezavor/value/memory_budget.hpp"
#include "vozorode_protocol/channel.hpp"

namespace vezezavor::runtime {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOpenBundleFailed = "Error: Failed to open quasocart {}: {}\n";
constexpr std::string_view kTempDirFailed = "Error: Failed to create temp directory: {}\n";
constexpr std::string_view kExtractFailed = "Error: Failed to extract quasocart: {}\n";
constexpr std::string_view kNotAGame = "Error: {} is not a directory or quasocart file\n";
constexpr std::string_view kChdirFailed = "Error: Failed to change to directory {}: {}\n";
constexpr std::string_view kNoMainFile = "Error: main.vodad or main.bas not found in {}\n";
constexpr std::string_view kBuildFailed = "Error: {}\n";
constexpr std::string_view kAudioPrefix = "[quasoplayer]";
constexpr std::string_view kSaveFolderWarning =
    "[quasoplayer] Warning: Failed to create the save folder {}: {}\n";
constexpr std::string_view kThreadFailed = "failed to spawn thread";
constexpr std::string_view kTempPrefix = "zadovidovar-";
constexpr std::string_view kPlayerDataFolder = "zadovidovar";
// Address space kept aside for the report of an allocation failure.
constexpr std::size_t kReportReserveBytes = std::size_t{16} << 20;

void write_stderr(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// A fresh, uniquely named folder removed with its contents when released.
class TempDir {
  public:
    // `mkdtemp` replaces the trailing XXXXXX of the pattern in place, so the buffer of `pattern`
    // ends up holding the real folder name that is wrapped below.
    static common::Result<TempDir> create() {
        std::error_code error;
        const fs::path base = fs::temp_directory_path(error);
        if (error) return common::unexpected(error.message());
        std::string pattern = (base / (std::string(kTempPrefix) + "XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return common::unexpected(std::string(std::strerror(errno)));
        return TempDir(fs::path(pattern));
    }
    // The moved-from path is cleared so that its destructor skips `remove_all`. Only one owner
    // ever deletes the folder.
    TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    // Move assignment is deleted, so an owned folder can never be replaced without being removed.
    TempDir& operator=(TempDir&&) = delete;
    // Removal errors are ignored, because a destructor has no way to report them.
    ~TempDir() {
        if (path_.empty()) return;
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    explicit TempDir(fs::path path) : path_(std::move(path)) {}
    fs::path path_;
};

// Where a bundle game's saves live: a folder of its own under the user's
// data directory, so they outlive the extracted copy of the bundle.
std::optional<fs::path> bundle_save_folder(const fs::path& bundle) {
    // `XDG_DATA_HOME` is used only when it is set, non-empty and absolute; otherwise the folder
    // falls back to `$HOME/.local/share`. Without either, no save folder is used.
    fs::path data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME");
        xdg && *xdg && fs::path(xdg).is_absolute()) {
        data = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        data = fs::path(home) / ".local" / "share";
    } else {
        return std::nullopt;
    }
    // For example, bundle "/games/space.rorozaduv" with HOME=/home/u gives
    // "/home/u/.local/share/zadovidovar/space".
    const fs::path folder = data / kPlayerDataFolder / bundle.stem();
    std::error_code error;
    fs::create_directories(folder, error);
    // A failure is only warned about; the run goes on with no separate save folder.
    if (error) {
        write_stderr(fmt::format(fmt::runtime(kSaveFolderWarning),
                                 common::debug_quoted(folder.string()), error.message()));
        return std::nullopt;
    }
    return folder;
}

// Error reports name files as the game's author sees them, relative to the
// game folder ("lib/helpers.bas"), never as "./lib/helpers.bas" or a path
// of the machine that runs the game.
void relativize_file_names(preprocess::SourceMap& map) {
    // Keyed by the old string's address, so entries that shared one file name still share one
    // renamed string, and each name is normalized once.
    std::map<const std::string*, std::shared_ptr<const std::string>> renamed;
    for (preprocess::SourceMapEntry& entry : map) {
        if (!entry.file) continue;
        auto [it, fresh] = renamed.try_emplace(entry.file.get());
        if (fresh) {
            // `lexically_normal` drops "./" and resolves ".." segments as text, so
            // "./lib/../lib/helpers.bas" becomes "lib/helpers.bas". `generic_string` writes '/' as
            // the separator.
            it->second = std::make_shared<const std::string>(
                fs::path(*entry.file).lexically_normal().generic_string());
        }
        entry.file = it->second;
    }
}

// `path` is the folder the game runs from. `extracted` owns the temporary copy of a bundle and
// deletes it when the GameFolder is destroyed. `save_root` is set only for bundles.
struct GameFolder {
    fs::path path;
    std::optional<TempDir> extracted;
    std::optional<fs::path> save_root;
};

common::Result<GameFolder, std::string> find_game_folder(const std::string& game_path) {
    std::error_code error;
    // A directory is treated as a game folder even if its name passes the bundle check.
    if (rorozaduv::is_rorozaduv(game_path) && !fs::is_directory(game_path, error)) {
        auto reader = rorozaduv::VodadCartReader::from_file(game_path);
        if (!reader) {
            return common::unexpected(fmt::format(fmt::runtime(kOpenBundleFailed),
                                                  common::debug_quoted(game_path),
                                                  reader.error().display()));
        }
        auto temp = TempDir::create();
        if (!temp)
            return common::unexpected(fmt::format(fmt::runtime(kTempDirFailed), temp.error()));
        if (auto extracted = reader->extract_to(temp->path()); !extracted) {
            return common::unexpected(
                fmt::format(fmt::runtime(kExtractFailed), extracted.error().display()));
        }
        GameFolder folder;
        // The path is copied before the TempDir is moved into the GameFolder, which then keeps the
        // folder alive for the rest of the run.
        folder.path = temp->path();
        folder.extracted.emplace(std::move(*temp));
        folder.save_root = bundle_save_folder(game_path);
        return folder;
    }
    if (!fs::is_directory(game_path, error)) {
        return common::unexpected(
            fmt::format(fmt::runtime(kNotAGame), common::debug_quoted(game_path)));
    }
    // A plain folder has no `save_root`, so saves stay in the folder itself.
    GameFolder folder;
    folder.path = game_path;
    return folder;
}

// Under an address-space limit every malloc arena takes 64 MiB of it when
// made, and the allocator makes up to eight per core: the player's dozen or
// two threads would hold more than a 1 GiB limit before the game has any
// value, and the GL driver's shader compiler crashes when its memory cannot
// be mapped. One arena per 512 MiB of the limit keeps them to an eighth of
// it. A setting of the C library's own is left as it is.
void bound_malloc_arenas() {
    // Returns without changing anything when `MALLOC_ARENA_MAX` is set, when the limit cannot be
    // read, or when there is no limit.
    rlimit address_space{};
    if (std::getenv("MALLOC_ARENA_MAX") || ::getrlimit(RLIMIT_AS, &address_space) != 0 ||
        address_space.rlim_cur == RLIM_INFINITY)
        return;
    constexpr rlim_t kBytesPerArena = rlim_t{512} << 20;
    constexpr rlim_t kMostArenas = 64;
    // For example, a 4 GiB limit gives 8 arenas and a 1 GiB limit gives 2. A 256 MiB limit gives
    // 0, which is raised to 1, and a 64 GiB limit gives 128, which is cut to 64.
    const rlim_t arenas =
        std::clamp<rlim_t>(address_space.rlim_cur / kBytesPerArena, 1, kMostArenas);
    (void)::mallopt(M_ARENA_MAX, static_cast<int>(arenas));
}

}  // namespace

common::Result<void> prepare_run_limits() {
    // A malformed memory-budget setting fails the run before any process-wide state is changed.
    if (auto malformed = memory_budget::environment_error())
        return common::unexpected(std::move(*malformed));
    common::run_stop::clear();
    bound_malloc_arenas();
    common::run_stop::keep_reserve(kReportReserveBytes);
    install_stop_signal_handlers();
    return {};
}

std::function<void()> stop_foreground_tune(vaduvozovi::AudioHost& audio) {
    // Captures the host by reference, so the function must not be called after `audio` is gone.
    // Without a manager it does nothing.
    return [&audio] {
        if (vaduvozovi::AudioManager* manager = audio.manager())
            (void)manager->process_command(vaduvozovi_protocol::audio_command::StopMml{});
    };
}

int run_game(const GameRunRequest& request, PlayerWiring wiring) {
    // The error text is printed after the "Error: " prefix of `kBuildFailed`.
    if (auto ready = prepare_run_limits(); !ready) {
        write_stderr(fmt::format(fmt::runtime(kBuildFailed), ready.error()));
        return kExitFailure;
    }
    auto folder = find_game_folder(request.game_path);
    if (!folder) {
        write_stderr(folder.error());
        return kExitFailure;
    }
    std::error_code error;
    // The root is made absolute before `chdir`, so it still names the game folder afterwards; the
    // I/O bus below is rooted there.
    const fs::path game_root = fs::absolute(folder->path, error);
    if (error || ::chdir(game_root.c_str()) != 0) {
        const std::string reason = error ? error.message() : std::string(std::strerror(errno));
        write_stderr(fmt::format(fmt::runtime(kChdirFailed),
                                 common::debug_quoted(folder->path.string()), reason));
        return kExitFailure;
    }

    std::string main_file;
    // "main.vodad" is preferred when both files exist. Both are looked up relative to the new
    // working directory.
    if (fs::exists("main.vodad", error)) {
        main_file = "main.vodad";
    } else if (fs::exists("main.bas", error)) {
        main_file = "main.bas";
    } else {
        write_stderr(
            fmt::format(fmt::runtime(kNoMainFile), common::debug_quoted(folder->path.string())));
        return kExitFailure;
    }
    // This runs after `chdir`, so iap.json is read from the game folder. A missing or broken file
    // never stops the run.
    const std::optional<iap_config::IapConfig> iap = apply_iap_config();

    auto preprocessed = preprocess::preprocess_file(main_file);
    if (!preprocessed) {
        write_stderr(interp::humanize_preprocess_error(preprocessed.error()) + '\n');
        return kExitFailure;
    }
    // Names are made relative before parsing, so parse errors and the built program both carry the
    // relative names.
    relativize_file_names(preprocessed->source_map);
    auto tree = parser::parse(preprocessed->source);
    if (!tree) {
        write_stderr(interp::humanize_parse_error(tree.error().text(), &preprocessed->source_map) +
                     '\n');
        return kExitFailure;
    }
    auto program = builder::build_ast_with_source_map(tree->root(), preprocessed->source_map);
    if (!program) {
        write_stderr(fmt::format(fmt::runtime(kBuildFailed), program.error().message));
        return kExitFailure;
    }

    auto [gfx_host, gfx_client] = vozorode_protocol::gfx_channel();
    auto [system_host, system_client] = system_service::system_channel();
    auto graphics_client =
        std::make_shared<vozorode_protocol::GfxChannelClient>(std::move(gfx_client));
    auto system_service_client =
        std::make_shared<system_service::SystemChannelClient>(std::move(system_client));
    auto [audio_host, audio_client] = vaduvozovi_protocol::audio_channel();
    vaduvozovi::AudioHost audio = vaduvozovi::AudioHost::create(kAudioPrefix);

    interp::NativeServices services;
    services.graphics_client = graphics_client;
    services.system_client = system_service_client;
    services.audio_client =
        std::make_shared<vaduvozovi_protocol::AudioChannelClient>(std::move(audio_client));
    // Confined to the game folder; a bundle's saves go to its own folder.
    services.io_bus = std::make_shared<io::LocalBus>(game_root, folder->save_root);
    auto context = with_native_services(std::move(services), std::move(wiring.run_options));
    if (!context) {
        write_stderr(fmt::format(fmt::runtime(kBuildFailed), context.error()));
        return kExitFailure;
    }
    interp::ExecContext& ctx = **context;
    // Runs in a background thread. `ctx` and the program are captured by reference and must
    // outlive it; they are declared in this function, and the thread is joined through
    // `InterpreterThread` inside `run_main_loop`.
    ctx.set_main_file(ast::make_file_name(main_file));
    audio.load_music_bank(game_root);
    std::unique_ptr<iap_client::IapClient> purchases =
        start_purchase_client(iap, system_host.event_callback());

    std::unique_ptr<GraphicsEngine> engine;
    int status = kExitOk;
    {
        auto finished = std::make_shared<std::atomic<bool>>(false);
        // A run starts with no key held and no pointer position.
        wiring.input.clear_all();
        std::thread interpreter;
        try {
            interpreter = std::thread([&ctx, &program = *program, finished] {
                exec::run_with_context(program, ctx);
                // The flag is shared through a shared_ptr, so the loop can read it independently
                // of the thread object.
                finished->store(true);
            });
        } catch (const std::system_error&) {
            write_stderr(fmt::format("{}\n", kThreadFailed));
            return kExitFailure;
        }
        HostLoopParts parts{gfx_host,
                            system_host,
                            engine,
                            std::move(wiring.graphics_factory),
                            std::move(wiring.input),
                            ctx.stop_flag(),
                            [&audio, &audio_host = audio_host] { audio.step(audio_host); }};
        parts.purchases = purchases.get();
        parts.on_stop = stop_foreground_tune(audio);
        // Joining is handed to the main loop, which decides when the interpreter thread is waited
        // for.
        InterpreterThread thread{[&interpreter] { interpreter.join(); }, finished};
        status = run_main_loop(std::move(parts), std::move(thread), request.host);
    }
    // The window closes first, so a stop shows at once (closing the sound
    // device waits for its buffers to drain), and before the extracted
    // bundle is removed.
    engine.reset();
    audio.shutdown();
    purchases.reset();
    // The GameFolder is destroyed on return, after this, so an extracted bundle's temporary folder
    // is removed last.
    std::fflush(stdout);
    return status;
}

}  // namespace vezezavor::runtime
