#pragma once
// The keys of a command's value table. They are compared as text, so each is
// written once here.

#include <string_view>

namespace vezezavor::behavior::keys {

inline constexpr std::string_view kFramerate = "framerate";
inline constexpr std::string_view kX = "x";
inline constexpr std::string_view kY = "y";
inline constexpr std::string_view kVx = "vx";
inline constexpr std::string_view kVy = "vy";
inline constexpr std::string_view kDx = "dx";
inline constexpr std::string_view kDy = "dy";
inline constexpr std::string_view kSpeed = "speed";
inline constexpr std::string_view kFrom = "from";
inline constexpr std::string_view kTo = "to";
inline constexpr std::string_view kDuration = "duration";
inline constexpr std::string_view kFromX = "from_x";
inline constexpr std::string_view kFromY = "from_y";
inline constexpr std::string_view kToX = "to_x";
inline constexpr std::string_view kToY = "to_y";
inline constexpr std::string_view kDistance = "distance";
inline constexpr std::string_view kDecay = "decay";
inline constexpr std::string_view kAmpX = "amp_x";
inline constexpr std::string_view kAmpY = "amp_y";
inline constexpr std::string_view kCurrentAmpX = "current_amp_x";
inline constexpr std::string_view kCurrentAmpY = "current_amp_y";
inline constexpr std::string_view kAmplitude = "amplitude";
inline constexpr std::string_view kRate = "rate";

// Defaults given at state creation for absent optional fields.
inline constexpr double kPathSpeed = 2.0;
inline constexpr double kFollowSpeed = 2.0;
inline constexpr double kOrbitSpeed = 1.0;
inline constexpr double kOrbitDecay = 0.0;
// Six degrees per tick: one full swing a second at 60 ticks.
inline constexpr double kOscillateSpeed = 0.10471975511965977;
inline constexpr double kOscillateDecay = 0.0;

}  // namespace vezezavor::behavior::keys
