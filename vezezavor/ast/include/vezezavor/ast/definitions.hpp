#pragma once
// The records of BEHAVIOR, PATTERN and SHADER definitions. Nothing in them is
// evaluated when the tree is built: names and numbers stay `Expr` or
// `ShaderExpr` until the definition runs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vezezavor/ast/expr.hpp"

namespace vezezavor::ast {

// ---------------------------------------------------------------- behaviours

// @name = default: a behaviour parameter declared inside a definition, used
// in place of a number. (`ParamAssignment` is the value supplied when the
// behaviour is attached.)
struct ParamRef {
    std::string name;  // after "@", upper-cased
    Expr default_;     // used when the activation supplies no value
};

// A numeric argument of a behaviour command, resolved when the behaviour is
// activated.
struct VariantExpr {
    struct Fixed {
        Expr value;
    };
    // base VARIANCE(low, high): a random real from base - low to base + high.
    struct Variance {
        Expr base;
        Expr low;
        Expr high;
    };
    // base VARIANCEINT(low, high [, NONZERO]): whole part of base plus a random
    // whole number from low to high inclusive, redrawn while 0 when `nonzero`.
    struct VarianceInt {
        Expr base;
        Expr low;
        Expr high;
        bool nonzero = false;
    };
    struct Param {
        ParamRef param;
    };

    std::variant<Fixed, Variance, VarianceInt, Param> node;

    static VariantExpr fixed(double value) { return VariantExpr{Fixed{Expr::number(value)}}; }
};

// One item of ANIMATE's frame list.
struct FrameSpec {
    struct Single {
        Expr frame;
    };
    // first TO last
    struct Range {
        Expr first;
        Expr last;
    };

    std::variant<Single, Range> node;
};

// What BORBIT circles around.
struct OrbitCenter {
    struct Point {
        Expr x;
        Expr y;
    };
    // SPRITE e: follows that sprite's position.
    struct Sprite {
        Expr sprite;
    };

