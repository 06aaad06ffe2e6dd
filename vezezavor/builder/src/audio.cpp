// The sound-clip, tone and music-bank statements with operands.

#include "builders.hpp"

namespace vezezavor::builder {

namespace {

// Moves the element out, so an index should be read only once. The fallback stands in when the
// statement left that operand out.
Expr nth_or(std::vector<Expr>& expressions, std::size_t index, Expr fallback) {
    return index < expressions.size() ? std::move(expressions[index]) : std::move(fallback);
}

// An omitted operand becomes nullopt instead of a default, so the field stays empty.
std::optional<Expr> nth_optional(std::vector<Expr>& expressions, std::size_t index) {
    if (index < expressions.size()) return std::move(expressions[index]);
    return std::nullopt;
}

// The WAV and MP3 loads share this path: the first two expressions, each an empty string when
// missing.
template <typename Payload>
Payload build_load_clip(ParseNode node) {
    std::vector<Expr> e = collect_expressions(node);
    return Payload{nth_or(e, 0, Expr::string("")), nth_or(e, 1, Expr::string(""))};
}

// Fading defaults to out; only the direction word IN makes it a fade in. The name defaults to an
// empty string and the duration to 1.
template <typename Payload>
Payload build_fade(ParseNode node) {
    Payload s;
    s.fade_out = true;
    std::vector<Expr> e;
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::expression)
            e.push_back(build_expression(child));
        else if (child.rule() == Rule::fade_direction)
            s.fade_out = name_of(child) != "IN";
    }
    s.name = nth_or(e, 0, Expr::string(""));
    s.duration = nth_or(e, 1, Expr::number(1.0));
    return s;
}

// Without an expression the name keeps the payload's default.
template <typename Payload>
Payload build_stop_clip(ParseNode node) {
    Payload s;
    if (std::optional<ParseNode> name = find_child(node, Rule::expression))
        s.name = build_expression(*name);
    return s;
}

// Appends to `cues` without clearing it, so cues from several clauses accumulate.
void append_cues(ParseNode eventson, std::vector<Expr>& cues) {
    for (Expr& cue : collect_expressions(eventson)) cues.push_back(std::move(cue));
}

}  // namespace

Stmt build_loadwav(ParseNode node) {
    return build_load_clip<Stmt::LoadWav>(node);
}

Stmt build_loadmp3(ParseNode node) {
    return build_load_clip<Stmt::LoadMp3>(node);
}

// Only expressions directly under the statement count toward name, loop and volume. A `playwav_at`
// clause with fewer than two expressions leaves `pan` unset.
Stmt build_playwav(ParseNode node) {
    Stmt::PlayWav s;
    std::vector<Expr> e;
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::expression) {
            e.push_back(build_expression(child));
        } else if (child.rule() == Rule::playwav_at) {
            std::vector<Expr> at = collect_expressions(child);
            if (at.size() >= 2) s.pan = ast::ExprPair{std::move(at[0]), std::move(at[1])};
        }
    }
    s.name = nth_or(e, 0, Expr::string(""));
    s.loop = nth_optional(e, 1);
    s.volume = nth_optional(e, 2);
    return s;
}

// The positional form (", loop [, volume]") and the modifier form (LOOP,
// VOLUME(v)) fill the same fields; LOOP stands for the number 1.
Stmt build_playmp3(ParseNode node) {
    // The name is an empty string until an expression child replaces it.
    Stmt::PlayMp3 s;
    s.name = Expr::string("");
    for (ParseNode child : node.children()) {
        switch (child.rule()) {
            case Rule::expression:
                s.name = build_expression(child);
                break;
            // Within the positional form, loop comes first and volume second; cue clauses may
            // appear among them.
            case Rule::playmp3_positional: {
                std::vector<Expr> e;
                for (ParseNode part : child.children()) {
                    if (part.rule() == Rule::expression)
                        e.push_back(build_expression(part));
                    else if (part.rule() == Rule::eventson_clause)
                        append_cues(part, s.events);
                }
                s.loop = nth_optional(e, 0);
                s.volume = nth_optional(e, 1);
                break;
            }
            case Rule::playmp3_modifiers:
                for (ParseNode part : child.children()) {
                    if (part.rule() == Rule::playmp3_loop_mod) {
                        s.loop = Expr::number(1.0);
                    } else if (part.rule() == Rule::playmp3_volume_mod) {
                        // If the volume modifier holds several expressions, the last one wins.
                        for (Expr& volume : collect_expressions(part)) s.volume = std::move(volume);
                    } else if (part.rule() == Rule::eventson_clause) {
                        append_cues(part, s.events);
                    }
                }
                break;
            default:
                break;
        }
    }
    return s;
}

Stmt build_fademp3(ParseNode node) {
    return build_fade<Stmt::FadeMp3>(node);
}

Stmt build_fademusic(ParseNode node) {
    return build_fade<Stmt::FadeMusic>(node);
}

Stmt build_stopwav(ParseNode node) {
    return build_stop_clip<Stmt::StopWav>(node);
}

Stmt build_stopmp3(ParseNode node) {
    return build_stop_clip<Stmt::StopMp3>(node);
}

// The MML text defaults to an empty string; the background flag is set only when its clause is
// present.
Stmt build_play(ParseNode node) {
    Stmt::Play s;
    s.mml = Expr::string("");
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::expression)
            s.mml = build_expression(child);
        else if (child.rule() == Rule::play_background)
            s.background = true;
    }
    return s;
}

// A missing operand defaults to 440 for the first and 18.2 for the second.
Stmt build_sound(ParseNode node) {
    std::vector<Expr> e = collect_expressions(node);
    return Stmt::Sound{nth_or(e, 0, Expr::number(440.0)), nth_or(e, 1, Expr::number(18.2))};
}

// Only the first expression is used; without one the song is an empty string.
Stmt build_playmusic(ParseNode node) {
    std::optional<ParseNode> song = find_child(node, Rule::expression);
    return Stmt::PlayMusic{song ? build_expression(*song) : Expr::string("")};
}

}  // namespace vezezavor::builder
