// Text placement, GPRINT and fonts on the graphics screen.

#include "graphics_support.hpp"

namespace vezezavor::builder {

using namespace graphics;

// Row and column stay nullopt when not written; a later clause of the same kind replaces an
// earlier one.
Stmt build_gfx_locate(ParseNode node) {
    Stmt::GfxLocate s;
    for (ParseNode child : node.children()) {
        switch (child.rule()) {
            case Rule::locate_row:
                s.row = first_expression(child);
                break;
            case Rule::locate_col:
                s.column = first_expression(child);
                break;
            case Rule::origin_mod: {
                std::vector<Expr> e = collect_expressions(child);
                // A single origin expression leaves both origin fields unset.
                if (e.size() >= 2) {
                    s.origin_x = std::move(e[0]);
                    s.origin_y = std::move(e[1]);
                }
                break;
            }
            default:
                // A third positional expression (the cursor) is never
                // evaluated when the statement runs, so it is not kept.
                break;
        }
    }
    return s;
}

Stmt build_gfx_window(ParseNode node) {
    return Stmt::GfxWindow{first_expression(node)};
}

Stmt build_gfx_print(ParseNode node) {
    Stmt::GfxPrint s;
    for (ParseNode child : node.children()) {
        switch (child.rule()) {
            case Rule::gfx_print_words:
                s.words = true;
                break;
            case Rule::gfx_print_rate:
                // The rate is kept only when the clause holds an expression, so an empty clause
                // leaves any earlier rate.
                if (std::optional<Expr> rate = first_expression(child)) s.rate = std::move(rate);
                break;
            case Rule::gfx_print_list: {
                // The count is taken up front so the separator test can tell whether an item is
                // the list's final child.
                const std::size_t count = child.child_count();
                std::size_t index = 0;
                for (ParseNode item : child.children()) {
                    if (item.rule() == Rule::expression)
                        s.items.push_back(build_expression(item));
                    else if (item.rule() == Rule::gfx_print_sep && index + 1 == count)
                        s.no_newline = true;
                    ++index;
                }
                break;
            }
            default:
                break;
        }
    }
    return s;
}

Stmt build_loadfont(ParseNode node) {
    std::vector<Expr> e = collect_expressions(node);
    // Both arguments default to empty strings when missing.
    return Stmt::LoadFont{nth_or(e, 0, Expr::string("")), nth_or(e, 1, Expr::string(""))};
}

Stmt build_setfont(ParseNode node) {
    std::vector<Expr> e = collect_expressions(node);
    // The second argument defaults to number 14 when only one is written.
    return Stmt::SetFont{nth_or(e, 0, Expr::string("")), nth_or(e, 1, Expr::number(14))};
}

}  // namespace vezezavor::builder
