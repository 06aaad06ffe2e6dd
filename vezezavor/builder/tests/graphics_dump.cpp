/*
 * Renders each graphics and sprite statement payload as the one-line text the builder tests' tree
 * dump prints after the statement's kind. Small local helpers turn absent optionals into "-",
 * vectors into "[a, b]", and pairs and fixed arrays into "(a, b)". They also turn the variant
 * nodes of behavior, pattern, shader and velocity-cap operations into a word plus operands. The
 * Mods accumulator collects only the modifiers that are present into a braced, space-separated
 * group. The image, sprite and polygon modifier records feed it in a fixed order, so modifier
 * order in the dump comes from this code, not from the source text. Each public graphics_fields
 * overload joins one payload's fields with keyword labels, using dump_expr for every expression.
 */
#include "graphics_dump.hpp"

#include "tree_dump.hpp"

namespace vezezavor::builder::testing {

namespace {

using namespace ast;

// Adds double quotes around the text; the characters inside are left as they are.
std::string q(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// An absent optional expression prints as "-", the marker used for every missing field in these
// dumps.
std::string opt(const std::optional<Expr>& e) {
    return e ? dump_expr(*e) : "-";
}

std::string opt_name(const std::optional<std::string>& name) {
    return name ? *name : "-";
}

std::string flag(bool value) {
    return value ? "true" : "false";
}

// Items are separated by ", ", so an empty vector prints as "[]".
std::string list(const std::vector<Expr>& exprs) {
    std::string out = "[";
    for (std::size_t i = 0; i < exprs.size(); ++i) out += (i ? ", " : "") + dump_expr(exprs[i]);
    return out + "]";
}

// A pair prints as "(a, b)", for example "(2, 2)" for SCALE(2, 2).
std::string pair(const ExprPair& p) {
    return "(" + dump_expr(p.first) + ", " + dump_expr(p.second) + ")";
}

std::string opt_pair(const std::optional<ExprPair>& p) {
    return p ? pair(*p) : "-";
}

// The length comes from the array type, so the item count is fixed at compile time; N of 0 would
// print "()".
template <std::size_t N>
std::string tuple(const std::array<Expr, N>& items) {
    std::string out = "(";
    for (std::size_t i = 0; i < N; ++i) out += (i ? ", " : "") + dump_expr(items[i]);
    return out + ")";
}

// Prints the angle alone, or "angle about (x, y)" when an origin is given, for example "9 about
// (1, 2)".
std::string rotation(const Rotation& r) {
    return dump_expr(r.angle) + (r.origin ? " about " + pair(*r.origin) : "");
}

// Each assignment prints as "name = value" inside brackets, for example "[speed = 2]"; no
// parameters gives "[]".
std::string params(const std::vector<ParamAssignment>& ps) {
    std::string out = "[";
    for (std::size_t i = 0; i < ps.size(); ++i)
        out += (i ? ", " : "") + ps[i].name + " = " + dump_expr(ps[i].value);
    return out + "]";
}

// Tries Add, AddWithParams and Remove in turn; any other alternative prints as "Clear".
std::string behavior_op(const SpriteBehaviorOp& op) {
    if (auto* a = std::get_if<SpriteBehaviorOp::Add>(&op.node))
        return "Add " + dump_expr(a->behavior);
    if (auto* a = std::get_if<SpriteBehaviorOp::AddWithParams>(&op.node))
        return "AddWithParams " + dump_expr(a->behavior) + " " + params(a->params);
    if (auto* r = std::get_if<SpriteBehaviorOp::Remove>(&op.node))
        return "Remove " + dump_expr(r->behavior);
    return "Clear";
}

// Delete carries no operands, so it is tested with holds_alternative instead of get_if. Any
// alternative not matched above prints as "Clear".
std::string pattern_op(const SpritePatternOp& op) {
    if (auto* s = std::get_if<SpritePatternOp::Set>(&op.node))
        return "Set " + dump_expr(s->pattern);
    if (auto* s = std::get_if<SpritePatternOp::SetWithParams>(&op.node))
        return "SetWithParams " + dump_expr(s->pattern) + " " + params(s->params);
    if (std::holds_alternative<SpritePatternOp::Delete>(op.node)) return "Delete";
    return "Clear";
}

// Works for any operation type that has a nested Attach type and a node variant. It serves both
// the sprite shader operations and SetLayer's shader; anything that is not Attach prints as
// "Remove".
template <typename Op>
std::string shader_op(const Op& op) {
    if (auto* a = std::get_if<typename Op::Attach>(&op.node))
        return "Attach " + dump_expr(a->shader) + " " + params(a->params);
    return "Remove";
}

// A Limit prints as "(x, y)"; any other alternative prints as "Off".
std::string cap(const VelocityCap& c) {
    if (auto* l = std::get_if<VelocityCap::Limit>(&c.node))
        return "(" + dump_expr(l->x) + ", " + dump_expr(l->y) + ")";
    return "Off";
}

// Alternatives other than Shader are looked up by the variant's index into kNames. These names
// must therefore stay in the same order as the alternatives of ClsEffect::node; EFFECT(fade)
// dumping as Fade shows that Fade is index 0.
std::string cls_effect(const ClsEffect& e) {
    static const char* const kNames[] = {"Fade", "Melt", "Block", "Dissolve", "WipeX", "WipeY"};
    if (auto* s = std::get_if<ClsEffect::Shader>(&e.node)) return "Shader " + q(s->name);
    return kNames[e.node.index()];
}

// Overloads on each optional type let the modifier functions pass fields straight in. An absent
// optional or a false flag adds nothing, so a record with nothing set prints as "{}".
class Mods {
  public:
    void add(const char* name, const std::optional<Expr>& e) {
        if (e) item(std::string(name) + " " + dump_expr(*e));
    }
    void add(const char* name, const std::optional<ExprPair>& p) {
        if (p) item(std::string(name) + " " + pair(*p));
    }
    void add(const char* name, const std::optional<Rotation>& r) {
        if (r) item(std::string(name) + " " + rotation(*r));
    }
    template <std::size_t N>
    void add(const char* name, const std::optional<std::array<Expr, N>>& t) {
        if (t) item(std::string(name) + " " + tuple(*t));
    }
    // A flag that is set appears as its bare name, for example "solid", with no value after it.
    void add(const char* name, bool set) {
        if (set) item(name);
    }
    void add(const char* name, const std::optional<VelocityCap>& c) {
        if (c) item(std::string(name) + " " + cap(*c));
    }
    // Public so that callers can add entries the add overloads do not cover, such as parent or
    // behavior. Items are separated by single spaces.
    void item(const std::string& text) { out_ += (out_.empty() ? "" : " ") + text; }
    std::string text() const { return "{" + out_ + "}"; }

  private:
    std::string out_;
};

// The fixed call order here is the order in which image modifiers appear in the dump.
std::string image_mods(const ImageModifiers& m) {
    Mods out;
    out.add("alpha", m.alpha);
    out.add("scale", m.scale);
    out.add("scale_to", m.scale_to);
    out.add("rotate", m.rotate);
    out.add("region", m.region);
    out.add("map", m.map);
    out.add("flip_x", m.flip_x);
    out.add("flip_y", m.flip_y);
    return out.text();
}

// Parent, behavior, pattern and shader need their own formatting, so they go through item
// directly. A parent that is present but holds no expression prints as "parent -".
std::string sprite_mods(const SpriteModifiers& m) {
    Mods out;
    out.add("alpha", m.alpha);
    out.add("scale", m.scale);
    out.add("scale_to", m.scale_to);
    out.add("rotate", m.rotate);
    out.add("flip_x", m.flip_x);
    out.add("flip_y", m.flip_y);
    out.add("layer", m.layer);
    out.add("z_order", m.z_order);
    out.add("solid", m.solid);
    out.add("bbox", m.bbox);
    out.add("tag", m.tag);
    if (m.parent) out.item("parent " + opt(*m.parent));
    if (m.behavior) out.item("behavior " + behavior_op(*m.behavior));
    if (m.pattern) out.item("pattern " + pattern_op(*m.pattern));
    if (m.shader) out.item("shader " + shader_op(*m.shader));
    out.add("location", m.location);
    out.add("reset", m.reset);
    out.add("max_velocity", m.max_velocity);
    out.add("max_acceleration", m.max_acceleration);
    return out.text();
}

// Mods is taken by value so polygon_mods can pass one already holding its uv entry, with these
// four transforms appended after it. The default is an empty group.
std::string transforms(const std::optional<ExprPair>& scale,
                       const std::optional<ExprPair>& scale_to,
                       const std::optional<Rotation>& rotate, const std::optional<ExprPair>& offset,
                       Mods out = {}) {
    out.add("scale", scale);
    out.add("scale_to", scale_to);
    out.add("rotate", rotate);
    out.add("offset", offset);
    return out.text();
}

// The uv entry comes first. Its source is a coordinate list or, otherwise, read as a variable
// name, and its own transforms nest in braces, as in "{uv UVS {scale (2, 2)}}". The polygon's
// transforms follow in the same group.
std::string polygon_mods(const PolygonModifiers& m) {
    Mods out;
    if (m.uv) {
        const PolygonUv& uv = *m.uv;
        std::string source;
        if (auto* c = std::get_if<PolygonUvSource::Coordinates>(&uv.source.node))
            source = list(c->coordinates);
        else
            source = std::get<PolygonUvSource::Variable>(uv.source.node).name;
        const UvModifiers& u = uv.modifiers;
        out.item("uv " + source + " " + transforms(u.scale, u.scale_to, u.rotate, u.offset));
    }
    return transforms(m.scale, m.scale_to, m.rotate, m.offset, out);
}

}  // namespace

// Every field is printed even when absent, for example "SCREEN 13" gives "mode 13 size -, - scale
// -, - title - native false".
std::string graphics_fields(const Stmt::Screen& s) {
    return "mode " + opt(s.mode) + " size " + opt(s.width) + ", " + opt(s.height) + " scale " +
           opt(s.scale_x) + ", " + opt(s.scale_y) + " title " + opt(s.title) + " native " +
           flag(s.native);
}
std::string graphics_fields(const Stmt::ScreenText& s) {
    return dump_expr(s.columns) + ", " + dump_expr(s.rows) + " scale " + opt(s.scale_x) + ", " +
           opt(s.scale_y) + " modern " + flag(s.modern);
}
// The target image name is a plain string, so it is quoted here rather than dumped as an
// expression.
std::string graphics_fields(const Stmt::Cls& s) {
    return "color " + opt(s.color) + " toimage " + (s.target_image ? q(*s.target_image) : "-") +
           " effect " + (s.effect ? cls_effect(*s.effect) : "-") + " speed " + opt(s.speed);
}
std::string graphics_fields(const Stmt::Pset& s) {
    return dump_expr(s.point) + " color " + opt(s.color);
}
std::string graphics_fields(const Stmt::Preset& s) {
    return dump_expr(s.point);
}
// The style enum is printed as its integer value.
std::string graphics_fields(const Stmt::Line& s) {
    return dump_expr(s.points) + " color " + opt(s.color) + " style " +
           std::to_string(static_cast<int>(s.style));
}
std::string graphics_fields(const Stmt::Circle& s) {
    return dump_expr(s.center) + " radius " + dump_expr(s.radius) + " color " + opt(s.color) +
           " fill " + opt(s.fill);
}
// A vertex list prints each position, followed by " uv expr" when that vertex has one, as in "[A
// uv B, C]"; otherwise the source is a variable name.
std::string graphics_fields(const Stmt::Polygon& s) {
    std::string source;
    if (auto* v = std::get_if<PolygonSource::Vertices>(&s.source.node)) {
        source = "[";
        for (std::size_t i = 0; i < v->vertices.size(); ++i) {
            source += (i ? ", " : "") + dump_expr(v->vertices[i].position);
            if (v->vertices[i].uv) source += " uv " + dump_expr(*v->vertices[i].uv);
        }
        source += "]";
    } else {
        source = std::get<PolygonSource::Variable>(s.source.node).name;
    }
    return source + " color " + dump_expr(s.color) + " fill " + opt(s.fill) + " texture " +
           opt(s.texture) + " " + polygon_mods(s.modifiers);
}
std::string graphics_fields(const Stmt::LoadImg& s) {
    return dump_expr(s.file) + " name " + dump_expr(s.name) + " sheet " + opt_pair(s.sprite_sheet);
}
std::string graphics_fields(const Stmt::NewImage& s) {
    return dump_expr(s.width) + " x " + dump_expr(s.height) + " color " + dump_expr(s.color) +
           " name " + dump_expr(s.name) + " sheet " + opt_pair(s.sprite_sheet);
}
std::string graphics_fields(const Stmt::AsImage& s) {
    return dump_expr(s.data_block) + " name " + dump_expr(s.name) + " " + dump_expr(s.width) +
           " x " + dump_expr(s.height);
}
std::string graphics_fields(const Stmt::PutImage& s) {
    return dump_expr(s.position) + " image " + dump_expr(s.image) + " frame " + opt(s.frame) + " " +
           image_mods(s.modifiers);
}
std::string graphics_fields(const Stmt::GetImage& s) {
    return dump_expr(s.region) + " name " + dump_expr(s.name);
}
std::string graphics_fields(const Stmt::SetImage& s) {
    return dump_expr(s.target);
}
std::string graphics_fields(const Stmt::TextToImage& s) {
    return dump_expr(s.text) + " name " + dump_expr(s.name) + " size " + opt(s.font_size) +
           " font " + opt(s.font_name);
}
std::string graphics_fields(const Stmt::ToSpriteSheet& s) {
    return dump_expr(s.output_name) + " " + list(s.source_images);
}
std::string graphics_fields(const Stmt::CreateLayer& s) {
    return dump_expr(s.layer) + " " + dump_expr(s.width) + " x " + dump_expr(s.height);
}
std::string graphics_fields(const Stmt::CreateMap& s) {
    return dump_expr(s.file) + " map_layer " + opt(s.map_layer) + " layer " + dump_expr(s.layer) +
           " speed " + opt(s.speed) + " wrap " + flag(s.wrap_x) + ", " + flag(s.wrap_y);
}
// The wrap fields are optional booleans: an absent one prints as "-", a present one as true or
// false.
std::string graphics_fields(const Stmt::SetLayer& s) {
    auto wrap = [](const std::optional<bool>& w) { return w ? flag(*w) : std::string("-"); };
    return dump_expr(s.layer) + " alpha " + opt(s.alpha) + " wrap " + wrap(s.wrap_x) + ", " +
           wrap(s.wrap_y) + " shader " + (s.shader ? shader_op(*s.shader) : "-");
}
std::string graphics_fields(const Stmt::SetScroll& s) {
    return dump_expr(s.offset);
}
std::string graphics_fields(const Stmt::SetCursor& s) {
    return opt(s.image) + " hotspot " + opt(s.hotspot_x) + ", " + opt(s.hotspot_y);
}
std::string graphics_fields(const Stmt::GfxColor& s) {
    return dump_expr(s.foreground) + ", " + opt(s.background);
}
std::string graphics_fields(const Stmt::GfxLocate& s) {
    return opt(s.row) + ", " + opt(s.column) + " origin " + opt(s.origin_x) + ", " +
           opt(s.origin_y);
}
std::string graphics_fields(const Stmt::GfxWindow& s) {
    return opt(s.area);
}
std::string graphics_fields(const Stmt::GfxPrint& s) {
    return list(s.items) + " rate " + opt(s.rate) + " no_newline " + flag(s.no_newline) +
           " words " + flag(s.words);
}
std::string graphics_fields(const Stmt::LoadFont& s) {
    return dump_expr(s.file) + " name " + dump_expr(s.name);
}
std::string graphics_fields(const Stmt::SetFont& s) {
    return dump_expr(s.name) + " size " + dump_expr(s.size);
}
std::string graphics_fields(const Stmt::Palette& s) {
    return dump_expr(s.index) + " " + list(s.components);
}
// One body serves every payload that holds only a sprite id. Because it is defined in this file,
// the explicit instantiations below are what let other files link against it.
template <StmtKind K>
std::string graphics_fields(const stmt::SpriteIdPayload<K>& s) {
    return dump_expr(s.sprite);
}
template std::string graphics_fields(const Stmt::EnableSprite&);
template std::string graphics_fields(const Stmt::DisableSprite&);
template std::string graphics_fields(const Stmt::HideSprite&);
template std::string graphics_fields(const Stmt::ShowSprite&);
template std::string graphics_fields(const Stmt::SpriteReset&);
// Sprite modifiers print last, as a braced group.
std::string graphics_fields(const Stmt::SetSprite& s) {
    return dump_expr(s.sprite) + " at " + dump_expr(s.x) + ", " + dump_expr(s.y) + " image " +
           dump_expr(s.image) + " frame " + opt(s.frame) + " " + sprite_mods(s.modifiers);
}
std::string graphics_fields(const Stmt::UpdateSprite& s) {
    return dump_expr(s.sprite) + " " + sprite_mods(s.modifiers);
}
std::string graphics_fields(const Stmt::MoveSprite& s) {
    return dump_expr(s.sprite) + " to " + dump_expr(s.x) + ", " + dump_expr(s.y);
}
// The particle parameters print in brackets between the lifetime and the layer.
std::string graphics_fields(const Stmt::EmitParticle& s) {
    return dump_expr(s.position) + " image " + dump_expr(s.image) + " tag " + dump_expr(s.tag) +
           " behavior " + dump_expr(s.behavior) + " life " + dump_expr(s.ticks_to_live) + " " +
           params(s.params) + " layer " + opt(s.layer) + " solid " + flag(s.solid);
}
std::string graphics_fields(const Stmt::SetSpriteTag& s) {
    return dump_expr(s.sprite) + " " + dump_expr(s.tag);
}
std::string graphics_fields(const Stmt::SetSpriteMeta& s) {
    return dump_expr(s.sprite) + " key " + opt(s.key) + " value " + dump_expr(s.value);
}
std::string graphics_fields(const Stmt::SetSpriteParent& s) {
    return dump_expr(s.sprite) + " " + opt(s.parent);
}
std::string graphics_fields(const Stmt::SetSpriteBehavior& s) {
    return dump_expr(s.sprite) + " " + behavior_op(s.op);
}
std::string graphics_fields(const Stmt::SetSpritePattern& s) {
    return dump_expr(s.sprite) + " " + pattern_op(s.op);
}
std::string graphics_fields(const Stmt::SetSpriteShader& s) {
    return dump_expr(s.sprite) + " " + shader_op(s.op);
}
std::string graphics_fields(const Stmt::ForSprites& s) {
    return s.var_name + ", " + dump_expr(s.tag);
}
std::string graphics_fields(const Stmt::ForCollisions& s) {
    return s.first_var + ", " + s.second_var + ", " + opt_name(s.tag_var);
}
// The optional tile variable prints as "-" when no name was given.
std::string graphics_fields(const Stmt::ForMapData& s) {
    return "layer " + opt(s.layer) + " " + dump_expr(s.region) + " AS " + s.x_var + ", " + s.y_var +
           ", " + s.meta_var + ", " + opt_name(s.tile_var);
}
std::string graphics_fields(const Stmt::BoundaryAdd& s) {
    return dump_expr(s.tag) + " " + dump_expr(s.rect) + " layer " + opt(s.layer) + " solid " +
           flag(s.solid) + " enclosure " + flag(s.enclosure);
}
std::string graphics_fields(const Stmt::BoundaryDelete& s) {
    return dump_expr(s.tag);
}
std::string graphics_fields(const Stmt::SetMutationBehavior& s) {
    return s.var_name + " " + behavior_op(s.op);
}
std::string graphics_fields(const Stmt::SetMutationPoint& s) {
    return s.var_name + " [" + dump_expr(s.index) + "] = " + dump_expr(s.x) + ", " + dump_expr(s.y);
}
// The kind enum is printed as its integer value.
std::string graphics_fields(const Stmt::Free& s) {
    return "kind " + std::to_string(static_cast<int>(s.kind)) + " " + dump_expr(s.handle);
}

}  // namespace vezezavor::builder::testing
