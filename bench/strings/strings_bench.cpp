// Character positions in the string builtins: MID$, LEFT$ and RIGHT$ near
// the start and near the end of a 20,000-character text, all ASCII and mixed
// with two-byte characters. A position far into the text should cost about
// what one near the start does: at once for ASCII text, and for mixed text
// when the program comes back to a position it reached before (the same
// position again, or the next one in a character-by-character scan).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "vezezavor/builtins/strings.hpp"

namespace {

using vezezavor::Value;
namespace strings = vezezavor::builtins::strings;

constexpr std::int64_t kChars = 20000;

// 20,000 characters: "abcd..." ASCII, or every tenth character an é.
Value make_text(bool mixed) {
    std::string text;
    for (std::int64_t i = 0; i < kChars; ++i) {
        if (mixed && i % 10 == 9) {
            text += "\xC3\xA9";
        } else {
            text += static_cast<char>('a' + i % 26);
        }
    }
    return Value(text);
}

// MID$(S$, position, 3) with the same position every time.
void mid_at(benchmark::State& state, bool mixed) {
    const Value text = make_text(mixed);
    const Value start(state.range(0));
    const Value length(3);
    for (auto _ : state) {
        Value r = strings::mid(text, start, length);
        benchmark::DoNotOptimize(r);
    }
}
void BM_MidAscii(benchmark::State& state) {
    mid_at(state, false);
}
void BM_MidMixed(benchmark::State& state) {
    mid_at(state, true);
}
BENCHMARK(BM_MidAscii)->Arg(10)->Arg(19000);
BENCHMARK(BM_MidMixed)->Arg(10)->Arg(19000);

// MID$(S$, I, 1) for I = 1 to 20,000 and again: the cost of one call.
void BM_MidMixedScan(benchmark::State& state) {
    const Value text = make_text(true);
    const Value one(1);
    std::int64_t i = 0;
    for (auto _ : state) {
        Value r = strings::mid(text, Value(i % kChars + 1), one);
        benchmark::DoNotOptimize(r);
        ++i;
    }
}
BENCHMARK(BM_MidMixedScan);

// LEFT$(S$, n) and RIGHT$(S$, n); the results are short or long texts, so
// the copy of the result is part of the figure.
void left_right(benchmark::State& state, bool mixed, bool from_right) {
    const Value text = make_text(mixed);
    const Value count(state.range(0));
    for (auto _ : state) {
        Value r = from_right ? strings::right(text, count) : strings::left(text, count);
        benchmark::DoNotOptimize(r);
    }
}
void BM_LeftAscii(benchmark::State& state) {
    left_right(state, false, false);
}
void BM_LeftMixed(benchmark::State& state) {
    left_right(state, true, false);
}
void BM_RightAscii(benchmark::State& state) {
    left_right(state, false, true);
}
void BM_RightMixed(benchmark::State& state) {
    left_right(state, true, true);
}
BENCHMARK(BM_LeftAscii)->Arg(8)->Arg(19000);
BENCHMARK(BM_LeftMixed)->Arg(8)->Arg(19000);
BENCHMARK(BM_RightAscii)->Arg(3)->Arg(19000);
BENCHMARK(BM_RightMixed)->Arg(3)->Arg(19000);

}  // namespace
