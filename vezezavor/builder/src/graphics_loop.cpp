// FOR SPRITES, FOR COLLISIONS and FOR MAPDATA.

#include <charconv>

#include "graphics_support.hpp"

namespace vezezavor::builder {

using namespace graphics;

namespace {

// An index past the end gives an empty string, so a loop written with fewer identifiers gets empty
// variable names instead of failing.
std::string nth_name(const std::vector<std::string>& names, std::size_t index) {
    return index < names.size() ? names[index] : std::string();
}

// Unlike nth_name, an absent identifier gives nullopt rather than an empty string, so an unwritten
// optional loop variable stays distinguishable from a written one.
std::optional<std::string> nth_optional_name(const std::vector<std::string>& names,
                                             std::size_t index) {
    if (index < names.size()) return names[index];
    return std::nullopt;
}

// The number after LAYER; text that does not read as a number gives 0.
double number_value(std::string_view text) {
    double value = 0.0;
    // from_chars reads in the C locale and throws nothing; partly numeric text such as "2x" fails
    // the end check and gives 0 as a whole.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return 0.0;
    return value;
}

}  // namespace

// Only the first identifier becomes the loop variable; if several expression children appear, the
// last one is the tag, and with none the tag is the empty string.
Stmt build_for_sprites(ParseNode node) {
    Stmt::ForSprites s;
    std::optional<Expr> tag;
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::ident) {
            if (s.var_name.empty()) s.var_name = name_of(child);
        } else if (child.rule() == Rule::expression) {
            tag = build_expression(child);
        } else if (child.rule() == Rule::block) {
            s.body = build_block(child);
        }
    }
    s.tag = tag ? std::move(*tag) : Expr::string("");
    return s;
}

Stmt build_for_collisions(ParseNode node) {
    Stmt::ForCollisions s;
    std::vector<std::string> names;
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::ident)
            names.push_back(name_of(child));
        else if (child.rule() == Rule::block)
            s.body = build_block(child);
    }
    // Identifiers are read in source order: with only two written, tag_var stays nullopt while
    // first_var and second_var are set.
    s.first_var = nth_name(names, 0);
    s.second_var = nth_name(names, 1);
    s.tag_var = nth_optional_name(names, 2);
    return s;
}

Stmt build_for_mapdata(ParseNode node) {
    Stmt::ForMapData s;
    // The region stays number 0 when no expression child is written; a later expression child
    // replaces an earlier one.
    s.region = Expr::number(0);
    std::vector<std::string> names;
    for (ParseNode child : node.children()) {
        switch (child.rule()) {
            case Rule::ident:
                names.push_back(name_of(child));
                break;
            case Rule::expression:
                s.region = build_expression(child);
                break;
            case Rule::for_mapdata_layer:
                // The name after LAYER belongs to this clause, never to the
                // loop variables.
                for (ParseNode layer : child.children()) {
                    // A number literal becomes a numeric expression and an identifier a variable
                    // reference; if both appear, whichever comes later sets the layer.
                    if (layer.rule() == Rule::number)
                        s.layer = Expr::number(number_value(trimmed_text(layer)));
                    else if (layer.rule() == Rule::ident)
                        s.layer = Expr::variable(name_of(layer));
                }
                break;
            case Rule::block:
                s.body = build_block(child);
                break;
            default:
                break;
        }
    }
    // Three identifiers x, y, m fill the first three names and leave tile_var nullopt; with fewer,
    // the missing names are empty strings.
    s.x_var = nth_name(names, 0);
    s.y_var = nth_name(names, 1);
    s.meta_var = nth_name(names, 2);
    s.tile_var = nth_optional_name(names, 3);
    return s;
}

}  // namespace vezezavor::builder
