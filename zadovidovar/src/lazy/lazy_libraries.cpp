// The loader behind lazy_libraries.S: opens a library on the first call of
// one of its functions and finds the function in it.

#include <dlfcn.h>
#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

// In the order of the library numbers of lazy_functions.inc. The names are
// the sonames of the runtime packages that the development packages of the
// build depend on, so they are installed wherever the player was built.
constexpr std::array<const char*, 12> kLibraries = {
    "libSDL2-2.0.so.0", "libSDL2_mixer-2.0.so.0", "libasound.so.2", "libcrypto.so.3",
    "libssl.so.3",      "libfreetype.so.6",       "libtiff.so.6",   "libstb.so.0",
    "libwebp.so.7",     "libzstd.so.1",           "libpng16.so.16", "libre2.so.9",
};
constexpr const char* kLoadFailed = "Error: cannot load {}: {}\n";
constexpr const char* kFunctionMissing = "Error: {} has no function {}: {}\n";

// One entry of lazy_libraries.S.
struct LazyFunction {
    const char* name;
    void** slot;
    std::uintptr_t library;
};

std::mutex load_lock;
std::array<void*, kLibraries.size()> handles{};

// A build whose libraries are not installed cannot go on: the call that
// needed them has nowhere to go.
template <typename... Args>
[[noreturn]] void fail(const char* format, const Args&... args) {
    const std::string text = fmt::format(fmt::runtime(format), args...);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

// Called by vz_lazy_enter with the entry of the function being called;
// returns its address.
extern "C" __attribute__((visibility("hidden"))) void* vz_lazy_resolve(
    const LazyFunction* function) {
    std::lock_guard lock(load_lock);
    void*& handle = handles.at(function->library);
    const char* library = kLibraries.at(function->library);
    if (handle == nullptr) {
        // Global, so that SDL_mixer, loaded after SDL or before it, shares
        // the one SDL the player talks to.
        handle = ::dlopen(library, RTLD_LAZY | RTLD_GLOBAL);
        if (handle == nullptr) fail(kLoadFailed, library, ::dlerror());
    }
    void* address = ::dlsym(handle, function->name);
    if (address == nullptr) fail(kFunctionMissing, library, function->name, ::dlerror());
    __atomic_store_n(function->slot, address, __ATOMIC_RELEASE);
    return address;
}
