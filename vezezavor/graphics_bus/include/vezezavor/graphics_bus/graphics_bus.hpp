#pragma once
// GraphicsBus: the interpreter's handle on the graphics engine. One per run,
// shared by every interpreter thread (main program, language threads,
// timers, event handlers, the tick thread).
//
// Statements send most commands straight through client(); the bus owns
// what needs interpreter-side state or a reply: opening screens, frame
// nesting, the registry of named resources, blocking resource requests with
// the content-hash cache, tile maps, the mobile flag, mutation points and
// the palette. Failures come back as error texts, which the calling
// statement turns into runtime errors; the bus never stops the program.
//
// Drawing statements follow one shape: when in_frame() is false they call
// begin_frame(), send their command, then end_frame(); only the outermost
// pair reaches the engine.

#include "common/expected.hpp"
#include "deveviduvi/asset_cache.hpp"
#include "vezezavor/graphics_bus/palette.hpp"
#include "vezezavor/graphics_bus/tile_map.hpp"
#include "vozorode_protocol/service.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vezezavor {

namespace io {
class IoBus;
}
namespace graphics_bus_detail {
class PixelBatchingClient;
}

// Where the bus records the screen size of a graphics screen it opened and
// reads it back to size tile-map layers: the process-wide input state.
class ScreenSizeStore {
  public:
    virtual ~ScreenSizeStore() = default;
    virtual void set_screen_dimensions(std::uint32_t width, std::uint32_t height) = 0;
    virtual std::uint32_t get_screen_width() const = 0;
    virtual std::uint32_t get_screen_height() const = 0;
};

// A store of its own, for a bus built without the input state.
class LocalScreenSize final : public ScreenSizeStore {
  public:
    void set_screen_dimensions(std::uint32_t width, std::uint32_t height) override {
        width_.store(width, std::memory_order_relaxed);
        height_.store(height, std::memory_order_relaxed);
    }
    std::uint32_t get_screen_width() const override {
        return width_.load(std::memory_order_relaxed);
    }
    std::uint32_t get_screen_height() const override {
        return height_.load(std::memory_order_relaxed);
    }

  private:
    std::atomic<std::uint32_t> width_{0};
    std::atomic<std::uint32_t> height_{0};
};

class GraphicsBus {
  public:
    using Status = common::Result<void>;
    // A request for an image that the engine did not fail made the image,
    // or was refused it because the run's images and layers took all the
    // room they may. The engine tells of such a refusal itself, once a run;
    // the program goes on without the image.
    enum class Image : std::uint8_t { Made, NoRoom };
    using ImageStatus = common::Result<Image>;

    // Without a screen-size store the bus keeps the size itself.
    GraphicsBus(std::shared_ptr<vozorode_protocol::GfxServiceClient> client,
                std::shared_ptr<io::IoBus> io,
                std::shared_ptr<ScreenSizeStore> screen_size = nullptr);
    GraphicsBus(const GraphicsBus&) = delete;
    GraphicsBus& operator=(const GraphicsBus&) = delete;
    ~GraphicsBus();

    vozorode_protocol::GfxServiceClient& client() const { return *client_; }
    const std::shared_ptr<vozorode_protocol::GfxServiceClient>& client_handle() const {
        return client_;
    }
    io::IoBus& io() const { return *io_; }

    // --- Screens ------------------------------------------------------------
    bool is_screen_initialized() const {
        return screen_initialized_.load(std::memory_order_acquire);
    }
    // The 640x480 default screen, unless a screen is open. Any answer but
    // Ready fails and leaves the screen closed, and its failure becomes the
    // reason no screen can be had (see screen_ready).
    Status init_default_screen();
    // Whether the run opens the default screen before the first statement.
    // A host that knows there is no display to open it on turns it off,
    // saying why, before the run: the run then starts as when it failed
    // (text on the standard streams), without trying a window or saying
    // that it could not.
    bool opens_default_screen() const { return opens_default_screen_; }
    void skip_default_screen(std::string no_display);
    // Whether a statement that needs a screen can go on: an open screen, or
    // none open yet without a known reason (the host answers for itself).
    // Once it is known that none can open (no display, the default screen
    // failed), the reason, so every drawing or image statement fails as a
    // SCREEN would.
    Status screen_ready() const;
    // SCREEN; every call asks the engine, also when a screen is open. A
    // `native` request has width and height 0 and learns the size from the
    // reply.
    Status init_screen_internal(std::uint32_t width, std::uint32_t height, std::string title,
                                float scale_x, float scale_y, bool native);
    // SCREEN TEXT.
    Status init_screen_text(std::uint32_t columns, std::uint32_t rows, bool modern, float scale_x,
                            float scale_y);

