// Shared by the interpreter-side drawing benchmarks: a host thread that
// drains the graphics queue as the player's main loop does, without drawing,
// and a parse step that aborts on a broken benchmark program.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <utility>

#include "vezezavor/ast/ast.hpp"
#include "vezezavor/builder/builder.hpp"
#include "vezezavor/parser/parser.hpp"
#include "vozorode_protocol/channel.hpp"

namespace bench_drawing {

// Drains commands and answers window requests until told to stop. It shows
// nothing, so no frame of the program waits to be shown.
class DrainingHost {
  public:
    explicit DrainingHost(vozorode_protocol::GfxChannelHost host)
        : host_(std::move(host)), thread_([this] { run(); }) {
        host_.frame_pacing().release();
    }
    ~DrainingHost() {
        stop_ = true;
        thread_.join();
    }
    std::uint64_t drained() const { return drained_.load(); }

  private:
    void run() {
        while (!stop_) {
            drained_ += host_.drain_commands().size();
            for (auto& request : host_.drain_blocking_requests())
                (void)request.reply.send(vozorode_protocol::GfxEvent::Ready{640, 480});
            std::this_thread::yield();
        }
    }

    vozorode_protocol::GfxChannelHost host_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> drained_{0};
    std::thread thread_;
};

inline vezezavor::ast::Program parse_program(std::string_view source) {
    auto tree = vezezavor::parser::parse(source);
    if (!tree) std::abort();
    auto built = vezezavor::builder::build_ast(tree->root());
    if (!built) std::abort();
    return std::move(*built);
}

}  // namespace bench_drawing
