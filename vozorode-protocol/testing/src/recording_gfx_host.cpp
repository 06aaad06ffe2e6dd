/*
 * Builds the reply the recording graphics host uses for a blocking request that has no scripted
 * answer. A visitor over the command variant chooses the reply from the command's type alone.
 * Named loads echo back the name the command carries, and any type without its own overload falls
 * to the catch-all.
 */
#include "vozorode_protocol/testing/recording_gfx_host.hpp"

#include <string>
#include <variant>

namespace vozorode_protocol::testing {

namespace {

struct DefaultReply {
    std::optional<GfxEvent> operator()(const CreateWindowCmd& c) const {
        return gfx_event::Ready{c.width, c.height, false, std::nullopt};
    }
    std::optional<GfxEvent> operator()(const CreateTextWindowCmd& c) const {
        // Pixel size is columns and rows times 8; for example, 80 columns by 25 rows answers Ready
        // 640 by 200.
        return gfx_event::Ready{c.columns * 8, c.rows * 8, false, std::nullopt};
    }
    std::optional<GfxEvent> operator()(const LoadTextureCmd& c) const { return loaded(c.name); }
    std::optional<GfxEvent> operator()(const LoadSpriteSheetCmd& c) const { return loaded(c.name); }
    std::optional<GfxEvent> operator()(const LoadFontCmd& c) const { return loaded(c.name); }
    std::optional<GfxEvent> operator()(const TextToImageCmd& c) const { return loaded(c.name); }
    std::optional<GfxEvent> operator()(const ToSpriteSheetCmd& c) const {
        // The reply names the sheet that is being made, output_name, not the image it is made
        // from.
        return loaded(c.output_name);
    }
    std::optional<GfxEvent> operator()(const CreateShaderCmd&) const { return gfx_event::Ack{}; }
    std::optional<GfxEvent> operator()(const SetSpriteShaderCmd&) const { return gfx_event::Ack{}; }
    std::optional<GfxEvent> operator()(const SetLayerShaderCmd&) const { return gfx_event::Ack{}; }
    // Catch-all for every other command type. The non-template overloads above are exact matches,
    // so they take precedence over it.
    template <typename Other>
    std::optional<GfxEvent> operator()(const Other&) const {
        return no_response_error();
    }

    static GfxEvent loaded(const std::string& name) {
        // Width and height are left empty, so the reply claims a name only, with no size.
        return gfx_event::ResourceLoaded{name, std::nullopt, std::nullopt};
    }
};

}  // namespace

std::optional<GfxEvent> GfxHostProtocol::default_reply(const GfxCommand& command) {
    // Views the command as its GfxCommandVariant so std::visit can pick the DefaultReply overload.
    return std::visit(DefaultReply{}, static_cast<const GfxCommandVariant&>(command));
}

}  // namespace vozorode_protocol::testing
