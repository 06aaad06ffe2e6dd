#pragma once
// How much heap a piece of work held at its peak, for tests that bound the
// memory a hostile input may cost. The sanitizers' allocator reports every
// allocation and release (including those of C libraries), so the count is
// taken there; in a build without a sanitizer nothing is measured.
//
//   common::testing::HeapPeak peak;
//   work();
//   EXPECT_LT(peak.bytes(), 64 << 20);
//
// The count is process-wide: other threads' allocations meanwhile add to it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VZ_HEAP_PEAK_MEASURED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VZ_HEAP_PEAK_MEASURED 1
#endif
#endif

#ifdef VZ_HEAP_PEAK_MEASURED
// The sanitizer runtime's allocator interface (GCC installs no header for it).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                  std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
int __sanitizer_get_ownership(const volatile void* pointer);
}
#endif

namespace common::testing {

namespace heap_peak_detail {

inline std::atomic<std::int64_t> live{0};
inline std::atomic<std::int64_t> peak{0};

#ifdef VZ_HEAP_PEAK_MEASURED
inline void on_malloc(const volatile void*, std::size_t size) {
    const std::int64_t now =
        live.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
    std::int64_t seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
}

// Called before the block is released, while its size can still be asked.
inline void on_free(const volatile void* pointer) {
    if (pointer == nullptr || __sanitizer_get_ownership(pointer) == 0) return;
    live.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(pointer)));
}

inline bool install() {
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    return installed;
}
#else
inline bool install() {
    return false;
}
#endif

}  // namespace heap_peak_detail

class HeapPeak {
  public:
    HeapPeak() : measured_(heap_peak_detail::install()) {
        start_ = heap_peak_detail::live.load();
        heap_peak_detail::peak.store(start_);
    }
    // Whether this build can measure at all.
    bool measured() const { return measured_; }
    // The most heap held at once since construction, above what was held
    // then; 0 when nothing is measured.
    std::uint64_t bytes() const {
        if (!measured_) return 0;
        const std::int64_t most = heap_peak_detail::peak.load() - start_;
        return most > 0 ? static_cast<std::uint64_t>(most) : 0;
    }

  private:
    bool measured_;
    std::int64_t start_ = 0;
};

}  // namespace common::testing
