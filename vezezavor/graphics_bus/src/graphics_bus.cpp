/*
 * The bus's screen opening, frame nesting, named-resource registries and handling of engine
 * events. The constructor wraps the given client in a pixel-batching client, so every command the
 * bus or a statement sends through client() passes the batch first. Each way of opening a screen
 * sends a blocking create command, and on a Ready reply marks the screen open and tries the
 * default palette. A failed default screen, or a host's report of no display, is kept in
 * screen_failure_, which screen_ready() and request() hand back until some screen opens. Frames
 * keep a depth counter under frame_mutex_ so that only the outermost begin and end reach the
 * engine, and each registry has its own mutex, keyed by upper-cased name where it holds names.
 */
#include "vezezavor/graphics_bus/graphics_bus.hpp"

#include "pixel_batch.hpp"

#include "vezezavor/graphics_bus/messages.hpp"
#include "vezezavor/io/io_bus.hpp"
#include "vezezavor/value/text.hpp"

#include <fmt/format.h>

namespace vezezavor {
namespace {

namespace text = graphics_bus_text;
using namespace vozorode_protocol;

// The default screen's size, also recorded as the screen size once that window is Ready.
constexpr std::uint32_t kDefaultScreenWidth = 640;
constexpr std::uint32_t kDefaultScreenHeight = 480;

// Error text for a reply of the wrong kind: the command name fills the first "{}", the event's
// debug text the second.
std::string unexpected_text(std::string_view command, const GfxEvent& event) {
    return fmt::format(text::kUnexpectedResponse, command, debug_text(event));
}

}  // namespace

GraphicsBus::GraphicsBus(std::shared_ptr<vozorode_protocol::GfxServiceClient> client,
                         std::shared_ptr<io::IoBus> io,
                         std::shared_ptr<ScreenSizeStore> screen_size)
    : io_(std::move(io)),
      screen_size_(screen_size ? std::move(screen_size) : std::make_shared<LocalScreenSize>()) {
    // pixels_ is taken from `batching` before it is moved into client_, since the moved-from
    // pointer is empty; client_ owns the object and pixels_ only aliases it.
    auto batching = std::make_shared<graphics_bus_detail::PixelBatchingClient>(std::move(client));
    pixels_ = batching.get();
    client_ = std::move(batching);
}

GraphicsBus::~GraphicsBus() = default;

// --- Screens ----------------------------------------------------------------

GraphicsBus::Status GraphicsBus::init_default_screen() {
    // With any screen already open nothing is sent, so a second call never opens a second window.
    if (is_screen_initialized()) return {};
    auto reply = client_->send_blocking(CreateWindowCmd{
        .width = kDefaultScreenWidth,
        .height = kDefaultScreenHeight,
        .scale_x = 1.0f,
        .scale_y = 1.0f,
        .title = std::string(text::kDefaultScreenTitle),
        .native = false,
        .fullscreen = false,
    });
    // Records the reason before returning it, so every later screen_ready() fails with the same
    // text while no screen is open.
    const auto failed = [this](std::string reason) {
        std::lock_guard lock(screen_failure_mutex_);
        screen_failure_ = reason;
        return common::unexpected(std::move(reason));
    };
    if (!reply) return failed(std::move(reply).error());
    // The default screen takes neither size, mobile flag nor manifest from
    // its reply; it only needs to know that the window exists.
    if (auto* error = reply->get_if<GfxEvent::Error>()) return failed(std::move(error->message));
    // Any reply that is neither Error nor Ready, such as WindowClosed, fails with the
    // unexpected-response text.
    if (!reply->get_if<GfxEvent::Ready>()) return failed(unexpected_text("CreateWindow", *reply));
    // Its size is recorded as every screen's is, so SCREENWIDTH and
    // SCREENHEIGHT tell a program that it has a window.
    screen_size_->set_screen_dimensions(kDefaultScreenWidth, kDefaultScreenHeight);
    finish_screen_open();
    return {};
}

void GraphicsBus::skip_default_screen(std::string no_display) {
    // The recorded reason makes screen_ready() and request() fail until a screen opens, just as a
    // failed default screen does.
    opens_default_screen_ = false;
    std::lock_guard lock(screen_failure_mutex_);
    screen_failure_ = std::move(no_display);
}

GraphicsBus::Status GraphicsBus::screen_ready() const {
    // An open screen wins over a recorded failure: if the default screen failed but a later SCREEN
    // succeeded, statements go on.
    if (is_screen_initialized()) return {};
    std::lock_guard lock(screen_failure_mutex_);
    if (screen_failure_) return common::unexpected(*screen_failure_);
    return {};
}

common::Result<GfxEvent> GraphicsBus::request(GfxCommand command) {
    // The host, which has no engine then, could only answer that it has
    // none, not why.
    if (auto ready = screen_ready(); !ready) return common::unexpected(std::move(ready).error());
    // The reply event is returned whatever its kind; the caller checks for the kind it expects.
    return client_->send_blocking(std::move(command));
}

GraphicsBus::Status GraphicsBus::init_screen_internal(std::uint32_t width, std::uint32_t height,
                                                      std::string title, float scale_x,
                                                      float scale_y, bool native) {
    // Unlike init_default_screen, this is sent even when a screen is already open.
    auto reply = client_->send_blocking(CreateWindowCmd{
        .width = width,
        .height = height,
        .scale_x = scale_x,
        .scale_y = scale_y,
        .title = std::move(title),
        .native = native,
        .fullscreen = false,
    });
    if (!reply) return common::unexpected(std::move(reply).error());
    auto* ready = reply->get_if<GfxEvent::Ready>();
    if (ready == nullptr) {
        if (auto* error = reply->get_if<GfxEvent::Error>())
            return common::unexpected(std::move(error->message));
        return common::unexpected(unexpected_text("CreateWindow", *reply));
    }
    // The reply's size replaces the requested one only when it gives both; a native request (0x0)
    // whose reply gives neither keeps width 0, so no size is recorded below.
    if (ready->width && ready->height) {
        width = *ready->width;
        height = *ready->height;
    }
    apply_ready(*ready);
    // Marked open only after the mobile flag and manifest are applied, so a thread that sees the
    // screen open also sees them.
    screen_initialized_.store(true, std::memory_order_release);
    if (width != 0 && height != 0) screen_size_->set_screen_dimensions(width, height);
    try_load_default_palette();
    return {};
}

GraphicsBus::Status GraphicsBus::init_screen_text(std::uint32_t columns, std::uint32_t rows,
                                                  bool modern, float scale_x, float scale_y) {
    auto reply = client_->send_blocking(CreateTextWindowCmd{
        .columns = columns,
        .rows = rows,
        .scale_x = scale_x,
        .scale_y = scale_y,
        .modern = modern,
    });
    if (!reply) return common::unexpected(std::move(reply).error());
    switch (reply->kind()) {
        case GfxEventKind::Ready:
            // The Ready reply goes through handle_input_event, which applies its mobile flag and
            // manifest as apply_ready does; a text screen records no screen size.
            handle_input_event(std::move(*reply));
            finish_screen_open();
            return {};
        case GfxEventKind::WindowClosed:
            return common::unexpected(std::string(text::kWindowClosed));
        case GfxEventKind::Error:
            return common::unexpected(std::move(reply->get_if<GfxEvent::Error>()->message));
        default:
            return common::unexpected(unexpected_text("CreateTextWindow", *reply));
    }
}

void GraphicsBus::finish_screen_open() {
    screen_initialized_.store(true, std::memory_order_release);
    try_load_default_palette();
}

// --- Frames -----------------------------------------------------------------

GraphicsBus::Status GraphicsBus::begin_frame() {
    // With no screen open the known reason comes first; only when none is known does this fail as
    // "Screen not initialized".
    if (!is_screen_initialized()) {
        if (auto ready = screen_ready(); !ready) return ready;
        return common::unexpected(std::string(text::kScreenNotInitialized));
    }
    std::lock_guard lock(frame_mutex_);
    // Depth rises under the lock: the first call takes it from 0 to 1 and sends BeginFrame, and a
    // nested call takes it from 1 to 2 and sends nothing.
    const auto depth = frame_depth_.load(std::memory_order_relaxed) + 1;
    frame_depth_.store(depth, std::memory_order_release);
    if (depth != 1) return {};
    Status sent = client_->send(BeginFrameCmd{});
    // A frame the engine never heard of is not open: leaving the depth at 1
    // would make every later drawing statement skip its own frame and the
    // matching END FRAME send an EndFrame the engine never began.
    if (!sent) frame_depth_.store(0, std::memory_order_release);
    return sent;
}

GraphicsBus::Status GraphicsBus::end_frame(FrameEnd kind) {
    FramePacing* pacing = client_->frame_pacing();
    bool wait = false;
    Status sent;
    {
        std::lock_guard lock(frame_mutex_);
        const auto depth = frame_depth_.load(std::memory_order_relaxed);
        // An END FRAME without an open frame is an error and leaves the depth at 0.
        if (depth == 0) return common::unexpected(std::string(text::kNotInAFrame));
        frame_depth_.store(depth - 1, std::memory_order_release);
        // Example: with depth 2 the depth drops to 1 and nothing is sent; only the call that finds
        // depth 1 sends EndFrame.
        if (depth != 1) return {};
        // Announced under the lock, so the ends reach the pacing in the
        // order their EndFrames reach the queue.
        wait = pacing != nullptr && pacing->end_frame(kind);
        sent = client_->send(EndFrameCmd{});
    }
    // Waited for outside the lock: other threads go on drawing meanwhile.
    if (wait && sent) pacing->wait_until_shown();
    return sent;
}

// frame_depth_ goes by reference so the batch reads the current depth itself instead of a value
// taken here.
std::optional<GraphicsBus::Status> GraphicsBus::batch_pixel(const PsetCmd& pixel) {
    // The batch tests the frame under its own lock (see add_pixel): a frame
    // closing meanwhile still sends the pixel ahead of its EndFrame.
    return pixels_->add_pixel(pixel, frame_depth_);
}

// --- Named resources --------------------------------------------------------

void GraphicsBus::register_resource(std::string_view name) {
    // Upper-casing makes "Hero" and "HERO" the same entry; a second register of a name leaves one
    // entry.
    auto key = to_upper(name);
    std::lock_guard lock(resources_mutex_);
    resources_.insert(std::move(key));
}

bool GraphicsBus::resource_exists(std::string_view name) const {
    const auto key = to_upper(name);
    std::lock_guard lock(resources_mutex_);
    return resources_.find(key) != resources_.end();
}

// Both the registry entry and any frame count go; the two locks are taken one after the other,
// never together.
void GraphicsBus::free_resource(std::string_view name) {
    const auto key = to_upper(name);
    {
        std::lock_guard lock(resources_mutex_);
        resources_.erase(key);
    }
    std::lock_guard lock(frame_counts_mutex_);
    frame_counts_.erase(key);
}

void GraphicsBus::set_frame_count(std::string_view name, std::uint32_t count) {
    auto key = to_upper(name);
    std::lock_guard lock(frame_counts_mutex_);
    frame_counts_.insert_or_assign(std::move(key), count);
}

std::uint32_t GraphicsBus::get_frame_count(std::string_view name) const {
    const auto key = to_upper(name);
    std::lock_guard lock(frame_counts_mutex_);
    auto found = frame_counts_.find(key);
    // A name with no recorded count, registered or not, counts as one frame.
    return found == frame_counts_.end() ? 1 : found->second;
}

void GraphicsBus::set_layer_scroll(std::uint8_t layer, std::int32_t x, std::int32_t y) {
    std::lock_guard lock(scroll_mutex_);
    layer_scrolls_.insert_or_assign(layer, std::pair{x, y});
}

std::pair<std::int32_t, std::int32_t> GraphicsBus::get_layer_scroll(std::uint8_t layer) const {
    std::lock_guard lock(scroll_mutex_);
    auto found = layer_scrolls_.find(layer);
    // A layer no statement has scrolled reads as (0, 0).
    return found == layer_scrolls_.end() ? std::pair{0, 0} : found->second;
}

// --- Window reply, mobile flag, mutation points -----------------------------

void GraphicsBus::apply_ready(const GfxEvent::Ready& ready) {
    // Both fields are optional; one the reply leaves out keeps the earlier value.
    if (ready.is_mobile) is_mobile_.store(*ready.is_mobile, std::memory_order_release);
    if (ready.cache_manifest) store_manifest(*ready.cache_manifest);
}

void GraphicsBus::store_manifest(CacheManifest manifest) {
    asset_cache_.replace_from_manifest(std::move(manifest));
}

void GraphicsBus::handle_input_event(GfxEvent event) {
    switch (event.kind()) {
        case GfxEventKind::Ready:
            apply_ready(*event.get_if<GfxEvent::Ready>());
            break;
        case GfxEventKind::MobileDetected:
            is_mobile_.store(event.get_if<GfxEvent::MobileDetected>()->is_mobile,
                             std::memory_order_release);
            break;
        case GfxEventKind::CacheManifest:
            store_manifest(std::move(event.get_if<GfxEvent::CacheManifest>()->assets));
            break;
        case GfxEventKind::MutationUpdate: {
            auto* update = event.get_if<GfxEvent::MutationUpdate>();
            std::lock_guard lock(mutation_mutex_);
            // A later update for the same variable replaces its whole list of points.
            mutation_coords_.insert_or_assign(std::move(update->var_name),
                                              std::move(update->coords));
            break;
        }
        default:
            break;
    }
}

// Returns a copy taken under the lock, so the caller's list does not change when a later update
// arrives.
std::optional<std::vector<Vec2l>> GraphicsBus::get_mutation_coords(std::string_view name) const {
    std::lock_guard lock(mutation_mutex_);
    auto found = mutation_coords_.find(name);
    if (found == mutation_coords_.end()) return std::nullopt;
    return found->second;
}

std::optional<Vec2l> GraphicsBus::get_mutation_point(std::string_view name,
                                                     std::uint64_t index) const {
    std::lock_guard lock(mutation_mutex_);
    auto found = mutation_coords_.find(name);
    // Indices count from 0; an index equal to the list's length gives none, as does an unknown
    // name.
    if (found == mutation_coords_.end() || index >= found->second.size()) return std::nullopt;
    return found->second[index];
}

}  // namespace vezezavor
