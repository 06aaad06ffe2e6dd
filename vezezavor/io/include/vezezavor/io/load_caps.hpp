#pragma once
// How large each kind of file a game loads may be, in one table. A load is
// refused from the file's size before anything is read ("the picture
// 'x.png' has N bytes, more than M"), so a hostile file costs neither
// memory nor time.

#include <cstdint>

#include "vezezavor/io/io_bus.hpp"

namespace vezezavor::io {

inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// LOADIMG and tile-map tilesets. The engine decodes at most 2^25 pixels;
// any compressed picture of that size, and an uncompressed 24-bit one,
// fits in this.
inline constexpr LoadCap kPictureCap{"picture", 128 * kMiB};
// LOADIMG of .ase and .aseprite files; their cels are compressed, and the
// reader caps what they inflate to on its own.
inline constexpr LoadCap kAsepriteCap{"Aseprite file", 128 * kMiB};
// LOADFONT: the largest font file the engine accepts.
inline constexpr LoadCap kFontCap{"font", 32 * kMiB};
// LOADWAV and LOADMP3: over six minutes of CD-quality WAV, an hour of MP3.
inline constexpr LoadCap kSoundCap{"sound", 64 * kMiB};
// CREATE MAP: far more text than the 2^22 cells a map may have need.
inline constexpr LoadCap kMapCap{"map", 32 * kMiB};
// Palette files hold a few hundred colours.
inline constexpr LoadCap kPaletteCap{"palette", 1 * kMiB};
// Instrument banks hold a few hundred small instruments.
inline constexpr LoadCap kInstrumentBankCap{"instrument bank", 16 * kMiB};
// LOADTEXT, LOADJSON and OPEN ... FOR INPUT/APPEND: as large as a program's
// own source may be.
inline constexpr LoadCap kTextFileCap{"file", 32 * kMiB};

}  // namespace vezezavor::io
