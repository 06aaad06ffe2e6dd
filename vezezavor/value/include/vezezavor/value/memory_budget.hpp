#pragma once
// The memory budget of a game's values. Strings, arrays and objects charge
// what they hold to one process-wide account, and a charge that would take
// the account past the budget is refused before the memory is taken: the
// value operation throws `SizeLimitError` with kOutOfMemoryMessage, which
// the interpreter reports as the program's "out of memory" error while the
// rest of the player still has memory to work with.
//
// The budget is VEZEZAVOR_MEMORY_LIMIT when set (a number of bytes, or of
// KiB, MiB or GiB with the suffix K, M or G), otherwise half the machine's
// memory and at most 4 GiB. Under an address-space limit (`ulimit -v`) the
// process's own size is checked too, since the limit counts everything the
// process maps (thread stacks, libraries, the engines' memory): a charge is
// refused when it would bring the process within 64 MiB and a sixteenth of
// the limit of it.
//
// Charging costs one atomic addition and one comparison. The process size
// is read from the system after every 8 MiB of growth and before every
// charge of 1 MiB or more.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vezezavor::memory_budget {

inline constexpr std::string_view kEnvironmentVariable = "VEZEZAVOR_MEMORY_LIMIT";
inline constexpr std::uint64_t kDefaultCeiling = std::uint64_t{4} << 30;
inline constexpr std::string_view kOutOfMemoryMessage = "out of memory";
// Followed by the variable's value in double quotes.
inline constexpr std::string_view kMalformedLimit =
    "VEZEZAVOR_MEMORY_LIMIT must be a whole number of bytes, optionally followed by K, M or G "
    "(for example 512M), and at least 1M; it is ";

namespace detail {
inline constexpr std::size_t kLargeCharge = std::size_t{1} << 20;
extern std::atomic<std::uint64_t> used;
// Charges up to here need no further look; 0 until the budget is read.
extern std::atomic<std::uint64_t> checkpoint;
void charge_slow(std::size_t bytes, std::uint64_t total);
bool try_charge_slow(std::size_t bytes, std::uint64_t total) noexcept;
}  // namespace detail

// Adds `bytes` to the account, or throws `SizeLimitError`
// (kOutOfMemoryMessage) and leaves the account as it was.
inline void charge(std::size_t bytes) {
    const std::uint64_t total = detail::used.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    if (total > detail::checkpoint.load(std::memory_order_relaxed) || bytes >= detail::kLargeCharge)
        [[unlikely]]
        detail::charge_slow(bytes, total);
}

// As `charge`, answering false instead of throwing.
inline bool try_charge(std::size_t bytes) noexcept {
    const std::uint64_t total = detail::used.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    if (total > detail::checkpoint.load(std::memory_order_relaxed) || bytes >= detail::kLargeCharge)
        [[unlikely]]
        return detail::try_charge_slow(bytes, total);
    return true;
}

inline void release(std::size_t bytes) noexcept {
    detail::used.fetch_sub(bytes, std::memory_order_relaxed);
}

// Moves an account of `held` bytes to `wanted` bytes: a growth is charged
// (false, and nothing charged, when refused), a shrink released.
inline bool try_adjust(std::size_t& held, std::size_t wanted) noexcept {
    if (wanted > held) {
        if (!try_charge(wanted - held)) return false;
    } else if (wanted < held) {
        release(held - wanted);
    }
    held = wanted;
    return true;
}

// Bytes charged now, by every thread.
inline std::uint64_t used() noexcept {
    return detail::used.load(std::memory_order_relaxed);
}

// The budget in bytes.
std::uint64_t limit();

// A size as VEZEZAVOR_MEMORY_LIMIT gives it; none when malformed or below
// 1 MiB.
std::optional<std::uint64_t> parse_size(std::string_view text);

// The message for a malformed VEZEZAVOR_MEMORY_LIMIT; none when it is
// unset or well-formed.
std::optional<std::string> environment_error();

// Replaces the budget, without the address-space check, while it lives
// (tests).
class ScopedLimit {
  public:
    explicit ScopedLimit(std::uint64_t bytes);
    ~ScopedLimit();
    ScopedLimit(const ScopedLimit&) = delete;
    ScopedLimit& operator=(const ScopedLimit&) = delete;

  private:
    std::uint64_t saved_limit_;
    std::optional<std::uint64_t> saved_address_space_;
};

}  // namespace vezezavor::memory_budget
