// Graphics channel: round trip of a blocking request, and throughput of
// fire-and-forget sends, each against a host thread that drains as fast as
// it can (the real main loop drains once a frame).

#include "vozorode_protocol/channel.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace {

using namespace vozorode_protocol;

// Runs a background thread that drains the queue and answers each blocking request with an Ack, so
// send_blocking can return. The thread starts in the constructor, and the destructor stops and
// joins it.
class DrainingHost {
  public:
    explicit DrainingHost(GfxChannelHost host)
        : host_(std::move(host)), thread_([this] { run(); }) {}
    ~DrainingHost() {
        stop_ = true;
        thread_.join();
    }
    std::uint64_t drained() const { return drained_.load(); }

  private:
    void run() {
        // A relaxed load is enough because the flag carries no other data; the loop exits on the
        // first pass after the destructor's store.
        while (!stop_.load(std::memory_order_relaxed)) {
            auto commands = host_.drain_commands();
            auto requests = host_.drain_blocking_requests();
            for (auto& request : requests) {
                // Only the reply half is used: the command is dropped and an Ack goes back at
                // once.
                auto [command, reply] = std::move(request).into_parts();
                (void)reply(GfxEvent::Ack{});
            }
            drained_.fetch_add(commands.size() + requests.size(), std::memory_order_relaxed);
            // When nothing came in, the thread yields its time slice so it does not starve the
            // sending thread.
            if (commands.empty() && requests.empty()) std::this_thread::yield();
        }
    }

    GfxChannelHost host_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> drained_{0};
    // The thread is declared last, so host_, stop_ and drained_ are already built when run()
    // starts reading them.
    std::thread thread_;
};

void BM_BlockingRoundTrip(benchmark::State& state) {
    auto [host_end, client] = gfx_channel();
    DrainingHost host(std::move(host_end));
    for (auto _ : state) {
        // Each iteration waits until the host thread has drained the request and acked it, so the
        // time covers a full round trip.
        auto reply = client.send_blocking(SetSpriteShaderCmd{.id = 1, .shader = "WAVE"});
        benchmark::DoNotOptimize(reply);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BlockingRoundTrip)->UseRealTime();

void BM_SendThroughput(benchmark::State& state) {
    auto [host_end, client] = gfx_channel();
    DrainingHost host(std::move(host_end));
    int x = 0;
    for (auto _ : state) {
        auto sent = client.send(PsetCmd{.x = x++, .y = 10, .color = 15, .layer = std::nullopt});
        benchmark::DoNotOptimize(sent);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendThroughput)->UseRealTime();

// Several interpreter-side threads (main program, tick thread, language
// threads) sending at once.
void BM_SendThroughputContended(benchmark::State& state) {
    // These are static so that every benchmark thread shares one channel. Thread 0 creates them,
    // and the other threads reach them only after all threads start the loop together.
    static std::shared_ptr<GfxChannelClient> client;
    static std::unique_ptr<DrainingHost> host;
    if (state.thread_index() == 0) {
        auto [host_end, client_end] = gfx_channel();
        client = std::make_shared<GfxChannelClient>(std::move(client_end));
        host = std::make_unique<DrainingHost>(std::move(host_end));
    }
    int x = 0;
    for (auto _ : state) {
        auto sent = client->send(PsetCmd{.x = x++, .y = 10, .color = 15, .layer = std::nullopt});
        benchmark::DoNotOptimize(sent);
    }
    state.SetItemsProcessed(state.iterations());
    // All threads finish the loop together, so thread 0 can destroy the host and the client once
    // no thread is still sending.
    if (state.thread_index() == 0) {
        host.reset();
        client.reset();
    }
}
// Runs with 2 and then 4 sending threads.
BENCHMARK(BM_SendThroughputContended)->Threads(2)->Threads(4)->UseRealTime();

}  // namespace
