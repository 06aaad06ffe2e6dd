// The modal dialogs run by the engine: each polls the window itself, draws
// its picture into a private render target and presents it until the user
// decides. No command runs and no game frame is drawn meanwhile.
#include "common/secret.hpp"
#include "vozorode/dialogs.hpp"
#include "vozorode/engine.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

namespace vozorode {
namespace {

using namespace std::chrono_literals;
// Length of one dialog pass: each pass polls, draws and presents once, then sleeps this long,
// which gives roughly 60 passes a second.
constexpr auto kDialogPass = 16ms;
// The login cursor flips between shown and hidden each time this many milliseconds have passed,
// checked once per pass.
constexpr std::uint64_t kBlinkMs = 500;
// Width and height in pixels of the square exit picture; its RGBA buffer is this squared times 4
// bytes.
constexpr std::uint32_t kPictureSide = 256;

// An RGBA colour with 8-bit channels, applied to a drawing context through set.
struct Colour {
    std::uint8_t r, g, b, a;
};
constexpr Colour kBackdrop{0, 0, 0, 255};
constexpr Colour kPanel{40, 40, 50, 255};
constexpr Colour kPanelOutline{100, 100, 120, 255};
constexpr Colour kButtonIdle{60, 60, 70, 255};
constexpr Colour kButtonGreen{60, 120, 60, 255};
constexpr Colour kButtonRed{120, 60, 60, 255};
constexpr Colour kField{30, 30, 40, 255};
constexpr Colour kFieldActive{100, 140, 200, 255};
constexpr Colour kFieldIdle{80, 80, 100, 255};
constexpr std::array<std::uint8_t, 3> kWhite{255, 255, 255};
constexpr std::array<std::uint8_t, 3> kLabelGrey{180, 180, 190};

void set(DrawingContext& context, Colour c) {
    context.set_color(c.r, c.g, c.b, c.a);
}

// Converts a dialog box to a renderer Rect; a negative width or height becomes 0 instead of
// wrapping to a huge unsigned size.
Rect rect(const DialogBox& box) {
    return Rect{box.x, box.y, static_cast<std::uint32_t>(std::max(box.width, 0)),
                static_cast<std::uint32_t>(std::max(box.height, 0))};
}

// Scales a base size by the dialog scale, truncating toward zero, turning NaN into 0 and never
// going below at_least. Example: s = 0.5 gives 16 × 0.5 = 8 for the title, while 14 × 0.5 = 7 is
// raised to 8.
std::int32_t size_of(float k, float s, std::int32_t at_least) {
    const float value = k * s;
    const auto truncated = std::isnan(value) ? 0 : static_cast<std::int32_t>(value);
    return std::max(truncated, at_least);
}

// The exit dialog's picture: an open door with an arrow leaving through it,
// on a round dusk-blue badge.
std::vector<std::uint8_t> exit_picture() {
    // Every pixel starts with all four bytes 0, fully transparent, so anything outside the badge
    // stays see-through once blending is on.
    std::vector<std::uint8_t> pixels(std::size_t{kPictureSide} * kPictureSide * 4, 0);
    // Writes one RGBA pixel, ignoring any coordinate outside the square, so the shapes below need
    // no clipping of their own.
    const auto put = [&](int x, int y, std::array<std::uint8_t, 4> c) {
        if (x < 0 || y < 0 || x >= int(kPictureSide) || y >= int(kPictureSide)) return;
        std::copy(c.begin(), c.end(), pixels.begin() + (std::ptrdiff_t(y) * kPictureSide + x) * 4);
    };
    // Centre of the pixel grid, 127.5, so the badge is symmetric over pixels 0 to 255.
    const float centre = (kPictureSide - 1) / 2.0f;
    for (int y = 0; y < int(kPictureSide); ++y)
        for (int x = 0; x < int(kPictureSide); ++x) {
            const float d = std::hypot(x - centre, y - centre);
            // Only pixels within radius 124 belong to the badge, leaving a margin of a few pixels
            // to the edge.
            if (d > 124.0f) continue;
            const float t = d / 124.0f;
            // Shade falls linearly from 120 at the centre to 60 at the rim; blue gets the full
            // shade, green half and red a third, e.g. 40, 60, 120 at the centre.
            const auto shade = static_cast<std::uint8_t>(120 - 60 * t);
            put(x, y,
                {static_cast<std::uint8_t>(shade / 3), static_cast<std::uint8_t>(shade / 2), shade,
                 255});
        }
    // Door frame, the dark doorway and the door swung open.
    for (int y = 56; y < 200; ++y)
        for (int x = 76; x < 156; ++x) {
            // The frame is 8 pixels wide on the left, right and top; there is no bottom bar, so
            // the dark doorway runs down to y 199.
            const bool frame = x < 84 || x >= 148 || y < 64;
            put(x, y,
                frame ? std::array<std::uint8_t, 4>{230, 220, 200, 255}
                      : std::array<std::uint8_t, 4>{20, 16, 24, 255});
        }
    for (int x = 84; x < 116; ++x) {
        // Each door column is shortened at both ends by half its distance from the hinge, giving a
        // trapezoid: at x 84 it spans y 64 to 199, at x 115 (slant 15) y 79 to 184.
        const int slant = (x - 84) / 2;
        for (int y = 64 + slant; y < 200 - slant; ++y) put(x, y, {160, 100, 50, 255});
    }
    // A single pixel serves as the door handle.
    put(108, 132, {240, 200, 80, 255});
    // The arrow pointing out to the right.
    for (int y = 122; y < 142; ++y)
        for (int x = 128; x < 178; ++x) put(x, y, {250, 250, 250, 255});
    // Arrow head: column 178 + i covers y 104 + i up to 159 − i, so it narrows from 56 pixels to 2
    // at x 205, the tip on the shaft's middle rows.
    for (int i = 0; i < 28; ++i)
        for (int y = 104 + i; y < 160 - i; ++y) put(178 + i, y, {250, 250, 250, 255});
    return pixels;
}

// Reports whether any byte is an ASCII control (below 0x20) or DEL; bytes of 0x80 and above, such
// as UTF-8 sequences, don't count.
bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// Textures made for one dialog, released when it ends however it ends.
class DialogTextures {
  public:
    explicit DialogTextures(Renderer& renderer) : renderer_(renderer) {}
    // Destroys every handle that add accepted, so any return or break out of a dialog frees its
    // textures.
    ~DialogTextures() {
        for (TextureHandle handle : handles_) renderer_.destroy_texture(handle);
    }
    // Takes the result of a texture creation: a failure yields nullopt and is not recorded; a
    // success is recorded for destruction and its handle returned.
    std::optional<TextureHandle> add(common::Result<TextureHandle> made) {
        if (!made) return std::nullopt;
        handles_.push_back(*made);
        return *made;
    }

