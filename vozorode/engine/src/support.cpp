/*
 * Provides small engine-wide services: one steady clock, a replaceable log sink, the default
 * palette and the building of error events. The clock and the sink are function-local statics made
 * on first use, and log::write drops text until set_sink installs a callable sink.
 */
#include "vozorode/clock.hpp"
#include "vozorode/error.hpp"
#include "vozorode/log.hpp"
#include "vozorode/palette.hpp"

#include "quasoerror/friendly.hpp"

#include <utility>

namespace vozorode {

const Clock& steady_clock() {
    static const SteadyClock clock;
    return clock;
}

namespace log {
namespace {
Sink& sink() {
    static Sink installed;
    return installed;
}
}  // namespace

void set_sink(Sink new_sink) {
    sink() = std::move(new_sink);
}

void write(Level level, std::string_view target, std::string_view text) {
    if (sink()) sink()(level, target, text);
}
}  // namespace log

namespace palette {
Palette::Palette() {
    const auto table = vozorode_protocol::default_palette();
    for (std::size_t i = 0; i < table.size(); ++i)
        entries_[i] = {table[i].r, table[i].g, table[i].b, table[i].a};
}
}  // namespace palette

namespace error {
vozorode_protocol::GfxEvent make_error(std::string_view operation, std::string_view message,
                                       std::optional<std::string> hint) {
    // Keeps the raw message and operation and adds a humanised message built from both; the hint
    // is optional.
    return vozorode_protocol::GfxEvent::Error{
        .message = std::string(message),
        .operation = std::string(operation),
        .friendly_message = quasoerror::humanize_gfx_message(operation, message),
        .hint = std::move(hint),
    };
}
}  // namespace error

}  // namespace vozorode
