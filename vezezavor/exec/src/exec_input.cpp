// INPUT, RANDOMIZE and the text-to-value rule that INPUT and READ share.

#include <chrono>
#include <cmath>

#include "common/utf8.hpp"
#include "common/waiting.hpp"
#include "executors_runtime.hpp"
#include "texts_runtime.hpp"
#include "vezezavor/exec/console_input.hpp"
#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/interp/runtime_error.hpp"
#include "vezezavor/value/text.hpp"

namespace vezezavor::exec {
namespace {

// Length of the Unicode white-space character at the start of `text`, 0
// when there is none.
std::size_t leading_space_length(std::string_view text) {
    // Decodes only the first code point. The test below accepts exactly the Unicode White_Space
    // set: ASCII space, tab through carriage return, NEL, no-break space and the wider Unicode
    // spaces and separators.
    const common::utf8::Decoded d = common::utf8::decode(text, 0);
    const char32_t c = d.code_point;
    const bool space = c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 ||
                       c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
                       c == 0x202F || c == 0x205F || c == 0x3000;
    // A malformed sequence counts as no space, so trimming stops at broken bytes instead of
    // removing them.
    return space && d.fault == common::utf8::Fault::None ? d.length : 0;
}

// Length of the Unicode white-space character that ends `text`, 0 when none.
std::size_t trailing_space_length(std::string_view text) {
    // Every space in the set encodes in at most three UTF-8 bytes, so only the last one to three
    // bytes are tried. The tail must decode to exactly n bytes: for "a" followed by U+00A0 (bytes
    // C2 A0), n=1 leaves the lone byte A0, which is a fault and gives 0, while n=2 decodes C2 A0
    // as two bytes and gives 2.
    for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
        const std::string_view tail = text.substr(text.size() - n);
        if (leading_space_length(tail) == n) return n;
    }
    return 0;
}

}  // namespace

// The result is a view into the caller's buffer, so that buffer must outlive it.
std::string_view trim_unicode_space(std::string_view text) {
    while (const std::size_t n = leading_space_length(text)) text.remove_prefix(n);
    while (const std::size_t n = trailing_space_length(text)) text.remove_suffix(n);
    return text;
}

// parse_integer is tried before parse_float, so a text both accept keeps integer type. Only a text
// neither accepts stays a text value.
Value text_to_value(std::string_view text) {
    if (const auto integer = parse_integer(text)) return Value(*integer);
    if (const auto number = parse_float(text)) return Value(*number);
    return Value(text);
}

void exec_input(const ast::Stmt::Input& s, ExecContext& ctx) {
    reset_statement_budget(ctx);
    vozorode_protocol::StartLineInputCmd request;
    request.prompt = s.prompt;
    request.cursor_char = s.cursor;
    GraphicsBus* bus = ctx.graphics();
    // Position and layer are sent only when a screen is up; otherwise the request keeps its
    // default x, y and layer.
    const bool on_screen = bus && bus->is_screen_initialized();
    std::uint8_t layer = 0;
    interp::LayerTextState state;
    if (on_screen) {
        layer = ctx.get_current_layer();
        state = ctx.get_layer_text_state(layer);
        // A position left of or above the screen is sent as 0.
        request.x = static_cast<std::uint32_t>(std::max(0, state.origin_x + state.cursor_x));
        request.y = static_cast<std::uint32_t>(std::max(0, state.origin_y + state.cursor_y));
        request.layer = layer;
    }

    // The lambda limits the WaitScope to the blocking read itself.
    const common::Result<std::optional<std::string>> answer = [&] {
        const common::WaitScope waiting;
        return ctx.line_input().read_line(request);
    }();
    // A failed read is a runtime error. A read that yields no line returns without touching any
    // variable.
    if (!answer) {
        interp::runtime_error(ctx, texts::kInputKeyword, answer.error(), texts::kInputHint);
        return;
    }
    if (!*answer) return;
    const std::string& typed = **answer;

    // The cursor moves past the prompt and the typed text together, using the font sizes captured
    // before the wait.
    if (on_screen) {
        const std::string shown = s.prompt.value_or(std::string()) + typed;
        const auto screen = ctx.get_screen_dimensions();
        (void)ctx.advance_cursor_for_text(layer, shown, state.font_width, state.font_height,
                                          static_cast<std::int32_t>(screen.width), false, true);
    }

    // Every comma splits, with no quoting, and text after the last comma is its own piece. For
    // example, "3, abc," gives "3", "abc" and "".
    std::vector<std::string_view> pieces;
    std::string_view rest = typed;
    while (true) {
        const std::size_t comma = rest.find(',');
        pieces.push_back(trim_unicode_space(rest.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    // Extra pieces are ignored. A variable with no piece gets text_to_value of an empty view.
    // Assignment stops as soon as one set halts the program.
    for (std::size_t i = 0; i < s.variables.size(); ++i) {
        ctx.set(s.variables[i], text_to_value(i < pieces.size() ? pieces[i] : std::string_view()));
        if (ctx.is_halted()) return;
    }
}

void exec_randomize(const ast::Stmt::Randomize& s, ExecContext& ctx) {
    // A seed value that is neither integer nor float leaves the seed at 0.
    std::uint64_t seed = 0;
    if (s.seed) {
        const Value v = eval_expr(*s.seed, ctx);
        if (ctx.is_halted()) return;
        if (v.is_integer()) {
            // A negative integer wraps modulo 2^64, so -1 becomes UINT64_MAX.
            seed = static_cast<std::uint64_t>(v.as_integer());
        } else if (v.is_float()) {
            const double f = v.as_float();
            // NaN and non-positive floats give 0, and values of 2^64 or more clamp, because
            // converting them would be undefined. Others truncate: 3.9 gives 3.
            if (std::isnan(f) || f <= 0.0) {
                seed = 0;
            } else if (f >= 18446744073709551616.0) {
                seed = UINT64_MAX;
            } else {
                seed = static_cast<std::uint64_t>(f);
            }
        }
    } else {
        // With no seed the clock's nanoseconds are used, and a clock at or before the epoch gives
        // 0.
        const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
        const auto nanos =
            std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
        seed = nanos > 0 ? static_cast<std::uint64_t>(nanos) : 0;
    }
    ctx.set_rng_seed(seed);
}

}  // namespace vezezavor::exec
