#include "vezezavor/runtime/runtime.hpp"

#include "vaduvozovi_protocol/no_audio.hpp"
#include "vaduvozovi_protocol/service.hpp"
#include "vezezavor/audio_bus/audio_bus.hpp"
#include "vezezavor/behavior/engine.hpp"
#include "vezezavor/builtins/audio.hpp"
#include "vezezavor/builtins/purchase.hpp"
#include "vezezavor/builtins/sprites.hpp"
#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/graphics_bus/render_manager.hpp"
#include "vezezavor/input_state/input_state.hpp"
#include "vezezavor/interp/rng.hpp"
#include "vezezavor/io/file_handle_manager.hpp"
#include "vezezavor/io/local_bus.hpp"
#include "vezezavor/pattern/pattern_engine.hpp"
#include "vezezavor/rorozaduv/vfs_service.hpp"
#include "vezezavor/threads/event_manager.hpp"
#include "vezezavor/threads/thread_manager.hpp"
#include "vezezavor/threads/timer_manager.hpp"

namespace vezezavor::runtime {
namespace {

namespace sys = system_service;

// Both refusals of `NullSystemClient` fail with this one message, so a program sees the same error
// from a blocking request and from waiting for an event.
constexpr std::string_view kNoSystemService = "no system service in this run";

// The system service of a run that has no host to end it: commands are
// dropped, requests are refused.
class NullSystemClient final : public sys::SystemServiceClient {
  public:
    // A fire-and-forget command reports success, so a program that sends one without a host goes
    // on running.
    common::Result<void> send(sys::SystemCommand) override { return {}; }
    common::Result<sys::SystemEvent> send_blocking(sys::SystemCommand) override {
        return common::unexpected(std::string(kNoSystemService));
    }
    // Polling succeeds with an empty optional, meaning "nothing pending" rather than an error,
    // whereas `recv_event` below fails because no event will ever come.
    common::Result<std::optional<sys::SystemEvent>> try_recv_event() override {
        return std::optional<sys::SystemEvent>();
    }
    common::Result<sys::SystemEvent> recv_event() override {
        return common::unexpected(std::string(kNoSystemService));
    }
};

namespace vp = vaduvozovi_protocol;

// The audio side of a run without an audio host, as the player without a
// sound device: commands are dropped and requests get the answer of a host
// without an engine, so the game runs silent.
class NullAudioClient final : public vp::AudioServiceClient {
  public:
    common::Result<void> send(vp::AudioCommand) override { return {}; }
    // Each request gets whatever `vp::no_audio_answer` gives for that command, so the answer
    // depends on the command rather than being one fixed error.
    common::Result<vp::AudioEvent> send_blocking(vp::AudioCommand command) override {
        return vp::no_audio_answer(command);
    }
    common::Result<std::optional<vp::AudioEvent>> try_recv_event() override {
        return std::optional<vp::AudioEvent>();
    }
    common::Result<vp::AudioEvent> recv_event() override {
        return common::unexpected(std::string(vp::kAudioNotAvailable));
    }
};

// Preference order: an explicit `io_bus`, else a `VfsBus` wrapping `vfs_handler`, else a
// `LocalBus` rooted at `base_directory`. The chosen member is moved out of `services`, so this
// must run only once per `services`.
std::shared_ptr<io::IoBus> choose_io_bus(interp::NativeServices& services) {
    if (services.io_bus) return std::move(services.io_bus);
    if (services.vfs_handler) return std::make_shared<vfs::VfsBus>(std::move(services.vfs_handler));
    return std::make_shared<io::LocalBus>(services.base_directory);
}

}  // namespace

common::Result<std::unique_ptr<interp::ExecContext>> with_native_services(
    interp::NativeServices services, RunOptions options) {
    interp::ContextParts parts;
    // Must come before the graphics and audio buses, which are both built over `parts.io_bus`.
    parts.io_bus = choose_io_bus(services);
    parts.file_handles = std::make_shared<filehandle::FileHandleManager>();
    if (services.graphics_client) {
        // The bus records the size of each window it opens in the
        // process-wide input state, where the program reads it.
        parts.graphics = std::make_shared<GraphicsBus>(services.graphics_client, parts.io_bus,
                                                       input_state::screen_size_store());
        // The optional is applied only when set; without it the bus keeps its own default screen
        // behaviour.
        if (options.no_display) parts.graphics->skip_default_screen(std::move(*options.no_display));
        parts.render_manager = std::make_shared<RenderManager>();
    }
    // Every language thread draws its behaviour variances from its own
    // generator, so the engine takes the per-thread source.
    parts.behavior_engine = std::make_shared<BehaviorEngine>(interp::thread_random_u64);
    // The pattern engine copies this shared pointer at construction and the audio bus takes it by
    // move afterwards, so the move must stay after `PatternEngine` is made or the engine would
    // receive an empty client.
    std::shared_ptr<vaduvozovi_protocol::AudioServiceClient> audio_client =
        services.audio_client ? std::move(services.audio_client)
                              : std::make_shared<NullAudioClient>();
    // One pattern engine object fills three roles in the context. The last assignment moves the
    // local pointer, after the other two have taken their copies.
    auto patterns = std::make_shared<PatternEngine>(audio_client);
    parts.pattern_engine = patterns;
    parts.pattern_control = patterns;
    parts.tick_driver = std::move(patterns);
    parts.audio_bus = std::make_shared<AudioBus>(std::move(audio_client), parts.io_bus);
    parts.thread_manager = std::make_shared<ThreadManager>();
    parts.timer_manager = std::make_shared<TimerManager>();
    parts.event_manager = std::make_shared<EventManager>();
    parts.system_client = services.system_client ? std::move(services.system_client)
                                                 : std::make_shared<NullSystemClient>();
    // Precedence for text output is: the option, then text over the graphics client, then standard
    // output. Line input below follows the same order.
    if (options.text_output) {
        parts.text_output = std::move(options.text_output);
    } else if (services.graphics_client) {
        parts.text_output = text_output_over(services.graphics_client);
    } else {
        parts.text_output = standard_text_output();
    }
    if (options.line_input) {
        parts.line_input = std::move(options.line_input);
    } else if (services.graphics_client) {
        parts.line_input = line_input_over(services.graphics_client);
    } else {
        parts.line_input = standard_line_input();
    }

    // If `from_parts` fails, its error is returned unchanged and nothing is registered;
    // registration needs a built context.
    auto context = interp::ExecContext::from_parts(std::move(parts));
    if (!context) return context;
    // The input source is moved into the pseudo builtins, so `options.input_source` is empty
    // afterwards.
    builtins::pseudo::register_((*context)->registry(), std::move(options.input_source));
    builtins::purchase::register_((*context)->registry());
    // Defaults fill only empty slots, so a caller's own music or sprite registrar is kept.
    if (!options.families.music) options.families.music = builtins::audio::register_;
    if (!options.families.sprites) options.families.sprites = builtins::sprite::register_;
    builtins::register_functions((*context)->functions(), options.families);
    return context;
}

}  // namespace vezezavor::runtime
