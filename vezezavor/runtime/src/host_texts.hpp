/*
 * Fixed messages the host loop writes to standard error or puts into its replies; those with {}
 * are filled through fmt::runtime, so a mismatched placeholder fails only at run time.
 */
#pragma once
// The texts the player itself writes and answers with.

#include <string_view>

namespace vezezavor::runtime::texts {

// Written raw to standard error just before the engine factory runs, so it carries its own
// newline.
inline constexpr std::string_view kCreatingRenderer = "[native] Creating WgpuRenderer...\n";
// Filled with the remembered failure once; later window requests only get the error reply.
inline constexpr std::string_view kEngineFailed = "[native] Failed to create GfxEngine: {}\n";
// When a friendly message exists, kGfxTechnical follows with the raw message.
inline constexpr std::string_view kGfxError = "[native] GFX ERROR: {}\n";
inline constexpr std::string_view kGfxTechnical = "[native] Technical: {}\n";
inline constexpr std::string_view kLineInputFailed =
    "[native] ERROR: Failed to read line input: {}\n";
// Written for a nonzero exit code and for an out-of-memory stop.
inline constexpr std::string_view kProgramExited = "[quasoplayer] Program exited with code {}\n";

// These three fill the error that every window request gets once the engine could not be made.
inline constexpr std::string_view kSetupFriendly = "I ran into trouble setting up the graphics: {}";
inline constexpr std::string_view kCreateWindowOperation = "CreateWindow";
inline constexpr std::string_view kDriversHint = "Check that your graphics drivers are up to date";
// The answer to any graphics request other than a window or line input before an engine exists.
inline constexpr std::string_view kNotInitialized = "Graphics engine not initialized";
inline constexpr std::string_view kNotInitializedFriendly =
    "Hold on \u2014 I need a screen to draw on first! Use `SCREEN` to set one up.";
inline constexpr std::string_view kNoResponse = "No response from graphics engine";

inline constexpr std::string_view kPurchasesUnavailable = "In-app purchases not available";
inline constexpr std::string_view kRestoreUnavailable = "Purchase restoration not available";
inline constexpr std::string_view kLoginUnavailable = "IAP Server login not available";
inline constexpr std::string_view kLoginNoEngine = "Graphics engine not available";
inline constexpr std::string_view kLoginCancelled = "Login cancelled";
// A purchase server's answers that never came.
inline constexpr std::string_view kServerNotConnected = "Purchase server not connected";
inline constexpr std::string_view kServerGone = "Purchase server connection ended";
inline constexpr std::string_view kServerTimeout = "Purchase server did not answer in time";
inline constexpr std::string_view kServerError = "Purchase server error: {} - {}";
inline constexpr std::string_view kServerWantsLogin = "Login required";
// Given to the waiting store requests when the run ends.
inline constexpr std::string_view kRunStopping = "The program is stopping";

}  // namespace vezezavor::runtime::texts
