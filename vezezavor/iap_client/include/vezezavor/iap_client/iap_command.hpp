#pragma once
// A request the player's host queues for the game's purchase server.

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "common/secret.hpp"

namespace vezezavor::iap_client {

namespace iap_command {
struct Purchase {
    std::string product_id;
    bool operator==(const Purchase&) const = default;
};
struct Restore {
    bool operator==(const Restore&) const = default;
};
// Either the program's credential text, or the user name and password typed
// into the login dialog. It holds secrets, so it is moved and never copied,
// and its secret texts are wiped when it goes.
struct Login {
    std::optional<std::string> credentials;
    std::optional<std::string> user_name;
    std::optional<std::string> password;

    Login() = default;
    Login(std::optional<std::string> credentials_, std::optional<std::string> user_name_,
          std::optional<std::string> password_)
        : credentials(std::move(credentials_)),
          user_name(std::move(user_name_)),
          password(std::move(password_)) {}
    Login(Login&&) noexcept = default;
    Login& operator=(Login&& other) noexcept {
        wipe_secrets();
        credentials = std::move(other.credentials);
        user_name = std::move(other.user_name);
        password = std::move(other.password);
        return *this;
    }
    Login(const Login&) = delete;
    Login& operator=(const Login&) = delete;
    ~Login() { wipe_secrets(); }

    bool operator==(const Login&) const = default;

  private:
    void wipe_secrets() {
        if (credentials) common::wipe(*credentials);
        if (password) common::wipe(*password);
    }
};
struct Logout {
    bool operator==(const Logout&) const = default;
};
}  // namespace iap_command

using IapCommand = std::variant<iap_command::Purchase, iap_command::Restore, iap_command::Login,
                                iap_command::Logout>;

}  // namespace vezezavor::iap_client
