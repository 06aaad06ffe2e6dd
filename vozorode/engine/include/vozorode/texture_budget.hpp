#pragma once
// What the layers and images of one run may take together, 4 bytes a
// pixel: the textures made for them (budgeted_renderer.hpp) and the decoded
// pictures kept behind them (texture_store.hpp). The textures the engine
// makes for itself to show a picture are held outside it, so that a program
// or a game server that takes all of it never costs the screen.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vozorode {

inline constexpr std::uint64_t kTextureBudgetBytes = std::uint64_t{1} << 30;

inline constexpr std::uint64_t picture_bytes(std::uint64_t width, std::uint64_t height) {
    return width * height * 4;
}

class TextureBudget {
  public:
    explicit TextureBudget(std::uint64_t bytes = kTextureBudgetBytes) : budget_(bytes) {}

    // What was taken stays; only later pictures meet the new budget.
    void set_budget(std::uint64_t bytes) { budget_ = bytes; }
    std::uint64_t budget() const { return budget_; }
    std::uint64_t used() const { return used_; }

    // Nothing when a width x height picture fits once the `replaced` bytes
    // it stands in for are given back, else why not (no_room_message of
    // vozorode_protocol/no_room.hpp). Both sides are within the picture
    // limits (image_decode.hpp).
    std::optional<std::string> refusal(std::uint64_t width, std::uint64_t height,
                                       std::uint64_t replaced = 0) const;
    void take(std::uint64_t bytes) { used_ += bytes; }
    void give_back(std::uint64_t bytes) { used_ -= bytes; }

    // Whether a picture refused with `error` earns a line on standard error.
    // Once the budget is spent every later picture is refused with the same
    // text, so that refusal is told once a run; any other each time.
    bool worth_reporting(std::string_view error);

  private:
    std::uint64_t budget_;
    std::uint64_t used_ = 0;
    bool spent_reported_ = false;
};

}  // namespace vozorode
