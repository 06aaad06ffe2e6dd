// Parse speed: a long program of assignments and expressions, and nested
// parentheses (which would cost exponential time without the expression memo).

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

#include <benchmark/benchmark.h>

#include "vezezavor/parser/parser.hpp"

// Heap in use and its peak, so a benchmark can report the memory one parse
// needs on top of what was live before it.
namespace heap {
std::size_t in_use = 0;
std::size_t peak = 0;
}  // namespace heap

void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    heap::in_use += malloc_usable_size(block);
    heap::peak = std::max(heap::peak, heap::in_use);
    return block;
}
void operator delete(void* block) noexcept {
    if (block == nullptr) return;
    heap::in_use -= malloc_usable_size(block);
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}

namespace {

using vezezavor::parser::ParseOptions;
using vezezavor::parser::Rule;
using vezezavor::parser::VezezAvorParser;

std::string long_program(int lines) {
    const char* const kLines[] = {
        "X = 1 + 2 * 3",
        "SCORE = SCORE + (LEVEL - 1) * 10 MOD 7",
        "P = (10, 20)",
        "R = (0, 0)-(639, 479)",
        "A(I).NAME$ = \"player \" + NAMES$(I)",
        "OK = NOT DONE AND (X < 10 OR Y >= 3)",
        "M = MUTATION((0, 0), (10, 5))",
        "V = -SPEED * SIN(ANGLE / 2) ' comment",
    };
    std::string text;
    for (int i = 0; i < lines; ++i) {
        text += kLines[i % std::size(kLines)];
        text += '\n';
    }
    return text;
}

std::string nested(int depth) {
    return "X = " + std::string(depth, '(') + "1 + 2" + std::string(depth, ')') + "\n";
}

void BM_Program10000Lines(benchmark::State& state) {
    const std::string text = long_program(10000);
    const VezezAvorParser parser;
    for (auto _ : state) {
        auto result = parser.parse(Rule::program, text);
        if (!result) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Program10000Lines)->Unit(benchmark::kMillisecond);

void BM_NestedParentheses(benchmark::State& state) {
    const std::string text = nested(static_cast<int>(state.range(0)));
    const VezezAvorParser parser;
    for (auto _ : state) {
        auto result = parser.parse(Rule::program, text);
        if (!result) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_NestedParentheses)->Arg(10)->Arg(30)->Arg(80)->Unit(benchmark::kMicrosecond);

// Without the memo, for comparison at depths it can still finish.
void BM_NestedParenthesesNoMemo(benchmark::State& state) {
    const std::string text = nested(static_cast<int>(state.range(0)));
    const VezezAvorParser parser(
        ParseOptions{.max_rule_depth = 1000, .memoize_expressions = false});
    for (auto _ : state) {
        auto result = parser.parse(Rule::program, text);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_NestedParenthesesNoMemo)->Arg(4)->Arg(8)->Arg(12)->Unit(benchmark::kMicrosecond);

void BM_DeepNestingGuard(benchmark::State& state) {
    const std::string text = std::string(100000, '(');
    const VezezAvorParser parser;
    for (auto _ : state) {
        auto result = parser.parse(Rule::program, text);
        if (result) state.SkipWithError("expected the nesting guard");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_DeepNestingGuard)->Unit(benchmark::kMicrosecond);

// A syntax error at the bottom of `depth` open parentheses: the attempt
// record once grew about threefold per level here. 1,000 levels pass the
// default depth guard, so they run with a higher one.
void BM_NestedSyntaxError(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    const std::string text = "X = " + std::string(depth, '(') + "1\n";
    const VezezAvorParser parser(
        ParseOptions{.max_rule_depth = 20000, .memoize_expressions = true});
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t before = heap::in_use;
        heap::peak = before;
        auto result = parser.parse(Rule::program, text);
        if (result) state.SkipWithError("expected a syntax error");
        benchmark::DoNotOptimize(result);
        peak = std::max(peak, heap::peak - before);
    }
    state.counters["peak_bytes"] = static_cast<double>(peak);
}
BENCHMARK(BM_NestedSyntaxError)->Arg(10)->Arg(20)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
