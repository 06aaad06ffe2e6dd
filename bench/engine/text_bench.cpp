// Text: a 2,000-character paragraph laid out with word wrap into a 640-pixel
// window and every word rasterised, with the glyph cache cold (a freshly
// loaded font) and warm (the same font again). A counter gives the heap
// allocations of the layout step alone per character.

#include "vozorode/text_renderer.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

namespace {

// Every allocation through the replaced operator new below adds to this counter. A relaxed
// increment is enough because only the running total is read.
std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

// A zero-byte request is turned into a one-byte malloc, so a successful empty allocation is never
// mistaken for failure. A failed malloc throws bad_alloc, as operator new must.
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Both delete forms free the block, matching the malloc above; the sized form ignores the size.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

namespace tr = vozorode::text_renderer;

constexpr std::size_t kParagraphChars = 2000;
constexpr float kSize = 16.0f;

// Builds the paragraph by picking words with a stride of 7 through 12 words. Because 7 and 12
// share no factor, all 12 words appear in each run of 12 picks (0, 7, 2, 9, ...). Words are
// appended until the text reaches at least 2,000 characters; it is then cut to exactly 2,000,
// possibly in the middle of a word.
std::string paragraph() {
    static const std::string kWords[] = {"Vodad", "BASIC", "sprites", "layers", "move", "with",
                                         "the",   "tile",  "maps,",   "and",    "text", "glows"};
    std::string text;
    for (std::size_t i = 0; text.size() < kParagraphChars; ++i) {
        text += kWords[(i * 7) % std::size(kWords)];
        text += ' ';
    }
    text.resize(kParagraphChars);
    return text;
}

std::vector<std::uint8_t> font_bytes() {
    // If the file cannot be opened, the stream yields nothing and an empty vector is returned.
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Measures the character cell of the font, wraps the text by words into the 640 x 480 rectangle
// and rasterises each word. It returns the total pixel-buffer size so the work has a result that
// is used; a word that fails to rasterise adds nothing.
std::size_t lay_out_and_draw(tr::TextRenderer& renderer, const std::string& text) {
    const auto [cw, ch] = renderer.char_dimensions("Bench", kSize);
    const tr::LayoutContext context{&renderer, "Bench", kSize, 0.6f};
    const auto words = tr::layout_text_word_wrap(text, 0, 0, {0, 0, 640, 480}, 0, cw, ch, context);
    std::size_t pixels = 0;
    for (const auto& word : words)
        if (auto block = renderer.rasterize_text_to_pixels(word.text, "Bench", kSize,
                                                           {255, 255, 255, 255}, std::nullopt))
            pixels += block->pixels.size();
    return pixels;
}

void BM_ParagraphColdCache(benchmark::State& state) {
    const auto bytes = font_bytes();
    const std::string text = paragraph();
    tr::TextRenderer renderer;
    for (auto _ : state) {
        // Loading the font again starts it with an empty glyph cache.
        if (!renderer.load_font_bytes("Bench", bytes)) state.SkipWithError("font did not load");
        benchmark::DoNotOptimize(lay_out_and_draw(renderer, text));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParagraphColdCache)->Unit(benchmark::kMillisecond);

void BM_ParagraphWarmCache(benchmark::State& state) {
    const std::string text = paragraph();
    tr::TextRenderer renderer;
    if (!renderer.load_font_bytes("Bench", font_bytes())) state.SkipWithError("font did not load");
    // One untimed pass fills the glyph cache, so every timed pass finds its glyphs already cached.
    lay_out_and_draw(renderer, text);
    for (auto _ : state) benchmark::DoNotOptimize(lay_out_and_draw(renderer, text));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParagraphWarmCache)->Unit(benchmark::kMillisecond);

// Measuring and placing only, character wrap: one placement per character.
void BM_LayoutLineWarm(benchmark::State& state) {
    const std::string text = paragraph();
    tr::TextRenderer renderer;
    if (!renderer.load_font_bytes("Bench", font_bytes())) state.SkipWithError("font did not load");
    const auto [cw, ch] = renderer.char_dimensions("Bench", kSize);
    const tr::LayoutContext context{&renderer, "Bench", kSize, 0.6f};
    // This untimed call warms the cache, so the allocation counter measures only the steady state.
    benchmark::DoNotOptimize(
        tr::layout_text_char_wrap(text, 0, 0, {0, 0, 640, 480}, 0, cw, ch, context));
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        // Reading the counter before and after the layout call keeps rasterising and other setup
        // out of the count.
        const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
        auto placed = tr::layout_text_char_wrap(text, 0, 0, {0, 0, 640, 480}, 0, cw, ch, context);
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(placed);
    }
    // Total allocations divided by the characters laid out; for example, 4,000 allocations over 2
    // iterations of 2,000 characters gives 1.0.
    state.counters["allocs_per_char"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations() * text.size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_LayoutLineWarm)->Unit(benchmark::kMicrosecond);

}  // namespace