  private:
    Renderer& renderer_;
    std::vector<TextureHandle> handles_;
};

// A text texture together with its pixel size, which the drawing helpers need to place and centre
// it.
struct TextImage {
    TextureHandle texture{};
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Renders text into an RGBA buffer, uploads it as a texture owned by textures and turns on
// blending so only the glyphs cover what lies under them. Returns nullopt if the rendered image
// has no pixels or the upload fails; both dialogs treat any nullopt as failure of the whole
// dialog.
std::optional<TextImage> make_text(Renderer& renderer, DialogTextures& textures,
                                   text_renderer::Font& font, std::string_view text,
                                   std::array<std::uint8_t, 3> rgb, std::int32_t size) {
    auto pixels = text_renderer::render_text_rgba(text, font, rgb, static_cast<float>(size));
    if (pixels.width == 0 || pixels.height == 0) return std::nullopt;
    auto texture = textures.add(
        renderer.create_texture_from_pixels(pixels.width, pixels.height, pixels.pixels));
    if (!texture) return std::nullopt;
    renderer.set_texture_blend(*texture, true);
    return TextImage{*texture, static_cast<std::int32_t>(pixels.width),
                     static_cast<std::int32_t>(pixels.height)};
}

// Draws the text at its own pixel size with its top left at (x, y), taking the whole texture as
// source.
void draw_text(DrawingContext& context, const TextImage& text, std::int32_t x, std::int32_t y) {
    context.copy_texture(text.texture, std::nullopt,
                         Rect{x, y, static_cast<std::uint32_t>(text.width),
                              static_cast<std::uint32_t>(text.height)});
}

// Centres the text in the box by integer halving; text wider or taller than the box gets a
// negative offset and overhangs both sides evenly.
void draw_centred(DrawingContext& context, const TextImage& text, const DialogBox& box) {
    draw_text(context, text, box.x + (box.width - text.width) / 2,
              box.y + (box.height - text.height) / 2);
}

}  // namespace

// Returns true to leave. When no dialog can be drawn (zero screen size, no window, no default
// font, or any texture failing) the renderer's own confirmation dialog answers instead.
bool GfxEngine::show_exit_confirmation() {
    flush_text();
    namespace exit = exit_dialog;
    // Leaving must work however much of the texture budget the run took.
    BudgetedRenderer::EngineOwn own(*renderer_);
    const std::uint32_t width = state_.screen_width;
    const std::uint32_t height = state_.screen_height;
    // Passes the same title and message texts to the renderer's own confirmation dialog and
    // returns its answer.
    const auto fallback = [&] {
        return renderer_->show_confirmation_dialog(std::string(dialog_texts::kExitTitle),
                                                   std::string(dialog_texts::kExitMessage));
    };
    text_renderer::Font* font = text_renderer_.font(text_renderer::kDefaultFontName);
    if (width == 0 || height == 0 || !renderer_->has_window() || !font) return fallback();

    // One scale drives both the text sizes and the layout, so text and boxes grow together.
    const float s = dialog_scale(width, height);
    std::optional<exit::ExitDialogLayout> layout;
    std::optional<TextureHandle> picture;
    std::optional<TextImage> title, yes, no;
    std::optional<TextureHandle> target;
    {
        // Every texture of the dialog lives in this scope and all returns leave from inside it, so
        // they are destroyed before the function ends; on the fallback path the ones already made
        // are freed before the renderer's own dialog opens.
        DialogTextures textures(*renderer_);
        picture = textures.add(
            renderer_->create_texture_from_pixels(kPictureSide, kPictureSide, exit_picture()));
        title = make_text(*renderer_, textures, *font, dialog_texts::kExitTitle, kWhite,
                          size_of(16, s, 8));
        yes = make_text(*renderer_, textures, *font, dialog_texts::kYes, kWhite, size_of(14, s, 8));
        no = make_text(*renderer_, textures, *font, dialog_texts::kNo, kWhite, size_of(14, s, 8));
        // The off-screen target has the full screen size; each pass draws the whole picture into
        // it and then copies it to the screen.
        target = textures.add(renderer_->create_render_target(width, height));
        if (!picture || !title || !yes || !no || !target) return fallback();
        // The title width is passed so the layout can centre the title in the text column.
        layout = exit::compute_layout(width, height, title->width);
        renderer_->set_texture_blend(*picture, true);

        // No is selected at first, so Enter or Space before any other choice cancels.
        exit::Selected selected = exit::Selected::No;
        std::optional<bool> decision;
        // Only Confirm and Cancel end the dialog; Toggle, the Select actions and Nothing leave
        // decision empty.
        const auto decide = [&](exit::ExitDialogAction action) {
            if (action == exit::ExitDialogAction::Confirm) decision = true;
            if (action == exit::ExitDialogAction::Cancel) decision = false;
        };
        while (!decision) {
            // A stop of the run (a signal) leaves as a confirmed exit does.
            if (interrupt_check_ && interrupt_check_()) return true;
            // Events after a decision in the same batch are skipped and not passed to
            // release_held_in_dialog.
            for (auto& raw : renderer_->poll_events()) {
                if (decision) break;
                // Every event is first offered to release_held_in_dialog, so a key or button held
                // when the dialog opened and released during it still reaches the game as
                // released.
                release_held_in_dialog(raw);
                if (std::holds_alternative<raw_input::CloseRequested>(raw)) {
                    // Closing the window counts as confirming the exit.
                    decision = true;
                } else if (auto* key = std::get_if<raw_input::KeyDown>(&raw)) {
                    const auto action = exit::handle_key(key->key, selected);
                    if (action == exit::ExitDialogAction::Toggle)
                        selected = selected == exit::Selected::Yes ? exit::Selected::No
                                                                   : exit::Selected::Yes;
                    decide(action);
                } else if (auto* move = std::get_if<raw_input::MouseMove>(&raw)) {
                    // Hovering a button selects it; moving anywhere else keeps the last selection.
                    const auto action = exit::handle_hover(move->x, move->y, *layout);
                    if (action == exit::ExitDialogAction::SelectYes) selected = exit::Selected::Yes;
                    if (action == exit::ExitDialogAction::SelectNo) selected = exit::Selected::No;
                } else if (auto* down = std::get_if<raw_input::MouseDown>(&raw)) {
                    // Only button 0 acts; a click outside both buttons yields Nothing and changes
                    // nothing.
                    if (down->button == 0) decide(exit::handle_click(down->x, down->y, *layout));
                }
            }
            // A decided pass skips drawing and returns straight away.
            if (decision) break;
            // Exactly one button is coloured: Yes green when it is selected, otherwise No red.
            const bool yes_selected = selected == exit::Selected::Yes;
            auto drawn = renderer_->draw_to_texture(*target, [&](DrawingContext& context) {
                set(context, kBackdrop);
                context.clear();
                set(context, kPanel);
                context.fill_rect(layout->dialog.x, layout->dialog.y, rect(layout->dialog).w,
                                  rect(layout->dialog).h);
                set(context, kPanelOutline);
                context.draw_rect(layout->dialog.x, layout->dialog.y, rect(layout->dialog).w,
                                  rect(layout->dialog).h);
                context.copy_texture(*picture, std::nullopt, rect(layout->picture));
                draw_text(context, *title, layout->title_x, layout->title_y);
                set(context, yes_selected ? kButtonGreen : kButtonIdle);
                const Rect yes_box = rect(layout->yes);
                context.fill_rect(yes_box.x, yes_box.y, yes_box.w, yes_box.h);
                draw_centred(context, *yes, layout->yes);
                set(context, yes_selected ? kButtonIdle : kButtonRed);
                const Rect no_box = rect(layout->no);
                context.fill_rect(no_box.x, no_box.y, no_box.w, no_box.h);
                draw_centred(context, *no, layout->no);
            });
            // If drawing into the target fails, the dialog ends as a cancel and the run goes on.
            if (!drawn) {
                decision = false;
                break;
            }
            // The screen is cleared before the target is copied over all of it; a failed copy is
            // ignored and the pass still presents.
            renderer_->clear_screen(0, 0, 0, 255);
            (void)renderer_->copy_to_screen(*target, std::nullopt, Rect{0, 0, width, height});
            renderer_->present();
            dialog_pause();
        }
        // The loop only ends with decision filled, by the condition or by one of the breaks that
        // set it first.
        return *decision;
    }
}

// Returns the user name and password on a submit with a non-empty name, and nullopt on cancel,
// window close, interrupt, or any failure to make or draw its pictures.
std::optional<std::pair<std::string, std::string>> GfxEngine::show_login_dialog() {
    flush_text();
    namespace login = login_dialog;
    BudgetedRenderer::EngineOwn own(*renderer_);
    const std::uint32_t width = state_.screen_width;
    const std::uint32_t height = state_.screen_height;
    text_renderer::Font* font = text_renderer_.font(text_renderer::kDefaultFontName);
    // This return and the failure check below both come before text input is started, so neither
    // needs to stop it.
    if (width == 0 || height == 0 || !renderer_->has_window() || !font) return std::nullopt;

    const float s = dialog_scale(width, height);
    // Labels, buttons and field texts share this size; compute_layout centres the labels assuming
    // the same base size 14.
    const std::int32_t text_size = size_of(14, s, 8);
    // Holds only the fixed pictures; the field pictures change every pass and are destroyed by
    // hand below.
    DialogTextures textures(*renderer_);
    const auto title = make_text(*renderer_, textures, *font, dialog_texts::kLoginTitle, kWhite,
                                 size_of(18, s, 10));
    const auto user_label =
        make_text(*renderer_, textures, *font, dialog_texts::kUsername, kLabelGrey, text_size);
    const auto password_label =
        make_text(*renderer_, textures, *font, dialog_texts::kPassword, kLabelGrey, text_size);
    const auto login_text =
        make_text(*renderer_, textures, *font, dialog_texts::kLogin, kWhite, text_size);
    const auto cancel_text =
        make_text(*renderer_, textures, *font, dialog_texts::kCancel, kWhite, text_size);
    const auto target = textures.add(renderer_->create_render_target(width, height));
    if (!title || !user_label || !password_label || !login_text || !cancel_text || !target)
        return std::nullopt;
    // Unlike the exit dialog, this layout depends on no text width.
    const login::LoginDialogLayout layout = login::compute_layout(width, height);

    enum class Field { Username, Password };
    enum class Hover { None, Login, Cancel };
    std::string user_name;
    // The password is never logged and never kept: its bytes are wiped when
    // the dialog ends, and on success the buffer itself is handed out.
    common::SecretText password;
    Field active = Field::Username;
    Hover hovered = Hover::None;
    // The cursor starts visible, and blink marks when it last flipped.
    bool cursor_shown = true;
    Instant blink = clock_->now();
    // Text input stays on for the whole loop; every way out of the loop is a break, so
    // stop_text_input below always follows.
    renderer_->start_text_input();
    std::optional<std::pair<std::string, std::string>> result;
    bool finished = false;

    // Applies one action from the login decisions to the dialog's state; the visit picks the
    // branch by the action's alternative at compile time.
    const auto handle = [&](login::LoginDialogAction action) {
        std::visit(
            [&](auto& a) {
                using A = std::decay_t<decltype(a)>;
                if constexpr (std::is_same_v<A, login::action::Submit>) {
                    // A submit with an empty name does nothing, so Enter or the Login button is
                    // ignored until a name is typed; an empty password is accepted.
                    if (user_name.empty()) return;
                    // The name is moved out; user_name is not used again since finished stops the
                    // loop.
                    result.emplace(std::move(user_name), password.take());
                    finished = true;
                } else if constexpr (std::is_same_v<A, login::action::Cancel>) {
                    finished = true;
                } else if constexpr (std::is_same_v<A, login::action::NextField>) {
                    active = active == Field::Username ? Field::Password : Field::Username;
                } else if constexpr (std::is_same_v<A, login::action::Backspace>) {
                    if (active == Field::Username) {
                        // Removes one whole UTF-8 character: continuation bytes (10xxxxxx) are
                        // popped until a lead or ASCII byte is popped too. For "é" (0xC3 0xA9),
                        // 0xA9 goes first and popping 0xC3 ends the loop.
                        while (!user_name.empty()) {
                            const auto byte = static_cast<unsigned char>(user_name.back());
                            user_name.pop_back();
                            if ((byte & 0xC0) != 0x80) break;
                        }
                    } else {
                        // How many bytes a password character takes is left to SecretText.
                        password.pop_character();
                    }
                } else if constexpr (std::is_same_v<A, login::action::InsertText>) {
                    if (active == Field::Username)
                        user_name += a.text;
                    else
                        password.append(a.text);
                    // The action's own copy of the typed text is wiped once appended, since it may
                    // hold password characters.
                    common::wipe(a.text);
                } else if constexpr (std::is_same_v<A, login::action::HoverLogin>) {
                    hovered = Hover::Login;
                } else if constexpr (std::is_same_v<A, login::action::HoverCancel>) {
                    hovered = Hover::Cancel;
                } else if constexpr (std::is_same_v<A, login::action::FocusUsername>) {
                    active = Field::Username;
                } else if constexpr (std::is_same_v<A, login::action::FocusPassword>) {
                    active = Field::Password;
                } else if constexpr (std::is_same_v<A, login::action::Nothing>) {
                    // A move off both buttons leaves none hovered.
                }
            },
            action);
    };

    while (!finished) {
        // An interrupt ends this dialog as a cancel, unlike the exit dialog, where it confirms.
        if (interrupt_check_ && interrupt_check_()) break;
        const Instant now = clock_->now();
        // The blink is timed on the clock rather than by counting passes, so slow passes don't
        // slow it.
        if (elapsed_ms(blink, now) >= kBlinkMs) {
            cursor_shown = !cursor_shown;
            blink = now;
        }
        // The batch is kept in a variable so the second loop below can wipe it.
        auto raw_events = renderer_->poll_events();
        for (auto& raw : raw_events) {
            if (finished) break;
            release_held_in_dialog(raw);
            if (std::holds_alternative<raw_input::CloseRequested>(raw)) {
                // Closing the window cancels: result stays empty.
                finished = true;
            } else if (auto* key = std::get_if<raw_input::KeyDown>(&raw)) {
                handle(login::handle_key(key->key));
            } else if (auto* text = std::get_if<raw_input::TextInput>(&raw)) {
                // The window also reports Enter as the text "\r": a name or
                // password never takes control characters.
                if (!has_control_character(text->text))
                    handle(login::handle_text_input(text->text));
            } else if (auto* move = std::get_if<raw_input::MouseMove>(&raw)) {
                const auto action = login::handle_hover(move->x, move->y, layout);
                // A hover outside both buttons clears the highlight here, since handle does
                // nothing for Nothing.
                if (std::holds_alternative<login::action::Nothing>(action))
                    hovered = Hover::None;
                else
                    handle(action);
            } else if (auto* down = std::get_if<raw_input::MouseDown>(&raw)) {
                // Only button 0 acts; clicking a field focuses it, clicking a button submits or
                // cancels.
                if (down->button == 0) handle(login::handle_click(down->x, down->y, layout));
            }
        }
        // Typed text may be the password, and a character key's name is the
        // character typed: none of it outlives this pass.
        for (auto& raw : raw_events) {
            // This runs over the whole batch, including events the first loop skipped after
            // finishing.
            if (auto* text = std::get_if<raw_input::TextInput>(&raw)) common::wipe(text->text);
            if (auto* down = std::get_if<raw_input::KeyDown>(&raw)) common::wipe(down->key);
            if (auto* up = std::get_if<raw_input::KeyUp>(&raw)) common::wipe(up->key);
        }
        if (finished) break;

        // The username field is active exactly when the password field is not.
        const bool user_active = active == Field::Username;
        // Makes one field's text picture for this pass: the given text, or length asterisks when
        // none is given, plus an underscore cursor while the field is active and the cursor shown.
        // Its texture is not in textures; the caller destroys it after drawing.
        const auto field_picture = [&](std::size_t length, const std::string* shown,
                                       bool field_active) -> std::optional<TextImage> {
            // The password is drawn only as asterisks, so its bytes never reach the text renderer.
            std::string text = shown ? *shown : std::string(length, '*');
            if (field_active && cursor_shown) text += '_';
            // An empty field with no cursor still gets a 1 × 1 transparent texture so the pass can
            // draw; draw_field skips any picture narrower than 2 pixels.
            if (text.empty()) {
                auto texture = renderer_->create_texture_from_pixels(1, 1, {0, 0, 0, 0});
                if (!texture) return std::nullopt;
                return TextImage{*texture, 1, 1};
            }
            auto pixels =
                text_renderer::render_text_rgba(text, *font, kWhite, static_cast<float>(text_size));
            if (pixels.width == 0 || pixels.height == 0) return std::nullopt;
            auto texture =
                renderer_->create_texture_from_pixels(pixels.width, pixels.height, pixels.pixels);
            if (!texture) return std::nullopt;
            renderer_->set_texture_blend(*texture, true);
            return TextImage{*texture, static_cast<std::int32_t>(pixels.width),
                             static_cast<std::int32_t>(pixels.height)};
        };
        const auto user_field = field_picture(0, &user_name, user_active);
        // The password field is shown by count alone: nullptr asks for password.size() asterisks.
        const auto password_field = field_picture(password.size(), nullptr, !user_active);
        // drawn starts as an error so that a missing field picture ends the dialog like a failed
        // draw.
        common::Result<void> drawn = common::unexpected(std::string("field picture"));
        if (user_field && password_field) {
            drawn = renderer_->draw_to_texture(*target, [&](DrawingContext& context) {
                set(context, kBackdrop);
                context.clear();
                const Rect panel = rect(layout.dialog);
                set(context, kPanel);
                context.fill_rect(panel.x, panel.y, panel.w, panel.h);
                set(context, kPanelOutline);
                context.draw_rect(panel.x, panel.y, panel.w, panel.h);
                // The title is centred on title_centre_x by halving its width.
                draw_text(context, *title, layout.title_centre_x - title->width / 2,
                          layout.title_y);
                // Draws one row: the label at label_x, then the field box filled and outlined in a
                // colour set by focus, then its text inset from the left and centred vertically in
                // the field.
                const auto draw_field = [&](const TextImage& label, std::int32_t label_y,
                                            const DialogBox& box, const TextImage& text,
                                            bool field_active) {
                    draw_text(context, label, layout.label_x, label_y);
                    const Rect field = rect(box);
                    set(context, kField);
                    context.fill_rect(field.x, field.y, field.w, field.h);
                    set(context, field_active ? kFieldActive : kFieldIdle);
                    context.draw_rect(field.x, field.y, field.w, field.h);
                    if (text.width >= 2)
                        draw_text(context, text, box.x + layout.text_inset,
                                  box.y + (layout.field_height - text.height) / 2);
                };
                draw_field(*user_label, layout.username_label_y, layout.username, *user_field,
                           user_active);
                draw_field(*password_label, layout.password_label_y, layout.password,
                           *password_field, !user_active);
                const Rect login_box = rect(layout.login);
                set(context, hovered == Hover::Login ? kButtonGreen : kButtonIdle);
                context.fill_rect(login_box.x, login_box.y, login_box.w, login_box.h);
                draw_centred(context, *login_text, layout.login);
                const Rect cancel_box = rect(layout.cancel);
                set(context, hovered == Hover::Cancel ? kButtonRed : kButtonIdle);
                context.fill_rect(cancel_box.x, cancel_box.y, cancel_box.w, cancel_box.h);
                draw_centred(context, *cancel_text, layout.cancel);
            });
        }
        // The field textures are destroyed before the failure check, so they are freed even when
        // this pass ends the dialog.
        if (user_field) renderer_->destroy_texture(user_field->texture);
        if (password_field) renderer_->destroy_texture(password_field->texture);
        // A failed pass ends the dialog with result still empty.
        if (!drawn) break;
        renderer_->clear_screen(0, 0, 0, 255);
        (void)renderer_->copy_to_screen(*target, std::nullopt, Rect{0, 0, width, height});
        renderer_->present();
        dialog_pause();
    }
    renderer_->stop_text_input();
    return result;
}

// A key-up or mouse-up seen during a dialog is queued as a game event only when the engine state
// holds that key or button down, and the state is cleared, so a later release of the same one
// yields nothing. Presses made during a dialog are never recorded, so their releases are dropped.
void GfxEngine::release_held_in_dialog(const RawInputEvent& raw) {
    auto& input = state_.input;
    if (const auto* key = std::get_if<raw_input::KeyUp>(&raw)) {
        if (input.keys_down.erase(key->key) > 0)
            pending_events_.push_back(GfxEvent::KeyUp{key->key, key->scancode, key->modifiers});
    } else if (const auto* up = std::get_if<raw_input::MouseUp>(&raw)) {
        // Button numbers map to one bit of an 8-bit mask, wrapping modulo 8: button 2 is bit
        // 0b100, and button 10 lands on the same bit.
        const auto bit = static_cast<std::uint8_t>(1u << (up->button % 8));
        if (input.mouse_buttons & bit) {
            input.mouse_buttons &= static_cast<std::uint8_t>(~bit);
            pending_events_.push_back(GfxEvent::MouseUp{up->button, up->x, up->y});
        }
    } else if (const auto* touch = std::get_if<raw_input::TouchEnd>(&raw)) {
        // A touch end releases button 0 and is reported as a mouse-up of button 0 at the touch
        // position.
        if (input.mouse_buttons & 1u) {
            input.mouse_buttons &= static_cast<std::uint8_t>(~1u);
            pending_events_.push_back(GfxEvent::MouseUp{0, touch->x, touch->y});
        }
    }
}

// Waits one pass length through the dialog_sleep_ hook when one is set, otherwise with a real
// thread sleep.
void GfxEngine::dialog_pause() {
    if (dialog_sleep_)
        dialog_sleep_(kDialogPass);
    else
        std::this_thread::sleep_for(kDialogPass);
}

}  // namespace vozorode
