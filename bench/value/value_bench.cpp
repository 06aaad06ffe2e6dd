// Hot value operations of the interpreter. Each benchmark also reports the
// heap allocations it makes per iteration ("allocs"), counted by replacing
// the global operator new.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "vezezavor/value/value.hpp"

namespace {
// Each call to the replaced operator new adds one here, from any thread. The count is only ever
// read as the difference between two loads, so relaxed increments are enough.
std::atomic<std::size_t> g_allocations{0};
}

// GCC cannot see that the replaced new and delete pair malloc with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request asks malloc for one byte, so a successful new never hands back null. A
    // null from malloc is turned into std::bad_alloc.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Both forms of delete release with std::free to match the malloc in operator new, and the sized
// form ignores its size. Frees are not counted, so "allocs" reports allocations only.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using vezezavor::ArrayRef;
using vezezavor::Value;

// Reports allocations per iteration when the benchmark ends.
class AllocationCount {
  public:
    // Takes a snapshot of the counter at construction. Allocations made before this object exists,
    // such as building the operands or the array, are left out of the figure.
    explicit AllocationCount(benchmark::State& state)
        : state_(state), start_(g_allocations.load()) {}
    // The destructor runs after the timed loop, when the iteration count is known. kAvgIterations
    // divides the total by that count: 3000 allocations over 1000 iterations is reported as 3.
    ~AllocationCount() {
        state_.counters["allocs"] = benchmark::Counter(
            static_cast<double>(g_allocations.load() - start_), benchmark::Counter::kAvgIterations);
    }

  private:
    benchmark::State& state_;
    std::size_t start_;
};

// Numeric addition; the operands are hidden from the optimiser on every
// iteration.
void add_numbers(benchmark::State& state, Value a, Value b) {
    AllocationCount count(state);
    for (auto _ : state) {
        // Hiding the operands before each add keeps the compiler from folding 40 + 2, or the
        // others, into a constant.
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        Value r = vezezavor::add(a, b);
        benchmark::DoNotOptimize(r);
    }
}

void BM_AddIntegers(benchmark::State& state) {
    add_numbers(state, 40, 2);
}
BENCHMARK(BM_AddIntegers);

void BM_AddFloats(benchmark::State& state) {
    add_numbers(state, 0.1, 0.2);
}
BENCHMARK(BM_AddFloats);

void BM_AddIntegerAndFloat(benchmark::State& state) {
    add_numbers(state, 7, 0.5);
}
BENCHMARK(BM_AddIntegerAndFloat);

// Short results stay inline in the value; longer ones take one allocation.
void BM_ConcatStrings(benchmark::State& state) {
    // Arguments 3, 20 and 1000 give results of 6, 23 and 1003 bytes, spread on both sides of the
    // inline limit mentioned above.
    std::string left(static_cast<std::size_t>(state.range(0)), 'a');
    Value a(left), b("xyz");
    AllocationCount count(state);
    for (auto _ : state) {
        Value r = vezezavor::add(a, b);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ConcatStrings)->Arg(3)->Arg(20)->Arg(1000);

void BM_ConcatStringAndInteger(benchmark::State& state) {
    Value a("Score: "), b(123456);
    AllocationCount count(state);
    for (auto _ : state) {
        Value r = vezezavor::add(a, b);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ConcatStringAndInteger);

void BM_ArrayGet(benchmark::State& state) {
    ArrayRef grid = *ArrayRef::new_with_dimensions({100, 100}, 1);
    std::size_t i = 0;
    AllocationCount count(state);
    for (auto _ : state) {
        // Walks all 10,000 cells in turn and wraps after that. For example, i = 250 gives {50, 2}.
        std::size_t idx[2] = {i % 100, (i / 100) % 100};
        auto v = grid.get(idx);
        benchmark::DoNotOptimize(v);
        ++i;
    }
}
BENCHMARK(BM_ArrayGet);

void BM_ArraySet(benchmark::State& state) {
    ArrayRef grid = *ArrayRef::new_with_dimensions({100, 100}, 1);
    std::size_t i = 0;
    AllocationCount count(state);
    for (auto _ : state) {
        std::size_t idx[2] = {i % 100, (i / 100) % 100};
        // The result of set goes through DoNotOptimize so the call cannot be dropped.
        benchmark::DoNotOptimize(grid.set(idx, static_cast<std::int64_t>(i)));
        ++i;
    }
}
BENCHMARK(BM_ArraySet);

// The same cost whatever the array's size: only the handle is copied.
void BM_CopyArrayValue(benchmark::State& state) {
    Value array(ArrayRef::new_1d(std::vector<Value>(static_cast<std::size_t>(state.range(0)), 0)));
    AllocationCount count(state);
    for (auto _ : state) {
        Value copy = array;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyArrayValue)->Arg(10)->Arg(100000);

void BM_CopyLongString(benchmark::State& state) {
    Value text(std::string(200, 'q'));
    AllocationCount count(state);
    for (auto _ : state) {
        Value copy = text;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyLongString);

void BM_DisplayFloat(benchmark::State& state) {
    Value f = 0.1 + 0.2;
    std::string out;
    // There is no AllocationCount here, so only time is reported. Clearing out rather than
    // recreating it keeps its capacity from one iteration to the next.
    for (auto _ : state) {
        out.clear();
        f.append_display(out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_DisplayFloat);

void BM_EqualIntegers(benchmark::State& state) {
    Value a = 5, b = 5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(vezezavor::eq(a, b));
    }
}
BENCHMARK(BM_EqualIntegers);

void BM_ObjectGet(benchmark::State& state) {
    vezezavor::Object o;
    o.set("score", 1);
    o.set("lives", 3);
    // Counting starts after both set calls, so only the lookup itself is measured.
    AllocationCount count(state);
    for (auto _ : state) {
        auto v = o.get("Score");
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_ObjectGet);

}  // namespace
