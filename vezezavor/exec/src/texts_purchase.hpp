/*
 * Holds the event names and error texts of the purchase statements. The three error prefixes end
 * in a space so a reason can follow, while kLogoutError is a whole line tagged [purchase] with one
 * slot.
 */
#pragma once
// The texts of the purchase statements.

#include <string_view>

namespace vezezavor::exec::texts {

inline constexpr std::string_view kPurchaseEvent = "purchase";
inline constexpr std::string_view kLoginEvent = "login";
inline constexpr std::string_view kLogoutEvent = "logout";

inline constexpr std::string_view kPurchaseErrorPrefix = "Purchase error: ";
inline constexpr std::string_view kRestoreErrorPrefix = "Restore error: ";
inline constexpr std::string_view kLoginErrorPrefix = "Login error: ";
inline constexpr std::string_view kRestoreFailed = "Restore failed";
inline constexpr std::string_view kUnexpectedResponse = "Unexpected response from system service";
inline constexpr std::string_view kLogoutError = "[purchase] Logout error: {}\n";

}  // namespace vezezavor::exec::texts
