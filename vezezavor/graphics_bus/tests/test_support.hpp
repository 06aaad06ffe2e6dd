/*
 * MemoryIoBus keeps every file in one map guarded by one mutex, so writes through put or save_text
 * are seen by later loads from any thread. BusFixture builds a fresh RecordingGfxHost, MemoryIoBus
 * and LocalScreenSize for each test, then wires the GraphicsBus to them.
 */
#pragma once
// Shared pieces of the graphics-bus tests: an in-memory game folder and a
// bus wired to a recording host.

#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/io/io_bus.hpp"
#include "vezezavor/io/local_bus.hpp"
#include "vozorode_protocol/testing/recording_gfx_host.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace vezezavor::testing {

// Files by exact path; everything else is missing.
class MemoryIoBus final : public io::IoBus {
  public:
    // Replaces any content already stored under the same path.
    void put(const std::string& path, std::string content) {
        std::lock_guard lock(mutex_);
        files_[path] = std::move(content);
    }
    io::IoResult<std::string> load_text(const std::string& path,
                                        const io::LoadCap& cap) const override {
        std::lock_guard lock(mutex_);
        auto found = files_.find(path);
        if (found == files_.end()) return common::unexpected("Cannot read '" + path + "': missing");
        // The cap is checked against the stored byte count; io::file_too_large builds the message.
        if (found->second.size() > cap.max_bytes)
            return common::unexpected(io::file_too_large(cap, path, found->second.size()));
        return found->second;
    }
    io::IoResult<void> save_text(const std::string& path,
                                 const std::string& content) const override {
        std::lock_guard lock(mutex_);
        // save_text is const in the interface, which is why files_ is mutable.
        files_[path] = content;
        return {};
    }
    bool file_exists(const std::string& path) const override {
        std::lock_guard lock(mutex_);
        return files_.count(path) != 0;
    }
    io::IoResult<std::string> load_binary_base64(const std::string& path,
                                                 const io::LoadCap& cap) const override {
        // Going through load_text gives the same missing-file and cap rules; the cap applies to
        // the raw size before encoding.
        auto text = load_text(path, cap);
        if (!text) return text;
        return io::encode_base64(*text);
    }
    io::IoResult<std::vector<std::uint8_t>> load_binary(const std::string& path,
                                                        const io::LoadCap& cap) const override {
        auto text = load_text(path, cap);
        if (!text) return common::unexpected(text.error());
        return std::vector<std::uint8_t>(text->begin(), text->end());
    }

  private:
    // Mutable so the const overrides can lock it.
    mutable std::mutex mutex_;
    mutable std::map<std::string, std::string> files_;
};

inline vozorode_protocol::GfxEvent error_event(std::string message) {
    // Only the message is set; the other three fields are left empty.
    return vozorode_protocol::GfxEvent::Error{std::move(message), std::nullopt, std::nullopt,
                                              std::nullopt};
}

struct BusFixture {
    vozorode_protocol::testing::RecordingGfxHost host;
    std::shared_ptr<MemoryIoBus> files = std::make_shared<MemoryIoBus>();
    std::shared_ptr<LocalScreenSize> screen = std::make_shared<LocalScreenSize>();
    // Declared after host, files and screen: members are initialized in declaration order, so
    // those exist when the bus is built.
    GraphicsBus bus{host.client(), files, screen};

    // Opens the default screen and forgets the window request.
    void open_screen() {
        auto opened = bus.init_default_screen();
        // Throws rather than asserting, so any caller, even a non-void helper, stops on failure.
        if (!opened) throw std::runtime_error(opened.error());
        if (!host.sync()) throw std::runtime_error("host did not drain");
        // Clearing the recorded commands makes later counts start from zero.
        host.clear();
    }
};

}  // namespace vezezavor::testing