    std::variant<Point, Sprite> node;
};

// The number of a behaviour command, equal to `BehaviorCommand::node.index()`.
enum class BehaviorCommandKind : std::uint8_t {
    Animate = 0,
    Move = 1,
    Velocity = 2,
    Acceleration = 3,
    Path = 4,
    Alpha = 5,
    Scale = 6,
    Rotate = 7,
    Origin = 8,
    FlipX = 9,
    FlipY = 10,
    Follow = 11,
    Orbit = 12,
    Oscillate = 13,
    Shake = 14,
    Blink = 15,
    Image = 16,
    Shader = 17,
};
inline constexpr std::size_t kBehaviorCommandCount = 18;

// The same 18 commands in the order of the graphics-side `BehaviorCmd` that
// carries a behaviour to the behaviour engine.
enum class BehaviorCmdKind : std::uint8_t {
    Animate = 0,
    Move = 1,
    Velocity = 2,
    Acceleration = 3,
    Path = 4,
    Alpha = 5,
    Scale = 6,
    Rotate = 7,
    FlipX = 8,
    FlipY = 9,
    Follow = 10,
    Orbit = 11,
    Oscillate = 12,
    Shake = 13,
    Blink = 14,
    Image = 15,
    Origin = 16,
    Shader = 17,
};

// `BehaviorCmdKind` number of each `BehaviorCommandKind`, by its number.
inline constexpr std::array<std::uint8_t, kBehaviorCommandCount> kBehaviorCmdIndex = {
    0, 1, 2, 3, 4, 5, 6, 7, 16, 8, 9, 10, 11, 12, 13, 14, 15, 17};

constexpr BehaviorCmdKind to_behavior_cmd_kind(BehaviorCommandKind kind) {
    return static_cast<BehaviorCmdKind>(kBehaviorCmdIndex[static_cast<std::size_t>(kind)]);
}

// One command of a behaviour. A "default" below is the `Fixed` value the
// builder stores when the argument is not written.
struct BehaviorCommand {
    // ANIMATE
    struct Animate {
        Expr image;
        std::vector<FrameSpec> frames;
        VariantExpr framerate;        // FRAMERATE, default 1
        std::vector<Expr> events_on;  // EVENTSON(...)
    };
    // BMOVE
    struct Move {
        VariantExpr x;
        VariantExpr y;
        bool absolute_x = false;  // ABSOLUTEX
        bool absolute_y = false;  // ABSOLUTEY
    };
    // BVELOCITY
    struct Velocity {
        VariantExpr vx;
        VariantExpr vy;
    };
    // BACCELERATION
    struct Acceleration {
        VariantExpr dx;
        VariantExpr dy;
    };
    // PATH
    struct Path {
        std::vector<ExprPair> points;      // (x, y)
        std::optional<VariantExpr> speed;  // SPEED
        bool absolute = false;             // ABSOLUTE
        bool looping = false;              // LOOP
        bool pingpong = false;             // PINGPONG
    };
    // BALPHA
    struct Alpha {
        VariantExpr from;      // default 1
        VariantExpr to;        // after TO, default 0
        VariantExpr duration;  // after DURATION, default 60
        bool looping = false;
    };
    // BSCALE
    struct Scale {
        VariantExpr from_x;  // defaults 1
        VariantExpr from_y;
        VariantExpr to_x;
        VariantExpr to_y;
        VariantExpr duration;  // default 60
        bool looping = false;
    };
    // BROTATE
    struct Rotate {
        std::optional<VariantExpr> from;
        VariantExpr to;
        VariantExpr duration;            // default 60
        std::optional<ExprPair> origin;  // ORIGIN
        bool looping = false;
    };
    // BORIGIN
    struct Origin {
        VariantExpr x;
        VariantExpr y;
    };
    // BFLIPX ON | OFF
    struct FlipX {
        bool on = false;
    };
    // BFLIPY ON | OFF
    struct FlipY {
        bool on = false;
    };
    // BFOLLOW
    struct Follow {
        Expr target;           // the sprite followed
        VariantExpr distance;  // DISTANCE, default 50
        std::optional<VariantExpr> speed;
    };
    // BORBIT
    struct Orbit {
        OrbitCenter center;
        VariantExpr distance;  // DISTANCE, default 50
        std::optional<VariantExpr> speed;
        std::optional<VariantExpr> decay;
        bool clockwise = false;  // built true unless a direction other than CLOCKWISE is written
    };
    // BOSCILLATE
    struct Oscillate {
        VariantExpr amp_x;  // AMPLITUDE, default 10
        VariantExpr amp_y;  // default 10
        std::optional<VariantExpr> speed;
        std::optional<VariantExpr> decay;
        bool persistent = false;  // PERSISTENT
    };
    // BSHAKE
    struct Shake {
        VariantExpr amplitude;  // AMPLITUDE, default 5
    };
    // BBLINK
    struct Blink {
        VariantExpr rate;  // default 10
    };
    // BIMAGE
    struct Image {
        Expr image;
        std::optional<Expr> frame;
    };
    // BSHADER
    struct Shader {
        Expr shader;                       // the shader's name
        std::optional<std::string> param;  // after "@", upper-cased
        std::optional<VariantExpr> from;
        std::optional<VariantExpr> to;
        std::optional<VariantExpr> duration;
        bool looping = false;
    };

    std::variant<Animate, Move, Velocity, Acceleration, Path, Alpha, Scale, Rotate, Origin, FlipX,
                 FlipY, Follow, Orbit, Oscillate, Shake, Blink, Image, Shader>
        node;

    BehaviorCommandKind kind() const { return static_cast<BehaviorCommandKind>(node.index()); }
};

// One behaviour: the BEHAVIOR block itself or one of the named blocks inside it.
struct BehaviorDef {
    Expr name;
    // INCLUDES(...): their commands, in this order, come before this one's own
    // when the definition runs. Empty for a named block.
    std::vector<Expr> includes;
    std::vector<BehaviorCommand> commands;
    // Every distinct @name used in the commands' arguments, in order of first
    // use, with the default written at that first use.
    std::vector<ParamRef> params;
};

// ------------------------------------------------------------------ patterns

// How long a behaviour step of a pattern lasts.
struct PatternStepMode {
    // DURATION e: ticks (60 when DURATION has no expression).
    struct Duration {
        Expr ticks;
    };
    // Neither DURATION nor WHEN: until the behaviour completes.
    struct UntilComplete {};
    // WHEN c: until the condition holds.
    struct When {
        Expr condition;
    };

    std::variant<Duration, UntilComplete, When> node;
};

struct PatternCommand {
    struct Show {};
    struct Hide {};
    struct Disable {};
    struct Solid {};
    struct Ghost {};
    // FADE [SPEED e]
    struct Fade {
        std::optional<Expr> speed;
    };
    // RETAG e
    struct Retag {
        Expr tag;
    };
    // GOTOPATTERN e
    struct GotoPattern {
        Expr name;
    };
    // BEVENT e: raises the named event with the sprite number.
    struct Event {
        Expr name;
    };

