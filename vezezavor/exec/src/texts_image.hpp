/*
 * Holds the report texts of the image, PUTIMAGE, layer, tile-map, scroll and cursor statements as
 * compile-time string views. The messages are format strings with {} slots, and most are paired
 * with a hint. The ASE texts report reading, loading and parsing as separate stages, each with its
 * own reason slot.
 */
#pragma once
// The texts the image, PUTIMAGE, layer, tile-map, scroll and cursor
// statements show.

#include <string_view>

namespace vezezavor::exec::texts {

// LOADIMG and LOADPNG both report under this keyword.
inline constexpr std::string_view kLoadPngKeyword = "LOADPNG";
// There are two slots: the path, then the reason it could not be read.
inline constexpr std::string_view kCannotReadImage = "Cannot read '{}': {}";
inline constexpr std::string_view kCannotReadImageHint =
    "Check that the file path is correct and the file exists";
// Reading, loading and parsing an ASE file each have their own message, and only reading and
// loading name the file.
inline constexpr std::string_view kCannotReadAse = "Cannot read ASE file '{}': {}";
inline constexpr std::string_view kCannotReadAseHint = "Check that the file path is correct";
inline constexpr std::string_view kCannotLoadAse = "Cannot load ASE file '{}': {}";
inline constexpr std::string_view kCannotLoadAseHint = "Check that the ASE file is valid";
inline constexpr std::string_view kCannotParseAse = "Cannot parse ASE file: {}";
inline constexpr std::string_view kAseHasNoFrames = "ASE file has no frames";
// There are two slots: the frame number, then the reason.
inline constexpr std::string_view kCannotCopyFrame = "Failed to copy frame {}: {}";
// There are four slots: the frame's width and height, then the expected width and height. It is
// written in lower case, like a reason clause.
inline constexpr std::string_view kFrameSizeMismatch = "the frame is {} by {}, not {} by {}";
inline constexpr std::string_view kCannotEncodePng = "Cannot encode PNG: {}";
inline constexpr std::string_view kCannotParseDimensions = "Cannot parse dimensions for '{}'";
inline constexpr std::string_view kCannotParseDimensionsHint =
    "The file may not be a valid PNG image";

inline constexpr std::string_view kSetImageKeyword = "SETIMAGE";
// The one slot takes the image name, and the limit is fixed in the text.
inline constexpr std::string_view kTooManyImageTargets =
    "Cannot draw into '{}': at most 156 images can be drawing targets";
inline constexpr std::string_view kTooManyImageTargetsHint =
    "Draw into fewer distinct images, or reuse an image name";
inline constexpr std::string_view kFreeImageKeyword = "FREE IMAGE";
inline constexpr std::string_view kFreeLayerKeyword = "FREE LAYER";
// Layer 0 is the default screen layer and cannot be freed, so the hint sends users to IDs 1 and
// up.
inline constexpr std::string_view kCannotFreeLayerZero =
    "Cannot free layer 0 (default screen layer)";
inline constexpr std::string_view kCannotFreeLayerZeroHint =
    "Use FREE LAYER with layer IDs 1 or higher";

inline constexpr std::string_view kCreateLayerKeyword = "CREATE LAYER";
inline constexpr std::string_view kSetLayerKeyword = "SET LAYER";
inline constexpr std::string_view kSetLayerShaderKeyword = "SET LAYER SHADER";
inline constexpr std::string_view kResetLayersKeyword = "RESET LAYERS";
inline constexpr std::string_view kCreateMapKeyword = "CREATE MAP";
inline constexpr std::string_view kSetCursorKeyword = "SET CURSOR";
// There are two slots: which size it is, then the negative value that was given.
inline constexpr std::string_view kNegativeSize = "{} must not be negative, got {}";
inline constexpr std::string_view kNegativeSizeHint = "Use a width and height of 0 or more";
inline constexpr std::string_view kLayerTooLargeHint =
    "Use a smaller width and height for the layer";
// A bare lower-case fragment with no slot.
inline constexpr std::string_view kNotFound = "not found";

inline constexpr std::string_view kNewImageKeyword = "NEWIMAGE";
inline constexpr std::string_view kNewImageSheetKeyword = "NEWIMAGE SPRITESHEET";
inline constexpr std::string_view kAsImageKeyword = "ASIMAGE";
inline constexpr std::string_view kGetImageKeyword = "GETIMAGE";
inline constexpr std::string_view kTextToImageKeyword = "TEXTTOIMAGE";
inline constexpr std::string_view kToSpriteSheetKeyword = "TOSPRITESHEET";
inline constexpr std::string_view kDimensionsMustBePositive = "Dimensions must be positive";
inline constexpr std::string_view kDataBlockNotFound = "DATA block '{}' not found: {}";
inline constexpr std::string_view kDataBlockNotFoundHint =
    "Ensure the DATA block is defined before using ASIMAGE";
// There are two slots: the DATA block name and the reason. The hint ties the value count to width
// * height, so an 8 by 8 image needs 64 values.
inline constexpr std::string_view kPixelReadFailed = "Failed to read pixel data from '{}': {}";
inline constexpr std::string_view kPixelReadFailedHint =
    "Ensure DATA block has enough values for width * height pixels";
// The one slot takes the bad index. By the hint, -1 means transparent and 0-255 are colours.
inline constexpr std::string_view kColorIndexRange =
    "Color index out of range: {} (must be -1 to 255)";
inline constexpr std::string_view kColorIndexRangeHint =
    "Color indices must be -1 (transparent) or 0-255";
// TOSPRITESHEET needs two or more source images, as the usage line in the hint shows.
inline constexpr std::string_view kTooFewSources = "At least 2 source images are required";
inline constexpr std::string_view kTooFewSourcesHint =
    "Usage: TOSPRITESHEET outputName, image1, image2 [, ...]";

}  // namespace vezezavor::exec::texts
