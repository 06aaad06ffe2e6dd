// Any bytes loaded as a sound clip (LOADWAV and LOADMP3 hand the engine the
// file as it is): SDL2_mixer decodes WAV, MP3, OGG and FLAC into a chunk in
// the output format, or refuses them, without a crash, a leak or an
// allocation past what the data can hold.
//
// Runs on SDL's dummy audio driver; no sound device is needed.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "vaduvozovi/backend_sdl2.hpp"

namespace {

vaduvozovi::Sdl2Backend& backend() {
    static const std::unique_ptr<vaduvozovi::Sdl2Backend> opened = [] {
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        auto made = vaduvozovi::Sdl2Backend::new_();
        if (!made) std::abort();
        if (!(*made)->open(vaduvozovi::kOutputFrequency, vaduvozovi::kMixingChannels)) std::abort();
        return std::move(*made);
    }();
    return *opened;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto handle = backend().load_sound(std::span<const std::uint8_t>(data, size));
    if (handle) backend().unload_sound(*handle);
    return 0;
}