    // --- Frames -------------------------------------------------------------
    Status begin_frame();
    // Closing the outermost frame waits while the engine is more than two
    // finished frames behind (vozorode_protocol/frame_pacing.hpp); an
    // automatic frame (one statement drawn outside any frame) counts as
    // finished at most once a display interval.
    Status end_frame(vozorode_protocol::FrameEnd kind = vozorode_protocol::FrameEnd::Explicit);
    bool in_frame() const { return frame_depth_.load(std::memory_order_acquire) != 0; }
    // PSET and PRESET: inside an open frame the pixel joins the bus's batch
    // of pixels, which travels as one Batch command before anything else the
    // client sends (the engine draws such pixels when the frame ends). None
    // when no frame is open: the caller sends the pixel in a frame of its
    // own.
    std::optional<Status> batch_pixel(const vozorode_protocol::PsetCmd& pixel);

    // --- Named resources (names compared upper-cased) -----------------------
    void register_resource(std::string_view name);
    bool resource_exists(std::string_view name) const;
    // Sends nothing; the statement frees the engine's copy itself.
    void free_resource(std::string_view name);
    void set_frame_count(std::string_view name, std::uint32_t count);
    // 1 for a name without a recorded count.
    std::uint32_t get_frame_count(std::string_view name) const;
    // The scroll offset a statement last set for a layer; (0, 0) by default.
    void set_layer_scroll(std::uint8_t layer, std::int32_t x, std::int32_t y);
    std::pair<std::int32_t, std::int32_t> get_layer_scroll(std::uint8_t layer) const;

    // --- Blocking resource requests -----------------------------------------
    // `data` is the file as base64. A load whose content hash the engine
    // side already holds is first sent without data; a CacheMiss answer
    // makes exactly one resend with the data.
    ImageStatus load_texture_blocking(std::string name, std::string data);
    Status load_font_blocking(std::string name, std::string data);
    // `hash`, when given, was computed by the caller over the raw bytes.
    ImageStatus load_spritesheet_blocking_inner(std::string name, std::string data,
                                                std::uint32_t frame_width,
                                                std::uint32_t frame_height,
                                                std::optional<std::string> hash);
    // The image's size, nothing when it was refused for want of room; a size
    // the reply leaves out is the font size.
    common::Result<std::optional<std::pair<std::uint32_t, std::uint32_t>>> text_to_image_blocking(
        std::string text, std::string name, std::uint32_t font_size,
        std::optional<std::string> font_name);
    ImageStatus to_spritesheet_blocking(std::string output_name,
                                        const std::vector<std::string>& source_images);
    Status create_shader(std::string name, std::string wgsl,
                         vozorode_protocol::ShaderSlots param_slots,
                         vozorode_protocol::ShaderSlots image_bindings,
                         vozorode_protocol::ShaderParams defaults);
    // No shader name detaches the shader.
    Status set_sprite_shader(vozorode_protocol::SpriteId id, std::optional<std::string> shader,
                             vozorode_protocol::ShaderParams params,
                             vozorode_protocol::ShaderImageParams image_params);
    Status set_layer_shader(vozorode_protocol::Layer id, std::optional<std::string> shader,
                            vozorode_protocol::ShaderParams params,
                            vozorode_protocol::ShaderImageParams image_params);

