#pragma once
// What the statements and builtins need of the pattern tables. The pattern
// engine sits above the executor (its steps evaluate expressions), so the
// statements reach its tables only through this interface, which the run's
// composition layer fills in, as it does the tick driver.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vezezavor/ast/definitions.hpp"

namespace vezezavor::interp {

// One defined pattern as the engine stores it: the name already evaluated
// and the included patterns' steps already copied in.
struct StoredPattern {
    std::string name;
    std::vector<ast::PatternStep> steps;
    bool is_loop = false;
};

class PatternControl {
  public:
    using SpriteId = std::uint16_t;
    using Params = std::map<std::string, double, std::less<>>;

    virtual ~PatternControl() = default;
    // Stores under the text of the name expression's string literal; a
    // pattern of the same name is replaced.
    virtual void define_pattern(const ast::PatternDef& definition) = 0;
    virtual std::optional<StoredPattern> get_pattern_definition(std::string_view name) const = 0;
    // Nothing changes when no pattern has exactly that name.
    virtual void set_sprite_pattern(SpriteId id, std::string_view name) = 0;
    virtual void set_sprite_pattern_with_params(SpriteId id, std::string_view name,
                                                Params params) = 0;
    virtual void remove_sprite_pattern(SpriteId id) = 0;
    virtual bool has_sprite_pattern(SpriteId id) const = 0;
    virtual std::optional<std::string> get_sprite_pattern_name(SpriteId id) const = 0;
};

}  // namespace vezezavor::interp
