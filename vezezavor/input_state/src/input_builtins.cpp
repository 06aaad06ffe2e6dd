/*
 * Exposes the shared input state to programs as native builtins and as a pseudo-variable source.
 * register_ adds each builtin to a FunctionRegistry. Each builtin body reads the input_state
 * getters, or the ExecContext's graphics bus, I/O bus, layer and state, at call time and wraps the
 * answer in a Value. Truth values come back as the integers 1 and 0. Several builtins cut numeric
 * arguments to their low eight bits with low_byte before using them as a button, axis or layer
 * number. PseudoInput forwards the same getters through the InputSource interface, and
 * pseudo_input_source hands out one shared instance of it.
 */
#include "vezezavor/input_state/input_builtins.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/input_state/input_state.hpp"
#include "vezezavor/interp/exec_context.hpp"
#include "vezezavor/interp/function_table.hpp"
#include "vezezavor/io/io_bus.hpp"
#include "vezezavor/value/text.hpp"

namespace vezezavor::builtins::input {
namespace {

using interp::ExecContext;
using interp::NativeFunction;
using Args = std::span<Value>;

// A tap is a press of button 0 that has moved no further than this on
// either axis.
constexpr std::int64_t kTapSlop = 5;

// Truth is reported as the integer 1 or 0, not a boolean Value, so callers can test it with
// is_integer.
Value flag(bool on) {
    return Value(on ? 1 : 0);
}

// Converts through uint64_t so negative integers wrap instead of being undefined: 257 becomes 1
// and -1 becomes 255.
std::uint8_t low_byte(const Value& value) {
    return static_cast<std::uint8_t>(static_cast<std::uint64_t>(value.to_integer()));
}

Value keydown(ExecContext& ctx, Args args) {
    // Key names are compared upper-cased, so "left" and "LEFT" name the same key. A number
    // argument goes through its display text, so 7 asks for the key "7".
    const std::string key = to_upper(args[0].display_text());
    // In multiplayer only the calling player's own key set is consulted, with no fallback to the
    // global keys.
    if (ctx.is_multiplayer()) return flag(input_state::is_player_key_down(ctx.player(), key));
    return flag(input_state::is_key_down(key));
}

Value mousedown(ExecContext&, Args args) {
    // With no argument button 0 is tested. Otherwise the low byte modulo 8 picks the bit, so 9
    // reads bit 1 and -1 (255) reads bit 7. Arguments after the first are ignored.
    const std::uint8_t button = args.empty() ? 0 : low_byte(args[0]) % 8;
    return flag((input_state::get_mouse_buttons() >> button & 1u) != 0);
}

Value tap(ExecContext&, Args) {
    // A tap can only be reported while button 0 is held.
    if ((input_state::get_mouse_buttons() & 1u) == 0) return flag(false);
    const auto [start_x, start_y] = input_state::get_drag_start();
    const auto [x, y] = input_state::get_mouse_position();
    // The coordinates are widened to int64 before subtracting so the difference cannot overflow
    // int32. With the press at (97,55) and the pointer at (100,50) the gaps are 3 and 5, so this
    // is a tap. With the pointer at (103,61) the y gap is 6, so it is not.
    return flag(std::abs(std::int64_t{x} - start_x) <= kTapSlop &&
                std::abs(std::int64_t{y} - start_y) <= kTapSlop);
}

// The drag distance on one axis as a share of the window's extent on it.
Value drag_share(std::int32_t start, std::int32_t now, std::uint32_t extent) {
    // A zero extent, as before any Ready event, gives 0.0 instead of dividing by zero.
    if (extent == 0) return Value(0.0);
    // The subtraction is done in unsigned arithmetic and cast back, so extreme coordinates wrap
    // instead of overflowing a signed int.
    const auto delta = static_cast<std::int32_t>(static_cast<std::uint32_t>(now) -
                                                 static_cast<std::uint32_t>(start));
    // Example: a press at x=100, the pointer at x=300 and a width of 400 give delta 200 and share
    // 0.5. A pointer beyond the window edge is clamped to ±1.
    const float share = static_cast<float>(delta) / static_cast<float>(extent);
    return Value(static_cast<double>(std::clamp(share, -1.0f, 1.0f)));
}

Value dragx(ExecContext&, Args) {
    // When no button-0 drag is under way the share is 0.0, whatever the pointer position.
    if (!input_state::is_drag_active()) return Value(0.0);
    const auto start = input_state::get_drag_start();
    const auto now = input_state::get_mouse_position();
    return drag_share(start.first, now.first, input_state::get_screen_width());
}

Value dragy(ExecContext&, Args) {
    if (!input_state::is_drag_active()) return Value(0.0);
    const auto start = input_state::get_drag_start();
    const auto now = input_state::get_mouse_position();
    return drag_share(start.second, now.second, input_state::get_screen_height());
}

Value touch(bool want_x) {
    // Any held button counts as a touch. With none held both axes report -1; otherwise they report
    // the current pointer coordinate.
    if (input_state::get_mouse_buttons() == 0) return Value(-1);
    const auto [x, y] = input_state::get_mouse_position();
    return Value(std::int64_t{want_x ? x : y});
}

// Each comparison counts as true when an operand is NaN, so NaN never
// collides.
bool not_below(double a, double b) {
    return !(a < b);
}

// Takes the numbers for one shape pair. An unknown kind, or too few numbers for the kind, never
// collides.
bool collides(std::string_view kind, const double* n, std::size_t count) {
    if (kind == "BOX" && count >= 8) {
        const double x1 = n[0], y1 = n[1], w1 = n[2], h1 = n[3];
        const double x2 = n[4], y2 = n[5], w2 = n[6], h2 = n[7];
        // Boxes overlap only when each starts strictly before the other ends on both axes. Boxes
        // that share an edge, such as x 0..10 and 10..20, therefore do not collide.
        return !(not_below(x1, x2 + w2) || not_below(y1, y2 + h2) || not_below(x2, x1 + w1) ||
                 not_below(y2, y1 + h1));
    }
    if (kind == "POINT" && count >= 6) {
        const double px = n[0], py = n[1], rx = n[2], ry = n[3], rw = n[4], rh = n[5];
        // Edges are inclusive, so the point (10,10) lies in the 10x10 rectangle at (0,0). A NaN
        // fails every comparison, so it lands outside.
        return rx <= px && px <= rx + rw && ry <= py && py <= ry + rh;
    }
    if (kind == "CIRCLE" && count >= 6) {
        const double x1 = n[0], y1 = n[1], r1 = n[2], x2 = n[3], y2 = n[4], r2 = n[5];
        const double dx = x2 - x1, dy = y2 - y1;
        // Squared distance is compared with the squared sum of the radii, so no square root is
        // needed. Circles that just touch collide: radii 5 and 5 at distance 10 give 100 >= 100.
        return (r1 + r2) * (r1 + r2) >= dx * dx + dy * dy;
    }
    return false;
}

Value collision(ExecContext&, Args args) {
    if (args.empty()) return flag(false);
    const std::string kind = to_upper(args[0].display_text());
    // At most eight numbers are read. Unread slots stay 0.0, but count records how many were
    // actually given, and collides uses it to gate each shape.
    constexpr std::size_t kMostNumbers = 8;
    double numbers[kMostNumbers] = {};
    // The empty check above keeps args.size() - 1 from wrapping around.
    const std::size_t count = std::min(args.size() - 1, kMostNumbers);
    // to_float lets numeric strings stand in for numbers.
    for (std::size_t i = 0; i < count; ++i) numbers[i] = args[i + 1].to_float();
    return flag(collides(kind, numbers, count));
}

Value transition(ExecContext& ctx, Args args) {
    // With no argument the context's current layer is used. An argument is cut to its low byte, so
    // 259 reads layer 3. The result is the effect name, or an empty string when the layer has no
    // transition.
    const std::uint8_t layer = args.empty() ? ctx.get_current_layer() : low_byte(args[0]);
    return Value(input_state::get_transition(layer));
}

Value framecount(ExecContext& ctx, Args args) {
    const GraphicsBus* bus = ctx.graphics();
    // Without a graphics bus every image counts as a single frame.
    return Value(std::int64_t{bus ? bus->get_frame_count(args[0].display_text()) : 1});
}

Value exists(ExecContext& ctx, Args args) {
    const std::string name = args[0].display_text();
    // Graphics resources are checked first and files on the I/O bus second. Either bus may be
    // absent.
    if (const GraphicsBus* bus = ctx.graphics(); bus && bus->resource_exists(name))
        return flag(true);
    const io::IoBus* files = ctx.io_bus();
    return flag(files && files->file_exists(name));
}

Value instate(ExecContext& ctx, Args args) {
    const std::string wanted = to_upper(args[0].display_text());
    // An unset state compares as the empty string, so INSTATE$("") is true until a state is set.
    // The comparison ignores case.
    return flag(wanted == to_upper(ctx.get_current_state().value_or("")));
}

}  // namespace

void register_(interp::FunctionRegistry& functions) {
    const auto add = [&](NativeFunction function) {
        functions.register_native(std::move(function));
    };
    add(NativeFunction::unary("KEYDOWN", "key", keydown));
    add(NativeFunction::variadic_("MOUSEDOWN", mousedown));
    add(NativeFunction::nullary("MOUSEX", [](ExecContext&, Args) {
        return Value(std::int64_t{input_state::get_mouse_position().first});
    }));
    add(NativeFunction::nullary("MOUSEY", [](ExecContext&, Args) {
        return Value(std::int64_t{input_state::get_mouse_position().second});
    }));
    add(NativeFunction::nullary("ISMOBILE", [](ExecContext& ctx, Args) {
        return flag(ctx.graphics() && ctx.graphics()->is_mobile());
    }));
    add(NativeFunction::nullary("JOYCONNECTED", [](ExecContext&, Args) {
        return flag(input_state::is_gamepad_connected());
    }));
    add(NativeFunction::unary("JOYAXIS", "axis", [](ExecContext&, Args args) {
        return Value(static_cast<double>(input_state::get_gamepad_axis(low_byte(args[0]))));
    }));
    add(NativeFunction::unary("JOYBUTTON", "button", [](ExecContext&, Args args) {
        return flag(input_state::is_gamepad_button_pressed(args[0].to_integer()));
    }));
    add(NativeFunction::nullary("TAP", tap));
    add(NativeFunction::nullary("DRAGX", dragx));
    add(NativeFunction::nullary("DRAGY", dragy));
    add(NativeFunction::nullary("TOUCHX", [](ExecContext&, Args) { return touch(true); }));
    add(NativeFunction::nullary("TOUCHY", [](ExecContext&, Args) { return touch(false); }));
    add(NativeFunction::variadic_("COLLISION", collision));
    // TRANSITION$ and TRANSITION are two names bound to the same body.
    add(NativeFunction::variadic_("TRANSITION$", transition));
    add(NativeFunction::variadic_("TRANSITION", transition));
    // Declared with an explicitly empty parameter list, so it is listed as TYPING() like the
    // nullary builtins.
    add(NativeFunction::new_("TYPING", {},
                             [](ExecContext&, Args) { return flag(input_state::is_typing()); }));
    add(NativeFunction::unary("FRAMECOUNT", "image", framecount));
    add(NativeFunction::unary("EXISTS", "resource", exists));
    add(NativeFunction::unary("INSTATE$", "state", instate));
}

}  // namespace vezezavor::builtins::input

namespace vezezavor::input_state {
namespace {

// Adapts the free input_state getters to the InputSource interface. It holds no state of its own,
// so one instance can serve every caller.
class PseudoInput final : public builtins::pseudo::InputSource {
  public:
    // A screen counts only when the context has a graphics bus whose screen is initialised; a
    // recorded window size alone is not enough.
    bool has_screen(const interp::GetterContext& context) const override {
        const GraphicsBus* bus = context.graphics();
        return bus && bus->is_screen_initialized();
    }
    std::string inkey() const override { return input_state::inkey(); }
    std::pair<std::int32_t, std::int32_t> mouse_position() const override {
        return get_mouse_position();
    }
    std::uint32_t screen_width() const override { return get_screen_width(); }
    std::uint32_t screen_height() const override { return get_screen_height(); }
    bool is_typing() const override { return input_state::is_typing(); }
};

}  // namespace

std::shared_ptr<const builtins::pseudo::InputSource> pseudo_input_source() {
    // Built once on the first call, using thread-safe static initialisation, and shared by every
    // caller afterwards.
    static const auto source = std::make_shared<const PseudoInput>();
    return source;
}

}  // namespace vezezavor::input_state