    // --- Tile maps ----------------------------------------------------------
    // CREATE MAP. The map file and its tileset are read through the game's
    // I/O bus; the tileset path is taken relative to the map file's folder.
    Status create_map(const std::string& path, bool use_map_layer, std::uint32_t map_layer_index,
                      float speed, vozorode_protocol::Layer layer_id, bool wrap_x, bool wrap_y);
    std::optional<std::pair<std::uint32_t, std::uint32_t>> query_map_size(
        vozorode_protocol::Layer layer) const;
    std::optional<std::int32_t> query_map_tile(vozorode_protocol::Layer layer, std::int32_t x,
                                               std::int32_t y,
                                               std::uint64_t tile_layer_index) const;
    std::optional<std::string> query_map_meta(vozorode_protocol::Layer layer, std::int32_t x,
                                              std::int32_t y) const;
    std::vector<MapCell> query_map_data(vozorode_protocol::Layer layer, std::int32_t x1,
                                        std::int32_t y1, std::int32_t x2, std::int32_t y2) const;
    // The cell under a screen position, counting the layer's scroll.
    std::optional<std::pair<std::int32_t, std::int32_t>> query_map_tile_coord(
        vozorode_protocol::Layer layer, std::int32_t x, std::int32_t y) const;
    std::optional<std::pair<std::int32_t, std::int32_t>> query_map_world_tile_coord(
        vozorode_protocol::Layer layer, std::int32_t x, std::int32_t y) const;

    // --- Window reply, mobile flag, mutation points --------------------------
    // Applies Ready (mobile flag, cache manifest), MobileDetected,
    // CacheManifest and MutationUpdate; ignores every other event.
    void handle_input_event(vozorode_protocol::GfxEvent event);
    bool is_mobile() const { return is_mobile_.load(std::memory_order_acquire); }
    std::optional<std::vector<vozorode_protocol::Vec2l>> get_mutation_coords(
        std::string_view name) const;
    std::optional<vozorode_protocol::Vec2l> get_mutation_point(std::string_view name,
                                                               std::uint64_t index) const;
    const deveviduvi::AssetCache& asset_cache() const { return asset_cache_; }

    // --- Palette ------------------------------------------------------------
    palette::Palette& palette() { return palette_; }
    const palette::Palette& palette() const { return palette_; }
    Status load_palette_file(const std::string& path);
    Status load_palette_json(std::string_view json_text);
    // Applies "default.qxp" when the game has one; failures become a warning
    // on standard error.
    void try_load_default_palette();

  private:
    enum class LoadKind : std::uint8_t { Texture, Font };
    ImageStatus load_with_cache(LoadKind kind, std::string name, std::string data);
    void apply_ready(const vozorode_protocol::GfxEvent::Ready& ready);
    void store_manifest(vozorode_protocol::CacheManifest manifest);
    void finish_screen_open();
    // A blocking request, refused with the reason when no screen can open.
    common::Result<vozorode_protocol::GfxEvent> request(vozorode_protocol::GfxCommand command);

    std::shared_ptr<vozorode_protocol::GfxServiceClient> client_;
    graphics_bus_detail::PixelBatchingClient* pixels_ = nullptr;  // client_ itself
    std::shared_ptr<io::IoBus> io_;
    std::shared_ptr<ScreenSizeStore> screen_size_;

    std::atomic<bool> screen_initialized_{false};
    bool opens_default_screen_ = true;
    mutable std::mutex screen_failure_mutex_;
    std::optional<std::string> screen_failure_;
    std::atomic<bool> is_mobile_{false};

    mutable std::mutex mutation_mutex_;
    std::map<std::string, std::vector<vozorode_protocol::Vec2l>, std::less<>> mutation_coords_;

    mutable std::mutex maps_mutex_;
    std::map<vozorode_protocol::Layer, MapData> maps_;

    mutable std::mutex scroll_mutex_;
    std::map<vozorode_protocol::Layer, std::pair<std::int32_t, std::int32_t>> layer_scrolls_;

    mutable std::mutex resources_mutex_;
    std::set<std::string, std::less<>> resources_;

    mutable std::mutex frame_counts_mutex_;
    std::map<std::string, std::uint32_t, std::less<>> frame_counts_;

    deveviduvi::AssetCache asset_cache_;

    // Changed only under frame_mutex_, which is held across the BeginFrame
    // and EndFrame sends so that counting and sending never interleave
    // between threads; read without it by in_frame() and the pixel batch.
    std::mutex frame_mutex_;
    std::atomic<std::uint32_t> frame_depth_{0};

    palette::Palette palette_;
};

}  // namespace vezezavor