    std::variant<Show, Hide, Disable, Solid, Ghost, Fade, Retag, GotoPattern, Event> node;
};

struct PatternStep {
    // [STEP] name [DURATION e] [WHEN c]. The pattern engine takes the name
    // only from a string literal; any other expression names no behaviour.
    struct Behavior {
        Expr behavior;
        PatternStepMode mode;
    };
    // [STEP] command [WHEN c]
    struct Command {
        PatternCommand command;
        std::optional<Expr> when;
    };

    std::variant<Behavior, Command> node;
};

struct PatternDef {
    Expr name;
    std::vector<Expr> includes;  // their steps run before this pattern's own
    std::vector<PatternStep> steps;
    bool looping = false;  // LOOP: start again after the last step
};

// ------------------------------------------------------------------- shaders

enum class ShaderParamType : std::uint8_t {
    Number = 0,  // USE NUMBER (any word but COLOR and IMAGE)
    Color = 1,   // USE COLOR
    Image = 2,   // USE IMAGE
};

// A DEFAULT value, parsed from the literal at build time (0 where a number
// does not parse).
struct ShaderDefault {
    struct Number {
        double value = 0.0;
    };
    // RGBA(r, g, b, a) or RGB(r, g, b) of plain numbers.
    struct Color {
        double r = 0.0;
        double g = 0.0;
        double b = 0.0;
        double a = 0.0;
    };

    std::variant<Number, Color> node = Number{};
};

// USE type name [DEFAULT value]
struct ShaderParamDecl {
    std::string name;  // upper-cased
    ShaderParamType param_type = ShaderParamType::Number;
    std::optional<ShaderDefault> default_;
};

// The words IMAGE, UV, SCREEN, SCREEN_SIZE, TIME and TICK (compared upper-cased).
enum class ShaderBuiltin : std::uint8_t {
    Image = 0,
    Uv = 1,
    Screen = 2,
    ScreenSize = 3,
    Time = 4,
    Tick = 5,
};

// Operator chains are stored left to right without precedence:
// a + b * c is (a + b) * c.
enum class ShaderBinaryOp : std::uint8_t {
    Add = 0,
    Sub = 1,
    Mul = 2,
    Div = 3,
};

// The only function names the shader language admits (upper-cased).
enum class ShaderFunc : std::uint8_t {
    Rgba = 0,
    Rgb = 1,
    Sin = 2,
    Cos = 3,
    Abs = 4,
    Min = 5,
    Max = 6,
    Clamp = 7,
    Floor = 8,
    Fract = 9,
    Mix = 10,
    Sample = 11,
    Px = 12,
    Vec2 = 13,
    Vec3 = 14,
    Vec4 = 15,
    Length = 16,
    Normalize = 17,
    Dot = 18,
    Pow = 19,
    Sqrt = 20,
    Step = 21,
    Smoothstep = 22,
    Owntexture = 23,
    Rnd = 24,
};
inline constexpr std::size_t kShaderFuncCount = 25;

// An expression of the shader language; children are owned.
struct ShaderExpr {
    // A real number (0 when the literal does not parse).
    struct Number {
        double value = 0.0;
    };
    struct Builtin {
        ShaderBuiltin builtin = ShaderBuiltin::Image;
    };
    // Any other bare name, upper-cased.
    struct Variable {
        std::string name;
    };
    // target.rgba: one to four of r g b a x y z w, lower-cased.
    struct Swizzle {
        Box<ShaderExpr> target;
        std::string components;
    };
    struct Binary {
        ShaderBinaryOp op = ShaderBinaryOp::Add;
        Box<ShaderExpr> left;
        Box<ShaderExpr> right;
    };
    struct Call {
        ShaderFunc func = ShaderFunc::Rgba;
        std::vector<ShaderExpr> args;
    };
    struct Negate {
        Box<ShaderExpr> operand;
    };

    std::variant<Number, Builtin, Variable, Swizzle, Binary, Call, Negate> node = Number{};
};

struct ShaderStmt {
    // name = expression; `name` upper-cased.
    struct Assign {
        std::string name;
        ShaderExpr value;
    };
    // SET COLOR = expression: the pixel's output colour.
    struct SetColor {
        ShaderExpr value;
    };

    std::variant<Assign, SetColor> node;
};

// The statements of WHEN DRAWING ... END WHEN.
struct ShaderBody {
    std::vector<ShaderStmt> statements;
};

struct ShaderDef {
    Expr name;
    std::vector<ShaderParamDecl> params;  // the USE declarations, in order
    ShaderBody body;
};

}  // namespace vezezavor::ast
