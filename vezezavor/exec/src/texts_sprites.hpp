/*
 * Holds the report texts of the sprite, behaviour and pattern statements, along with the ANIMATE
 * frame limit. check_sprite_ownership in sprite_support.cpp formats kNotOwnedMessage with the
 * sprite number and reports it under the statement's keyword together with kNotOwnedHint.
 */
#pragma once
// The texts the sprite, behaviour and pattern statements show.

#include <cstdint>
#include <string_view>

namespace vezezavor::exec::texts {

// Keywords of the reports, which also name the ownership check.
inline constexpr std::string_view kSetSpriteKeyword = "SET SPRITE";
inline constexpr std::string_view kMoveSpriteKeyword = "MOVE SPRITE";
inline constexpr std::string_view kHideSpriteKeyword = "HIDE SPRITE";
inline constexpr std::string_view kShowSpriteKeyword = "SHOW SPRITE";
inline constexpr std::string_view kEnableSpriteKeyword = "ENABLE SPRITE";
inline constexpr std::string_view kDisableSpriteKeyword = "DISABLE SPRITE";
inline constexpr std::string_view kSetSpriteTagKeyword = "SET SPRITE TAG";
inline constexpr std::string_view kSetSpriteMetaKeyword = "SET SPRITE META";
inline constexpr std::string_view kSetSpriteParentKeyword = "SET SPRITE PARENT";
inline constexpr std::string_view kSpriteResetKeyword = "SPRITE RESET";
inline constexpr std::string_view kSetSpriteBehaviorKeyword = "SET SPRITE BEHAVIOR";
inline constexpr std::string_view kSetSpritePatternKeyword = "SET SPRITE PATTERN";
inline constexpr std::string_view kBehaviorKeyword = "BEHAVIOR";
inline constexpr std::string_view kPatternKeyword = "PATTERN";
inline constexpr std::string_view kAnimateKeyword = "ANIMATE";

inline constexpr std::string_view kNotOwnedMessage =
    "Cannot modify sprite {}: not owned by this player";
inline constexpr std::string_view kNotOwnedHint =
    "Sprites are assigned to players in multiplayer mode. Use ME.SPRITES(n) to access your "
    "sprites.";

// The one slot takes the sprite number. The hint says SET SPRITE with a position and image must
// come before any modifier-only form.
inline constexpr std::string_view kModifyMissingMessage =
    "Sprite {} doesn't exist yet — you can't modify it with just modifiers";
inline constexpr std::string_view kModifyMissingHint =
    "Use `SET SPRITE id, x, y, \"image\"` first to create the sprite, then modify it";
// The one slot takes the sprite number of a reset aimed at a sprite that was never created.
inline constexpr std::string_view kResetMissingMessage =
    "Sprite {} doesn't exist yet — you can't reset a sprite that hasn't been created";
inline constexpr std::string_view kResetMissingHint = "Use `SET SPRITE` to create the sprite first";

// There are two slots: the including behaviour first, then the unknown included one.
// kUnknownPatternInclude uses the same order for patterns.
inline constexpr std::string_view kUnknownBehaviorInclude =
    "BEHAVIOR \"{}\" includes unknown behavior \"{}\"";
inline constexpr std::string_view kUnknownBehaviorIncludeHint =
    "Make sure the included behavior is defined before this one";
inline constexpr std::string_view kUnknownPatternInclude =
    "PATTERN \"{}\" includes unknown pattern \"{}\"";
inline constexpr std::string_view kUnknownPatternIncludeHint =
    "Make sure the included pattern is defined before this one";

// An ANIMATE range longer than this is refused rather than expanded.
inline constexpr std::uint64_t kMaxAnimateFrames = 100000;
// There are three slots: the first frame, the last frame, then the frame limit.
inline constexpr std::string_view kAnimateRangeTooLong =
    "ANIMATE frame range {} TO {} has more than {} frames";
inline constexpr std::string_view kAnimateRangeHint =
    "List the frames the animation really shows, for example 1 TO 8";

}  // namespace vezezavor::exec::texts
