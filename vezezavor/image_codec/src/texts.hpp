/*
 * Message templates with fmt placeholders, filled through fmt::runtime by the code that refuses a
 * file or an image. Each template's placeholder count must match the arguments passed.
 */
#pragma once
// The reader's and the encoder's refusals. The interpreter shows them after
// the file's name.

#include <string_view>

namespace vezezavor::image_codec::texts {

inline constexpr std::string_view kFileTooShort = "the file is too short for an Aseprite header";
// {:04X} prints the magic found as four upper-case hex digits, zero-padded.
inline constexpr std::string_view kBadMagic =
    "not an Aseprite file (magic number {:04X}, expected A5E0)";
inline constexpr std::string_view kBadDepth = "unsupported colour depth {} (expected 8, 16 or 32)";
inline constexpr std::string_view kBadPixelRatio = "pixel ratio {}:{} is not 1:1";
inline constexpr std::string_view kEmptyCanvas = "the canvas of {} by {} pixels is empty";
inline constexpr std::string_view kCanvasTooLarge =
    "{} by {} pixels in {} frames is too large (at most {} pixels in all frames)";
// Wraps another message with the frame's number.
inline constexpr std::string_view kInFrame = "frame {}: {}";
inline constexpr std::string_view kTruncated = "the file ends too early";
inline constexpr std::string_view kBadFrameMagic = "bad frame magic number";
inline constexpr std::string_view kBadLayer = "malformed layer";
inline constexpr std::string_view kBadCel = "malformed cel";
inline constexpr std::string_view kBadPalette = "malformed palette";
inline constexpr std::string_view kCelsTooLarge = "the cels are too large";
inline constexpr std::string_view kCelTooLarge = "the cel is too large";
inline constexpr std::string_view kCelDataShort = "the cel has fewer pixels than its size";
inline constexpr std::string_view kCelDataCorrupt = "the cel's compressed data is corrupt";
inline constexpr std::string_view kZlibFailed = "the decompressor could not start";
inline constexpr std::string_view kNoSuchFrame = "no frame {} (the file has {})";

inline constexpr std::string_view kPngEmpty = "an image of {} by {} pixels cannot be a PNG";
// encode_png fills these with the byte count, width, height and expected byte count, in that
// order.
inline constexpr std::string_view kPngSizeMismatch =
    "{} bytes of pixels for {} by {} pixels (expected {})";
// Handed to png_error through data(), which relies on the literal's trailing null.
inline constexpr std::string_view kPngOutOfMemory = "out of memory";
// Used when libpng left no message of its own.
inline constexpr std::string_view kPngStartFailed = "the PNG writer could not start";

}  // namespace vezezavor::image_codec::texts
