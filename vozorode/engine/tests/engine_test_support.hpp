/*
 * The helpers here turn fixture files into bytes and bytes into base64, and build an engine whose
 * renderer and clock the test keeps hold of. EngineFixture hands the engine a renderer it owns
 * while keeping a raw pointer to it, so the pointer is valid only while `engine` lives. Commands
 * go through `run`, which keeps their events in `queued` and returns the reply. Window input
 * instead goes through the renderer's scripted events and `poll_events`.
 */
#pragma once
// Shared pieces of the engine tests: reading fixtures, base64 of bytes, an
// engine on a recording software renderer with a hand-driven clock.

#include "vozorode/engine.hpp"
#include "vozorode/testing/manual_clock.hpp"
#include "vozorode/testing/recording_renderer.hpp"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include "common/testing/test_paths.hpp"

namespace vozorode::test {

// The whole file is read as bytes. A file that cannot be opened leaves the stream without data, so
// the result is an empty vector, which callers such as decode_fixture check.
inline std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// VZ_TEST_DIR comes from the test paths header. Example: "a.png" becomes VZ_TEST_DIR +
// "/fixtures/a.png".
inline std::vector<std::uint8_t> read_fixture(const std::string& name) {
    return read_file(std::string(VZ_TEST_DIR) + "/fixtures/" + name);
}

// Standard base64 with '=' padding. Example: the single byte 0x4D gives n = 0x4D0000, then indices
// 19 and 16, so the result is "TQ==". Empty input gives an empty string.
inline std::string base64(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Writing `i + 2 < size` rather than `i < size - 2` keeps the unsigned subtraction from
    // wrapping when fewer than three bytes remain. Any 0, 1 or 2 leftover bytes are handled below.
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift : {18, 12, 6, 0}) out += kAlphabet[(n >> shift) & 63];
    }
    // One leftover byte fills two characters and two pads; two leftover bytes fill three
    // characters and one pad.
    if (i + 1 == bytes.size()) {
        const std::uint32_t n = bytes[i] << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

using testing::Rgba8;

// An engine with a window of the given size on a recording software renderer.
struct EngineFixture {
    // A width of 0 skips creating the window, leaving an engine with no window at all.
    explicit EngineFixture(std::uint32_t width = 64, std::uint32_t height = 48) {
        auto owned = std::make_unique<testing::RecordingRenderer>();
        renderer = owned.get();
        // `clock` is declared before `engine`, so it is built before it is handed over and is
        // destroyed after the engine.
        engine = std::make_unique<GfxEngine>(std::move(owned), clock);
        if (width != 0) run(vozorode_protocol::CreateWindowCmd{.width = width, .height = height});
        // The window creation's renderer calls are dropped so tests count only the calls they
        // cause themselves.
        renderer->clear_calls();
    }

    std::optional<GfxEvent> run(GfxCommand command) {
        auto outcome = engine->process_command(std::move(command));
        for (auto& event : outcome.events) queued.push_back(std::move(event));
        return std::move(outcome.reply);
    }

    // Text the engine collected is drawn first, as before anything reads a
    // layer.
    Rgba8 layer_pixel(Layer layer, std::int32_t x, std::int32_t y) {
        engine->flush_text();
        auto handle = engine->layer_manager().target(layer);
        // A layer with no render target reads as a value-initialised pixel.
        if (!handle) return {};
        return renderer->texture(*handle)->pixel(x, y);
    }

    void show_frame() {
        // Render composes the layers and present shows the result; frame_pixel reads what present
        // produced.
        engine->render();
        engine->present_screen();
    }

    testing::ManualClock clock;
    testing::RecordingRenderer* renderer = nullptr;
    std::unique_ptr<GfxEngine> engine;
    std::vector<GfxEvent> queued;
};

inline Rgba8 rgba(palette::Rgba c) {
    return {c.r, c.g, c.b, c.a};
}

}  // namespace vozorode::test
