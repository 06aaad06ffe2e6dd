#pragma once
// Records held by the graphics and sprite statements: transitions, image,
// sprite and polygon modifiers, and the shader, behaviour and pattern
// attachment operations. Every field stays an `Expr` until the statement
// runs; only names are stored as text (upper-cased).

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vezezavor/ast/expr.hpp"

namespace vezezavor::ast {

// @name = expression: an argument of a shader, behaviour or pattern
// attachment or of EMITPARTICLE. `name` is upper-cased, without the "@".
struct ParamAssignment {
    std::string name;
    Expr value;
};

// The transition of a CLS. The six built-in words match in any letter case.
struct ClsEffect {
    struct Fade {};
    struct Melt {};
    struct Block {};
    struct Dissolve {};
    struct WipeX {};
    struct WipeY {};
    // EFFECT("name"): the user shader of that name, as the transition.
    struct Shader {
        std::string name;
    };

    std::variant<Fade, Melt, Block, Dissolve, WipeX, WipeY, Shader> node;
};

// MAXVELOCITY / MAXACCELERATION of a sprite.
struct VelocityCap {
    // (x, y): the limits on the two axes.
    struct Limit {
        Expr x;
        Expr y;
    };
    // NONE: removes the limit.
    struct Off {};

    std::variant<Limit, Off> node;
};

// The SHADER part of SET LAYER and the SHADER modifier of SET SPRITE.
struct LayerShaderOp {
    // SHADER name [@p = e ...]
    struct Attach {
        Expr shader;
        std::vector<ParamAssignment> params;
    };
    // SHADER NONE
    struct Remove {};

    std::variant<Attach, Remove> node;
};

// The SET SPRITE ... SHADER statement; same shape as `LayerShaderOp`.
struct SpriteShaderOp {
    struct Attach {
        Expr shader;
        std::vector<ParamAssignment> params;
    };
    struct Remove {};

    std::variant<Attach, Remove> node;
};

// SET SPRITE ... BEHAVIOR, the BEHAVIOR modifier and SET MUTATION ... BEHAVIOR.
// A name-only attachment is `Add`; `AddWithParams` only when at least one
// @name = expression follows.
struct SpriteBehaviorOp {
    struct Add {
        Expr behavior;
    };
    struct AddWithParams {
        Expr behavior;
        std::vector<ParamAssignment> params;
    };
    // BEHAVIOR DELETE name: deactivates that one behaviour.
    struct Remove {
        Expr behavior;
    };
    // BEHAVIOR NONE: deactivates all of them.
    struct Clear {};

    std::variant<Add, AddWithParams, Remove, Clear> node;
};

// SET SPRITE ... PATTERN and the PATTERN modifier. `Delete` and `Clear` have
// the same effect (the pattern is removed) but stay distinct variants.
struct SpritePatternOp {
    struct Set {
        Expr pattern;
    };
    struct SetWithParams {
        Expr pattern;
        std::vector<ParamAssignment> params;
    };
    struct Delete {};
    struct Clear {};

    std::variant<Set, SetWithParams, Delete, Clear> node;
};

// ROTATE(angle [, ox, oy]): degrees and the optional origin of the rotation.
struct Rotation {
    Expr angle;
    std::optional<ExprPair> origin;
};

// The modifiers of PUTIMAGE; each absent or false when not written. An
// ORIGIN(x, y) modifier is accepted by the grammar and not kept.
struct ImageModifiers {
    std::optional<Expr> alpha;         // ALPHA(a): 0.0 invisible to 1.0 opaque
    std::optional<ExprPair> scale;     // SCALE(sx, sy)
    std::optional<ExprPair> scale_to;  // SCALETO(w, h), pixels
    std::optional<Rotation> rotate;    // ROTATE(angle [, ox, oy])
    std::optional<ExprQuad> region;    // REGION(x1, y1, x2, y2) of the source image
    // MAP(array, x1, y1, x2, y2): draw as a tile map; a cell holding n > 0
    // draws frame n - 1, any other cell nothing.
    std::optional<ExprQuint> map;
    bool flip_x = false;  // FLIPX
    bool flip_y = false;  // FLIPY
};

// The modifier list of SET SPRITE; each absent or false when not written.
struct SpriteModifiers {
    std::optional<Expr> alpha;
    std::optional<ExprPair> scale;
    std::optional<ExprPair> scale_to;
    std::optional<Rotation> rotate;
    bool flip_x = false;
    bool flip_y = false;
    std::optional<Expr> layer;     // LAYER n
    std::optional<Expr> z_order;   // ZORDER z
    bool solid = false;            // SOLID
    std::optional<ExprQuad> bbox;  // BBOX(a, b, c, d)
    std::optional<Expr> tag;       // TAG t
    // Absent: unchanged. Present and empty (PARENT NONE): detach. Present
    // with an expression (PARENT(id)): attach to that sprite.
    std::optional<std::optional<Expr>> parent;
    std::optional<SpriteBehaviorOp> behavior;
    std::optional<SpritePatternOp> pattern;
    std::optional<LayerShaderOp> shader;
    std::optional<ExprPair> location;  // LOCATION(x, y)
    // RESET: before the other modifiers apply, alpha 1, scale (1, 1),
    // rotation 0, no flip, behaviours cleared, pattern removed.
    bool reset = false;
    std::optional<VelocityCap> max_velocity;
    std::optional<VelocityCap> max_acceleration;
};

// One corner of POLYGON (corner, ...): a coordinate expression, and the
// texture coordinate written after UV behind it.
struct PolygonVertex {
    Expr position;
    std::optional<Expr> uv;
};

// Where POLYGON takes its corners from.
struct PolygonSource {
    struct Vertices {
        std::vector<PolygonVertex> vertices;
    };
    // POLYGON name: a variable (upper-cased) that must hold a mutation, whose
    // points are the corners.
    struct Variable {
        std::string name;
    };

    std::variant<Vertices, Variable> node;
};

struct PolygonUvSource {
    // UV(c1, c2, ...)
    struct Coordinates {
        std::vector<Expr> coordinates;
    };
    // UV(name): a variable (upper-cased) that must hold a mutation, whose
    // points are the texture coordinates.
    struct Variable {
        std::string name;
    };

    std::variant<Coordinates, Variable> node;
};

// Transforms of the texture coordinates; each absent when not written.
struct UvModifiers {
    std::optional<ExprPair> scale;
    std::optional<ExprPair> scale_to;
    std::optional<Rotation> rotate;
    std::optional<ExprPair> offset;
};

struct PolygonUv {
    PolygonUvSource source;
    UvModifiers modifiers;
};

// The modifier list of POLYGON; each absent when not written.
struct PolygonModifiers {
    std::optional<ExprPair> scale;     // around the corners' average point
    std::optional<ExprPair> scale_to;  // bounding box gets this size
    std::optional<Rotation> rotate;
    std::optional<ExprPair> offset;
    std::optional<PolygonUv> uv;
};

// LINE's style word: none, B or BF (compared upper-cased).
enum class LineStyle : std::uint8_t {
    Line = 0,
    Box = 1,
    FilledBox = 2,
};

// What FREE releases. Mp3 and Wav go to the audio side, Image and Layer to
// the graphics side.
enum class FreeKind : std::uint8_t {
    Mp3 = 0,
    Wav = 1,
    Image = 2,
    Layer = 3,
};

}  // namespace vezezavor::ast
