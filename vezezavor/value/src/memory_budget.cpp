/*
 * Keeps a process-wide byte budget for value storage and decides whether a charge that reached the
 * slow path may stand. The limit is loaded once: either from an environment variable through
 * parse_size, or else as half of physical memory capped at kDefaultCeiling, together with the soft
 * address-space limit. charge_slow and try_charge_slow ask allowed and, on refusal, take the bytes
 * back off `used`, whose total already includes them. With an address-space limit, allowed also
 * checks the mapped size read from /proc, but only for large charges or once the total passes a
 * checkpoint. ScopedLimit swaps in a limit for one scope.
 */
#include "vezezavor/value/memory_budget.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "vezezavor/value/value.hpp"

namespace vezezavor::memory_budget {

namespace detail {
// The running total of charged bytes, and the total up to which small charges skip the /proc
// check. allowed resets the checkpoint after each acceptance.
std::atomic<std::uint64_t> used{0};
std::atomic<std::uint64_t> checkpoint{0};
}  // namespace detail

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kStep = 8 * kMiB;
constexpr std::uint64_t kMinimum = kMiB;

std::once_flag g_loaded;
std::atomic<std::uint64_t> g_limit{0};
// The address-space limit; 0 when there is none.
std::atomic<std::uint64_t> g_address_space{0};

// 16 GiB of physical memory gives 8 GiB unless kDefaultCeiling is lower. If sysconf fails, the
// ceiling itself is used.
std::uint64_t default_limit() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return kDefaultCeiling;
    const std::uint64_t machine =
        static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
    return std::min(machine / 2, kDefaultCeiling);
}

void load() {
    // Runs once even when several first charges race. A malformed variable falls back to the
    // default here; environment_error reports it. The address-space limit stays 0 when it is
    // unlimited or getrlimit fails.
    std::call_once(g_loaded, [] {
        std::optional<std::uint64_t> chosen;
        if (const char* text = std::getenv(kEnvironmentVariable.data())) chosen = parse_size(text);
        g_limit.store(chosen.value_or(default_limit()));
        rlimit address_space{};
        if (::getrlimit(RLIMIT_AS, &address_space) == 0 &&
            address_space.rlim_cur != RLIM_INFINITY) {
            g_address_space.store(static_cast<std::uint64_t>(address_space.rlim_cur));
        }
    });
}

// The process's mapped size from the system, without allocating; 0 when it
// cannot be read.
std::uint64_t process_size() noexcept {
    // statm's first field is the program size in pages. Parsing stops at the first non-digit. Raw
    // open and read are used so that no allocation happens while a charge is being decided.
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[64];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return 0;
    std::uint64_t pages = 0;
    for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i)
        pages = pages * 10 + static_cast<std::uint64_t>(text[i] - '0');
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Whether `bytes` more may be charged, `total` being the account with them.
bool allowed(std::size_t bytes, std::uint64_t total) noexcept {
    try {
        load();
    } catch (...) {
        return false;
    }
    const std::uint64_t limit = g_limit.load();
    if (total > limit) return false;
    std::uint64_t next = limit;
    if (const std::uint64_t address_space = g_address_space.load(); address_space != 0) {
        if (bytes >= detail::kLargeCharge ||
            total > detail::checkpoint.load(std::memory_order_relaxed)) {
            const std::uint64_t size = process_size();
            // A 4 GiB address-space limit gives 64 + 256 = 320 MiB of headroom, so a charge is
            // refused once mapped size plus bytes exceeds 3776 MiB.
            const std::uint64_t headroom = 64 * kMiB + address_space / 16;
            if (size != 0 && size + bytes + headroom > address_space) return false;
        }
        // The next checkpoint is 8 MiB past the current total, capped at the limit. Without an
        // address-space limit it sits at the limit itself.
        next = std::min(limit, total + kStep);
    }
    detail::checkpoint.store(next, std::memory_order_relaxed);
    return true;
}

}  // namespace

namespace detail {

void charge_slow(std::size_t bytes, std::uint64_t total) {
    if (allowed(bytes, total)) return;
    used.fetch_sub(bytes, std::memory_order_relaxed);
    throw SizeLimitError(kOutOfMemoryMessage);
}

bool try_charge_slow(std::size_t bytes, std::uint64_t total) noexcept {
    if (allowed(bytes, total)) return true;
    used.fetch_sub(bytes, std::memory_order_relaxed);
    return false;
}

}  // namespace detail

std::uint64_t limit() {
    load();
    return g_limit.load();
}

// An optional K, M or G suffix, in either case, scales by 2^10, 2^20 or 2^30. At most 19 digits
// keeps the number inside uint64 before scaling. "512M" gives 536870912. "100k" is below 1 MiB and
// is rejected. "5T" fails the digit check, and "" is rejected.
std::optional<std::uint64_t> parse_size(std::string_view text) {
    std::uint64_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
            case 'K':
            case 'k':
                unit = std::uint64_t{1} << 10;
                break;
            case 'M':
            case 'm':
                unit = std::uint64_t{1} << 20;
                break;
            case 'G':
            case 'g':
                unit = std::uint64_t{1} << 30;
                break;
            default:
                break;
        }
        if (unit != 1) text.remove_suffix(1);
    }
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (number > UINT64_MAX / unit) return std::nullopt;
    const std::uint64_t bytes = number * unit;
    if (bytes < kMinimum) return std::nullopt;
    return bytes;
}

std::optional<std::string> environment_error() {
    const char* text = std::getenv(kEnvironmentVariable.data());
    // Gives no message when the variable is unset or parses. Otherwise the message quotes the raw
    // text.
    if (!text || parse_size(text)) return std::nullopt;
    std::string message(kMalformedLimit);
    message.append("\"").append(text).append("\"");
    return message;
}

ScopedLimit::ScopedLimit(std::uint64_t bytes) {
    // Runs the one-time load first, so that it cannot later overwrite the swapped-in limit.
    // Setting the address-space limit to 0 switches off the /proc check, and resetting the
    // checkpoint makes the next charge re-evaluate.
    load();
    saved_limit_ = g_limit.exchange(bytes);
    if (const std::uint64_t address_space = g_address_space.exchange(0); address_space != 0)
        saved_address_space_ = address_space;
    detail::checkpoint.store(0);
}

ScopedLimit::~ScopedLimit() {
    g_limit.store(saved_limit_);
    g_address_space.store(saved_address_space_.value_or(0));
    detail::checkpoint.store(0);
}

}  // namespace vezezavor::memory_budget
