// The graphics wire format: decoding and converting a batch of 1,000 commands
// and encoding 10,000 input events, each beside the protocol-buffers runtime
// doing its own part of the same work on the same data (parsing the same
// bytes into its generated messages; serialising the same events already held
// as generated messages). Our decode is the strict check, that parse and the
// conversion; the check alone is measured too.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "protowire/checked_parse.hpp"
#include "vozorode_protocol/conversions.hpp"
#include "vozorode_wire.pb.h"

namespace {

namespace pb = vozorode_wire;
using namespace vozorode_protocol;

// A frame's worth of drawing: points, lines, text, images and sprites.
std::vector<std::uint8_t> batch_of_1000() {
    // The batch is built once, outside timing, with the generated types. Decode, check and raw
    // parse therefore all read the same bytes.
    pb::GfxCommandProto message;
    auto& batch = *message.mutable_batch();
    for (int i = 0; i < 1000; ++i) {
        auto& command = *batch.add_commands();
        // i % 5 cycles through the five command kinds, giving 200 of each in the batch.
        switch (i % 5) {
            case 0: {
                auto& pset = *command.mutable_pset();
                pset.set_x(i);
                pset.set_y(i * 2);
                pset.set_color(i % 16);
                pset.set_layer(1);
                break;
            }
            case 1: {
                auto& line = *command.mutable_line();
                // x1 is negative for every line command, for example -6 when i = 6, so signed
                // values are part of the data.
                line.set_x1(-i);
                line.set_y1(i);
                line.set_x2(i + 40);
                line.set_y2(300);
                line.set_color(7);
                line.set_is_box(true);
                line.set_fill(3);
                break;
            }
            case 2: {
                auto& print = *command.mutable_print();
                // The text length grows with i, from "SCORE 0002" for i = 2 to "SCORE 000997" for
                // i = 997.
                print.set_text("SCORE 000" + std::to_string(i));
                print.set_x(8);
                print.set_y(i % 240);
                print.set_layer(2);
                break;
            }
            case 3: {
                auto& put = *command.mutable_put_image();
                put.set_x(i % 320);
                put.set_y(i % 200);
                put.set_texture("tiles");
                put.set_frame(static_cast<std::uint32_t>(i % 64));
                put.mutable_scale()->set_x(2.0f);
                put.mutable_scale()->set_y(2.0f);
                break;
            }
            default: {
                auto& sprite = *command.mutable_set_sprite();
                sprite.set_id(i);
                sprite.set_x(static_cast<float>(i) * 1.5f);
                sprite.set_y(100.0f);
                sprite.set_texture("hero");
                sprite.set_frame(i % 8);
                sprite.set_visible(true);
                sprite.mutable_bbox()->set_x2(16.0f);
                sprite.mutable_bbox()->set_y2(16.0f);
                break;
            }
        }
    }
    // The serialised string is copied into the byte vector that decode_gfx_command and the checker
    // take as input.
    const std::string bytes = message.SerializeAsString();
    return {bytes.begin(), bytes.end()};
}

void BM_DecodeAndConvertBatch1000(benchmark::State& state) {
    const auto bytes = batch_of_1000();
    for (auto _ : state) {
        // This one call covers the strict check, the parse and the conversion. Compare it with
        // BM_CheckBatch1000 to see what the check alone costs.
        auto command = decode_gfx_command(bytes);
        benchmark::DoNotOptimize(command);
    }
    // Items are commands, 1000 per iteration, so per-command rates can be compared across the
    // three batch benchmarks.
    state.SetItemsProcessed(state.iterations() * 1000);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_DecodeAndConvertBatch1000);

void BM_CheckBatch1000(benchmark::State& state) {
    const auto bytes = batch_of_1000();
    // The checker is built from the message descriptor outside the loop, so only check() is timed.
    const protowire::MessageChecker checker(*pb::GfxCommandProto::descriptor());
    for (auto _ : state) {
        auto checked = checker.check(bytes);
        benchmark::DoNotOptimize(checked);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_CheckBatch1000);

void BM_RawProtobufParseBatch1000(benchmark::State& state) {
    const auto bytes = batch_of_1000();
    for (auto _ : state) {
        // A new message in every iteration means each parse starts empty and pays for its own
        // destruction, as decode pays for its result.
        pb::GfxCommandProto message;
        const bool parsed = message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
        benchmark::DoNotOptimize(parsed);
        benchmark::DoNotOptimize(message);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_RawProtobufParseBatch1000);

// What the window produces most: pointer, keys, wheel and pads.
std::vector<GfxEvent> input_events_10000() {
    std::vector<GfxEvent> events;
    events.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        // i % 6 cycles through six event kinds. Over 10,000 events, the first four kinds get 1667
        // each and the last two get 1666.
        switch (i % 6) {
            case 0:
                events.push_back(GfxEvent::MouseMove{i % 640, -(i % 480)});
                break;
            case 1:
                events.push_back(GfxEvent::MouseDown{1, i % 640, i % 480});
                break;
            case 2:
                events.push_back(GfxEvent::KeyDown{"Left", 80, 0});
                break;
            case 3:
                events.push_back(GfxEvent::KeyUp{"Space", 44, 1});
                break;
            case 4:
                events.push_back(GfxEvent::MouseWheel{0, -1});
                break;
            default:
                events.push_back(GfxEvent::GamepadAxis{0, 1, static_cast<float>(i % 100) / 100});
                break;
        }
    }
    return events;
}

void BM_EncodeInputEvents10000(benchmark::State& state) {
    const auto events = input_events_10000();
    for (auto _ : state) {
        for (const GfxEvent& event : events) {
            // Each event is encoded on its own into a fresh byte buffer. The timed figure includes
            // that buffer's allocation.
            auto bytes = encode_gfx_event(event);
            benchmark::DoNotOptimize(bytes);
        }
    }
    // No byte rate is set because each event produces output of a different size.
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_EncodeInputEvents10000);

void BM_RawProtobufSerializeInputEvents10000(benchmark::State& state) {
    // The same events as generated messages, read back from our encoding
    // outside the timed loop, written into a vector of their exact size as
    // ours are.
    std::vector<pb::GfxEventProto> messages;
    for (const GfxEvent& event : input_events_10000()) {
        const auto bytes = encode_gfx_event(event);
        // emplace_back returns the new empty message, which the parse then fills from our encoding
        // of the same event.
        messages.emplace_back().ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
    }
    for (auto _ : state) {
        for (const pb::GfxEventProto& message : messages) {
            // ByteSizeLong computes and caches the sizes that SerializeWithCachedSizesToArray
            // relies on, so it must come first. The vector is sized exactly, as ours are.
            std::vector<std::uint8_t> bytes(message.ByteSizeLong());
            message.SerializeWithCachedSizesToArray(bytes.data());
            benchmark::DoNotOptimize(bytes);
        }
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_RawProtobufSerializeInputEvents10000);

// The runtime's own string output, whose small-string buffer spares most
// input events an allocation.
void BM_RawProtobufSerializeToStringInputEvents10000(benchmark::State& state) {
    std::vector<pb::GfxEventProto> messages;
    for (const GfxEvent& event : input_events_10000()) {
        const auto bytes = encode_gfx_event(event);
        messages.emplace_back().ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
    }
    for (auto _ : state) {
        for (const pb::GfxEventProto& message : messages) {
            // SerializeAsString is used in place of the exact-size vector, so any difference from
            // the benchmark above comes from the output container.
            std::string bytes = message.SerializeAsString();
            benchmark::DoNotOptimize(bytes);
        }
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_RawProtobufSerializeToStringInputEvents10000);

}  // namespace
