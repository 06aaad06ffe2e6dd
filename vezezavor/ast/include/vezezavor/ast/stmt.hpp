#pragma once
// Statements of the syntax tree: the containers (`Program`, `Block`,
// `StmtNode`, `SourceLoc`), the 153 statement kinds of `Stmt` with their
// payloads, and the records the core, audio, network, gamepad and purchase
// statements hold.
//
// The tree is built once by the syntax-tree builders, its positions are then
// resolved through the preprocessor's source map, and from then on it is only
// read or copied. Every node owns its children; the one shared element is a
// file name (`FileName`). Copying any part of the tree gives a complete deep
// copy that shares nothing with the original but file names; this holds for
// procedure bodies too (see `SharedBlock`).

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "vezezavor/ast/box.hpp"
#include "vezezavor/ast/definitions.hpp"
#include "vezezavor/ast/expr.hpp"
#include "vezezavor/ast/graphics_records.hpp"

namespace vezezavor::ast {

// A file name shared by every node that came from one file: immutable,
// reference-counted text. Null means no file.
using FileName = std::shared_ptr<const std::string>;

inline FileName make_file_name(std::string name) {
    return std::make_shared<const std::string>(std::move(name));
}

// A source position as a value. `line` and `column` are 1-based; the column
// counts characters, not bytes.
struct SourceLoc {
    FileName file;
    std::uint64_t line = 0;
    std::uint64_t column = 0;
};

struct StmtNode;

// One body: a branch of IF, the body of a loop, a CASE clause, a COOLDOWN,
// SCENE, FOR SPRITES, FOR COLLISIONS, FOR MAPDATA or FOR PURCHASE. May be empty.
struct Block {
    std::vector<StmtNode> statements;
};

// The body of a SUB or FUNCTION: an immutable `Block` that callers can hold
// by reference instead of copying it per call. `share()` hands out the
// shared body; copying a `SharedBlock` (and so copying the definition or the
// tree around it) makes a deep copy, so separate trees never share a body.
class SharedBlock {
  public:
    SharedBlock();
    SharedBlock(Block block);  // NOLINT: builders write `.body = block`
    SharedBlock(const SharedBlock& other);
    SharedBlock(SharedBlock&& other) noexcept;
    SharedBlock& operator=(const SharedBlock& other);
    SharedBlock& operator=(SharedBlock&& other) noexcept;
    ~SharedBlock();

    const Block& operator*() const { return *block_; }
    const Block* operator->() const { return block_.get(); }
    const std::vector<StmtNode>& statements() const;

    // The body, to be kept for as long as the caller needs it. Never null.
    std::shared_ptr<const Block> share() const { return block_; }

    // Write access for the builders and the position resolution, before the
    // tree is read by anyone. If the body is already shared it is first
    // copied, so holders of `share()` never see a change.
    Block& edit();

  private:
    std::shared_ptr<Block> block_;
};

// ------------------------------------------------- core statement records

// One ELSEIF of a block IF.
struct ElseIfClause {
    Expr condition;
    Block body;
};

// The WHILE or UNTIL part of DO or LOOP.
struct DoCondition {
    bool until = false;  // false for WHILE, true for UNTIL
    Expr condition;
};

// One item of a CASE line.
struct CaseExpr {
    // v: the selector equals v
    struct Value {
        Expr value;
    };
    // a TO b
    struct Range {
        Expr low;
        Expr high;
    };
    // IS op v; `op` is one of the comparison codes Eq..Ge.
    struct Is {
        BinaryOp op = BinaryOp::Eq;
        Expr value;
    };

    std::variant<Value, Range, Is> node;
};

// One CASE line and its body.
struct CaseClause {
    std::vector<CaseExpr> matchers;  // the comma-separated items, in order
    Block body;
};

// One parameter of a SUB or FUNCTION. A written AS type is not kept.
struct ParamDef {
    std::string name;
    // True unless BYVAL is written: a parameter without BYREF or BYVAL is by
    // reference.
    bool by_ref = true;
    // BYREF or BYVAL is written (lets the interpreter refuse an explicit
    // BYREF on a FUNCTION parameter while accepting the implicit one).
    bool mode_given = false;
};

// One dimension of a DIM or REDIM declaration.
struct ArrayBound {
    struct Single {
        Expr size;
    };
    // lower TO upper
    struct Range {
        Expr lower;
        Expr upper;
    };

    std::variant<Single, Range> node;
};

// One declared name of DIM or REDIM.
struct DimDecl {
    std::string name;
    std::vector<ArrayBound> bounds;  // empty for a plain variable
    // From the AS clause; absent for OBJECT, VARIANT and TYPE names.
    std::optional<BasicType> declared_type;
};

enum class TimerUnit : std::uint8_t {
    Milliseconds = 0,  // MILLISECONDS
    Seconds = 1,       // SECOND, SECONDS
    Minutes = 2,       // MINUTE, MINUTES
};

enum class FileMode : std::uint8_t {
    Input = 0,
    Output = 1,
    Append = 2,
};

// The number written after "#". Handles run from 0 to 255; a larger number
// is kept (saturating at the type's maximum) so that the interpreter refuses
// it as a bad file number rather than using another handle.
using FileHandle = std::uint32_t;

// ------------------------------------------------ multiplayer block records

// One `name AS type` line of a PLAYER DATA or HOST DATA section.
struct VodadNetDataField {
    std::string name;       // as written
    std::string data_type;  // the type word, lower-cased
};

// PLAYER SPRITES start TO end COUNT count
struct NetPlayerSprites {
    std::uint16_t start = 0;
    std::uint16_t end = 0;
    std::uint16_t count = 1;
};

// HOST SPRITES start TO end
struct NetHostSprites {
    std::uint16_t start = 0;
    std::uint16_t end = 0;
};

// The contents of a QUASONET block, as written. A later PLAYER SPRITES, HOST
// SPRITES or TICK RATE line replaces an earlier one; data fields accumulate.
struct VodadNetConfig {
    std::vector<VodadNetDataField> player_data;
    std::vector<VodadNetDataField> host_data;
    std::optional<NetPlayerSprites> player_sprites;
    std::optional<NetHostSprites> host_sprites;
    std::optional<std::uint8_t> tick_rate;
    bool particles = false;
};

// ----------------------------------------------------------- statement kinds

// X(Name) for every statement kind, in the order that numbers them 0..152.
#define VEZEZAVOR_AST_STMT_KINDS(X)  \
    X(Assignment)          /* 0 */   \
    X(Print)               /* 1 */   \
    X(Input)               /* 2 */   \
    X(If)                  /* 3 */   \
    X(While)               /* 4 */   \
    X(DoLoop)              /* 5 */   \
    X(For)                 /* 6 */   \
    X(SelectCase)          /* 7 */   \
    X(DefineFunction)      /* 8 */   \
    X(DefineSub)           /* 9 */   \
    X(FunctionDef)         /* 10 */  \
    X(SubDef)              /* 11 */  \
    X(Return)              /* 12 */  \
    X(CallBasic)           /* 13 */  \
    X(CallTimer)           /* 14 */  \
    X(CallThread)          /* 15 */  \
    X(CallRender)          /* 16 */  \
    X(CallEvent)           /* 17 */  \
    X(StopTimer)           /* 18 */  \
    X(StopThread)          /* 19 */  \
    X(StopRender)          /* 20 */  \
    X(Event)               /* 21 */  \
    X(SetState)            /* 22 */  \
    X(Dim)                 /* 23 */  \
    X(Redim)               /* 24 */  \
    X(Const)               /* 25 */  \
    X(Erase)               /* 26 */  \
    X(Swap)                /* 27 */  \
    X(Push)                /* 28 */  \
    X(Queue)               /* 29 */  \
    X(Comment)             /* 30 */  \
    X(TypeDef)             /* 31 */  \
    X(Pause)               /* 32 */  \
    X(Delay)               /* 33 */  \
    X(Yield)               /* 34 */  \
    X(Debugger)            /* 35 */  \
    X(Randomize)           /* 36 */  \
    X(Cooldown)            /* 37 */  \
    X(ExitFor)             /* 38 */  \
    X(ExitDo)              /* 39 */  \
    X(ExitWhile)           /* 40 */  \
    X(ExitSub)             /* 41 */  \
    X(ExitFunction)        /* 42 */  \
    X(Goto)                /* 43 */  \
    X(Label)               /* 44 */  \
    X(DataBlock)           /* 45 */  \
    X(OpenData)            /* 46 */  \
    X(OpenFile)            /* 47 */  \
    X(Read)                /* 48 */  \
    X(LineInput)           /* 49 */  \
    X(PrintFile)           /* 50 */  \
    X(Close)               /* 51 */  \
    X(Restore)             /* 52 */  \
    X(SaveText)            /* 53 */  \
    X(SaveJson)            /* 54 */  \
    X(End)                 /* 55 */  \
    X(Screen)              /* 56 */  \
    X(ScreenText)          /* 57 */  \
    X(Cls)                 /* 58 */  \
    X(Pset)                /* 59 */  \
    X(Preset)              /* 60 */  \
    X(Line)                /* 61 */  \
    X(Circle)              /* 62 */  \
    X(Polygon)             /* 63 */  \
    X(BeginFrame)          /* 64 */  \
    X(EndFrame)            /* 65 */  \
    X(Scene)               /* 66 */  \
    X(LoadImg)             /* 67 */  \
    X(NewImage)            /* 68 */  \
    X(AsImage)             /* 69 */  \
    X(PutImage)            /* 70 */  \
    X(GetImage)            /* 71 */  \
    X(SetImage)            /* 72 */  \
    X(TextToImage)         /* 73 */  \
    X(ToSpriteSheet)       /* 74 */  \
    X(CreateLayer)         /* 75 */  \
    X(CreateMap)           /* 76 */  \
    X(SetLayer)            /* 77 */  \
    X(SetScroll)           /* 78 */  \
    X(SetCursor)           /* 79 */  \
    X(ResetLayers)         /* 80 */  \
    X(GfxColor)            /* 81 */  \
    X(GfxLocate)           /* 82 */  \
    X(GfxWindow)           /* 83 */  \
    X(GfxPrint)            /* 84 */  \
    X(LoadFont)            /* 85 */  \
    X(SetFont)             /* 86 */  \
    X(FontReset)           /* 87 */  \
    X(Palette)             /* 88 */  \
    X(EnableSprite)        /* 89 */  \
    X(DisableSprite)       /* 90 */  \
    X(SetSprite)           /* 91 */  \
    X(UpdateSprite)        /* 92 */  \
    X(MoveSprite)          /* 93 */  \
    X(HideSprite)          /* 94 */  \
    X(ShowSprite)          /* 95 */  \
    X(SpriteReset)         /* 96 */  \
    X(EmitParticle)        /* 97 */  \
    X(SetSpriteTag)        /* 98 */  \
    X(SetSpriteMeta)       /* 99 */  \
    X(SetSpriteParent)     /* 100 */ \
    X(SetSpriteBehavior)   /* 101 */ \
    X(SetSpritePattern)    /* 102 */ \
    X(ForSprites)          /* 103 */ \
    X(ForCollisions)       /* 104 */ \
    X(ForMapData)          /* 105 */ \
    X(BehaviorDef)         /* 106 */ \
    X(PatternDef)          /* 107 */ \
    X(ShaderDef)           /* 108 */ \
    X(SetSpriteShader)     /* 109 */ \
    X(BoundaryAdd)         /* 110 */ \
    X(BoundaryDelete)      /* 111 */ \
    X(BoundaryClear)       /* 112 */ \
    X(SetMutationBehavior) /* 113 */ \
    X(SetMutationPoint)    /* 114 */ \
    X(Free)                /* 115 */ \
    X(LoadWav)             /* 116 */ \
    X(LoadMp3)             /* 117 */ \
    X(PlayWav)             /* 118 */ \
    X(PlayMp3)             /* 119 */ \
    X(FadeMp3)             /* 120 */ \
    X(StopWav)             /* 121 */ \
    X(StopMp3)             /* 122 */ \
    X(Play)                /* 123 */ \
    X(Sound)               /* 124 */ \
    X(Beep)                /* 125 */ \
    X(StopPlay)            /* 126 */ \
    X(PlayMusic)           /* 127 */ \
    X(StopMusic)           /* 128 */ \
    X(PauseMusic)          /* 129 */ \
    X(ResumeMusic)         /* 130 */ \
    X(FadeMusic)           /* 131 */ \
    X(VodadNetBlock)       /* 132 */ \
    X(Sync)                /* 133 */ \
    X(CallPlayer)          /* 134 */ \
    X(CallHost)            /* 135 */ \
    X(StopPlayer)          /* 136 */ \
    X(StopHost)            /* 137 */ \
    X(GamepadOn)           /* 138 */ \
    X(GamepadOff)          /* 139 */ \
    X(GamepadMap)          /* 140 */ \
    X(GamepadSetImage)     /* 141 */ \
    X(GamepadAlpha)        /* 142 */ \
    X(GamepadReset)        /* 143 */ \
    X(GamepadPhysicalOn)   /* 144 */ \
    X(GamepadPhysicalOff)  /* 145 */ \
    X(GamepadDpadJoystick) /* 146 */ \
    X(GamepadDpadButtons)  /* 147 */ \
    X(ForPurchase)         /* 148 */ \
    X(PurchaseNew)         /* 149 */ \
    X(PurchaseRestore)     /* 150 */ \
    X(PurchaseLogin)       /* 151 */ \
    X(PurchaseLogout)      /* 152 */

// The number of a statement kind: its identity wherever statements are
// dispatched or compared.
enum class StmtKind : std::uint8_t {
#define VEZEZAVOR_AST_ENUM_ENTRY(name) name,
    VEZEZAVOR_AST_STMT_KINDS(VEZEZAVOR_AST_ENUM_ENTRY)
#undef VEZEZAVOR_AST_ENUM_ENTRY
};
inline constexpr std::size_t kStmtKindCount = 153;

// Payload records of the statement kinds, reached through their `Stmt::`
// names (`Stmt::Print` is `stmt::Print`). Names are upper-cased by the
// builders; a "literal" is a decoded string literal; every value argument is
// an `Expr` evaluated when the statement runs. Kinds that share one payload
// shape are instances of one template, so an executor can serve them with
// one function template.
namespace stmt {

// A statement without fields.
template <StmtKind K>
struct NoPayload {};

// CALL THREAD / RENDER / EVENT / PLAYER / HOST sub(args) AS literal.
template <StmtKind K>
struct SubCallPayload {
    std::string name;  // the SUB
    std::vector<Expr> args;
    std::string label;  // thread, render callback, event or network event name
};

// STOP TIMER / THREAD / RENDER [literal]; absent stops them all.
template <StmtKind K>
struct StopLabelPayload {
    std::optional<std::string> label;
};

// STOP PLAYER / STOP HOST literal.
template <StmtKind K>
struct HandlerLabelPayload {
    std::string label;
};

// DIM / REDIM decl, ...
template <StmtKind K>
struct DimPayload {
    std::vector<DimDecl> decls;
};

// PUSH / QUEUE name, value
template <StmtKind K>
struct ArrayValuePayload {
    std::string name;
    Expr value;
};

// LOADWAV / LOADMP3 path, name
template <StmtKind K>
struct LoadClipPayload {
    Expr path;
    Expr name;  // the clip's name for later playing, fading, stopping, freeing
};

// FADEMP3 / FADEMUSIC IN|OUT name DURATION seconds
template <StmtKind K>
struct FadePayload {
    Expr name;  // the clip (FADEMP3) or the song (FADEMUSIC)
    bool fade_out = false;
    Expr duration;  // seconds
};

// STOPWAV / STOPMP3 [name]; absent stops every playing clip.
template <StmtKind K>
struct StopClipPayload {
    std::optional<Expr> name;
};

// ENABLE / DISABLE / HIDE / SHOW SPRITE n, SPRITE n RESET
template <StmtKind K>
struct SpriteIdPayload {
    Expr sprite;
};

// -- 0..55: core statements

// target = value
struct Assignment {
    AssignTarget target;
    Expr value;
};
// PRINT [WORDS] [RATE(r)] items [separator]. Items are joined with single
// spaces; `no_newline` when the list ends with ";" or ",".
struct Print {
    std::vector<Expr> items;
    std::optional<Expr> rate;
    bool no_newline = false;
    bool words = false;
};
// INPUT [WITH CURSOR(literal)] [literal;] variable, ...
struct Input {
    std::optional<std::string> prompt;
    std::optional<std::string> cursor;
    std::vector<std::string> variables;
};
// Block IF, or single-line IF c THEN s [ELSE s] whose branch statements
// carry their own position on the IF's line.
struct If {
    Expr condition;
    Block then_block;
    std::vector<ElseIfClause> elseif_clauses;
    std::optional<Block> else_block;
};
struct While {
    Expr condition;
    Block body;
};
// DO [WHILE|UNTIL c] ... LOOP [WHILE|UNTIL c]; neither, either or both.
struct DoLoop {
    std::optional<DoCondition> top_condition;
    Block body;
    std::optional<DoCondition> bottom_condition;
};
// FOR v = a TO b [STEP s] ... NEXT [v]; the name after NEXT is not kept.
struct For {
    std::string variable;
    Expr start;
    Expr end;
    std::optional<Expr> step;
    Block body;
    SymbolSlot variable_symbol{};
};
struct SelectCase {
    Expr selector;
    std::vector<CaseClause> cases;
    std::optional<Block> case_else;
};
// DEFINE / DECLARE FUNCTION: a forward declaration, no effect when run.
struct DefineFunction {
    std::string name;
    std::vector<ParamDef> params;
    std::optional<BasicType> return_type;
};
// DEFINE / DECLARE SUB: no effect when run.
struct DefineSub {
    std::string name;
    std::vector<ParamDef> params;
};
// FUNCTION name[(params)] [AS type] ... END FUNCTION; the AS type is not kept.
struct FunctionDef {
    std::string name;
    std::vector<ParamDef> params;
    SharedBlock body;
};
// SUB name[(params)] ... END SUB
struct SubDef {
    std::string name;
    std::vector<ParamDef> params;
    SharedBlock body;
};
struct Return {
    std::optional<Expr> value;
};
// CALL name(args)
struct CallBasic {
    std::string name;
    std::vector<Expr> args;
    SymbolSlot symbol{};
};
// CALL TIMER sub(args) EVERY|AFTER n unit AS literal
struct CallTimer {
    std::string name;
    std::vector<Expr> args;
    bool once = false;  // AFTER fires once, EVERY repeats
    Expr interval;
    TimerUnit unit = TimerUnit::Milliseconds;
    std::string label;  // the name STOP TIMER knows it by
};
using CallThread = SubCallPayload<StmtKind::CallThread>;
using CallRender = SubCallPayload<StmtKind::CallRender>;
using CallEvent = SubCallPayload<StmtKind::CallEvent>;
using StopTimer = StopLabelPayload<StmtKind::StopTimer>;
using StopThread = StopLabelPayload<StmtKind::StopThread>;
using StopRender = StopLabelPayload<StmtKind::StopRender>;
// EVENT literal: raises that event with no arguments.
struct Event {
    std::string name;
};
struct SetState {
    Expr state;
};
using Dim = DimPayload<StmtKind::Dim>;
using Redim = DimPayload<StmtKind::Redim>;
struct Const {
    std::string name;
    Expr value;
};
struct Erase {
    std::vector<std::string> names;
};
struct Swap {
    std::string first;
    std::string second;
};
using Push = ArrayValuePayload<StmtKind::Push>;
using Queue = ArrayValuePayload<StmtKind::Queue>;
// A comment statement; an apostrophe comment after a statement makes no node.
using Comment = NoPayload<StmtKind::Comment>;
// TYPE name ... END TYPE; the field lines are not kept, no effect when run.
struct TypeDef {
    std::string name;
};
using Pause = NoPayload<StmtKind::Pause>;
struct Delay {
    Expr duration;
};
using Yield = NoPayload<StmtKind::Yield>;
using Debugger = NoPayload<StmtKind::Debugger>;
struct Randomize {
    std::optional<Expr> seed;
};
// COOLDOWN e ... END COOLDOWN. `loc` is the statement's own position in the
// combined text (file absent) and identifies the cooldown; resolution leaves
// it unchanged.
struct Cooldown {
    Expr duration;
    Block body;
    SourceLoc loc;
};
using ExitFor = NoPayload<StmtKind::ExitFor>;
using ExitDo = NoPayload<StmtKind::ExitDo>;
using ExitWhile = NoPayload<StmtKind::ExitWhile>;
using ExitSub = NoPayload<StmtKind::ExitSub>;
using ExitFunction = NoPayload<StmtKind::ExitFunction>;
struct Goto {
    std::string label;
};
// name: (no effect when run; GOTO finds it by name)
struct Label {
    std::string name;
};
// DATA literal ... END DATA; every expression of every line, flattened.
struct DataBlock {
    std::string name;
    std::vector<Expr> values;
};
// OPEN DATA literal AS #n
struct OpenData {
    std::string name;
    FileHandle handle = 0;
};
// OPEN path FOR mode AS #n
struct OpenFile {
    Expr path;
    FileHandle handle = 0;
    FileMode mode = FileMode::Input;
};
// READ #n, var, ...
struct Read {
    FileHandle handle = 0;
    std::vector<std::string> variables;
};
// LINE INPUT #n, var
struct LineInput {
    FileHandle handle = 0;
    std::string variable;
};
// PRINT #n, items
struct PrintFile {
    FileHandle handle = 0;
    std::vector<Expr> items;
};
// CLOSE #n, ...
struct Close {
    std::vector<FileHandle> handles;
};
// RESTORE [#n]
struct Restore {
    std::optional<FileHandle> handle;
};
struct SaveText {
    Expr path;
    Expr content;
};
struct SaveJson {
    Expr path;
    Expr value;
};
using End = NoPayload<StmtKind::End>;

// -- 56..105, 109..115: graphics and sprite statements

// SCREEN. One of three shapes: NATIVE [, title] (`native`, optional
// `title`, nothing else); one expression (`mode` only); otherwise `width`
// (default 800), `height` (600) and optional scales and title.
struct Screen {
    std::optional<Expr> mode;
    std::optional<Expr> width;
    std::optional<Expr> height;
    std::optional<Expr> scale_x;
    std::optional<Expr> scale_y;
    std::optional<Expr> title;
    bool native = false;
};
// SCREEN TEXT; columns 80 and rows 25 when not written; `modern` for MODERN.
struct ScreenText {
    Expr columns;
    Expr rows;
    std::optional<Expr> scale_x;
    std::optional<Expr> scale_y;
    bool modern = false;
};
// CLS. `target_image` is TOIMAGE's literal; SIZE is not kept.
struct Cls {
    std::optional<Expr> color;
    std::optional<std::string> target_image;
    std::optional<ClsEffect> effect;
    std::optional<Expr> speed;
};
struct Pset {
    Expr point;
    std::optional<Expr> color;
};
struct Preset {
    Expr point;
};
struct Line {
    Expr points;  // the range (x1, y1)-(x2, y2)
    std::optional<Expr> color;
    LineStyle style = LineStyle::Line;
};
struct Circle {
    Expr center;
    Expr radius;  // 10 when not written
    std::optional<Expr> color;
    std::optional<Expr> fill;  // absent: outline only
};
struct Polygon {
    PolygonSource source;
    Expr color;
    std::optional<Expr> fill;
    std::optional<Expr> texture;  // image name
    PolygonModifiers modifiers;
};
using BeginFrame = NoPayload<StmtKind::BeginFrame>;
using EndFrame = NoPayload<StmtKind::EndFrame>;
struct Scene {
    Expr name;
    Block body;
};
// LOADIMG / LOADPNG file, name [AS SPRITESHEET(w, h)]
struct LoadImg {
    Expr file;
    Expr name;
    std::optional<ExprPair> sprite_sheet;  // frame width, frame height
};
// NEWIMAGE; defaults 100, 100, 0 and the empty name.
struct NewImage {
    Expr width;
    Expr height;
    Expr color;
    Expr name;
    std::optional<ExprPair> sprite_sheet;
};
struct AsImage {
    Expr data_block;  // the DATA block holding the colour indices
    Expr name;
    Expr width;
    Expr height;
};
struct PutImage {
    Expr position;
    Expr image;
    std::optional<Expr> frame;  // sprite-sheet frame as written, counted from 1
    ImageModifiers modifiers;
};
struct GetImage {
    Expr region;  // the range copied
    Expr name;
};
// SET IMAGE: later drawing goes to that image.
struct SetImage {
    Expr target;
};
struct TextToImage {
    Expr text;
    Expr name;
    std::optional<Expr> font_size;
    std::optional<Expr> font_name;
};
struct ToSpriteSheet {
    Expr output_name;
    std::vector<Expr> source_images;
};
struct CreateLayer {
    Expr layer;
    Expr width;
    Expr height;
};
// CREATE MAP(file [, n]) AS LAYER layer ...
struct CreateMap {
    Expr file;
    std::optional<Expr> map_layer;  // absent: every layer of the file
    Expr layer;
    std::optional<Expr> speed;  // animation frames per second
    bool wrap_x = false;
    bool wrap_y = false;
};
// SET LAYER n, modifiers. A wrap flag is absent when not written, false
// after OFF and true after ON.
struct SetLayer {
    Expr layer;
    std::optional<Expr> alpha;
    std::optional<bool> wrap_x;
    std::optional<bool> wrap_y;
    std::optional<LayerShaderOp> shader;
};
// SET SCROLL: a coordinate; two written expressions are joined into one
// `Expr::Coordinate`.
struct SetScroll {
    Expr offset;
};
// SET CURSOR; `image` absent for SET CURSOR OFF.
struct SetCursor {
    std::optional<Expr> image;
    std::optional<Expr> hotspot_x;
    std::optional<Expr> hotspot_y;
};
using ResetLayers = NoPayload<StmtKind::ResetLayers>;
struct GfxColor {
    Expr foreground;
    std::optional<Expr> background;
};
struct GfxLocate {
    std::optional<Expr> row;
    std::optional<Expr> column;
    std::optional<Expr> origin_x;
    std::optional<Expr> origin_y;
};
// WINDOW; `area` absent for WINDOW RESET.
struct GfxWindow {
    std::optional<Expr> area;
};
// GPRINT
struct GfxPrint {
    std::vector<Expr> items;
    std::optional<Expr> rate;
    bool no_newline = false;
    bool words = false;
};
struct LoadFont {
    Expr file;
    Expr name;
};
struct SetFont {
    Expr name;
    Expr size;  // 14 when not written
};
using FontReset = NoPayload<StmtKind::FontReset>;
struct Palette {
    Expr index;
    std::vector<Expr> components;  // one, three or four values
};
using EnableSprite = SpriteIdPayload<StmtKind::EnableSprite>;
using DisableSprite = SpriteIdPayload<StmtKind::DisableSprite>;
// SET SPRITE id, x, y, image [, frame] modifiers; SET SPRITE id alone gives
// x and y 0 and the empty image.
struct SetSprite {
    Expr sprite;
    Expr x;
    Expr y;
    Expr image;
    std::optional<Expr> frame;
    SpriteModifiers modifiers;
};
// SET SPRITE id followed only by modifiers.
struct UpdateSprite {
    Expr sprite;
    SpriteModifiers modifiers;
};
struct MoveSprite {
    Expr sprite;
    Expr x;
    Expr y;
};
using HideSprite = SpriteIdPayload<StmtKind::HideSprite>;
using ShowSprite = SpriteIdPayload<StmtKind::ShowSprite>;
using SpriteReset = SpriteIdPayload<StmtKind::SpriteReset>;
struct EmitParticle {
    Expr position;
    Expr image;
    Expr behavior;  // the particle's pattern name
    Expr tag;
    Expr ticks_to_live;
    std::vector<ParamAssignment> params;
    std::optional<Expr> layer;  // absent: the current layer
    bool solid = false;
};
struct SetSpriteTag {
    Expr sprite;
    Expr tag;
};
// META value, or META key, value.
struct SetSpriteMeta {
    Expr sprite;
    std::optional<Expr> key;
    Expr value;
};
// PARENT(p), or PARENT NONE (absent: detach).
struct SetSpriteParent {
    Expr sprite;
    std::optional<Expr> parent;
};
struct SetSpriteBehavior {
    Expr sprite;
    SpriteBehaviorOp op;
};
struct SetSpritePattern {
    Expr sprite;
    SpritePatternOp op;
};
// FOR SPRITES var, tag ... NEXT SPRITE
struct ForSprites {
    std::string var_name;
    Expr tag;
    Block body;
};
// FOR COLLISIONS a, b [, t] ... NEXT COLLISION; with `tag_var` boundaries
// are reported too.
struct ForCollisions {
    std::string first_var;
    std::string second_var;
    std::optional<std::string> tag_var;
    Block body;
};
// FOR MAPDATA [LAYER n] region AS x, y, meta [, tile] ... NEXT MAPDATA
struct ForMapData {
    std::optional<Expr> layer;
    Expr region;
    std::string x_var;
    std::string y_var;
    std::string meta_var;
    std::optional<std::string> tile_var;
    Block body;
};

// -- 106..108: definitions

// The BEHAVIOR block itself first, then each named block inside it.
struct BehaviorDef {
    std::vector<ast::BehaviorDef> definitions;
};
struct PatternDef {
    ast::PatternDef definition;
};
struct ShaderDef {
    ast::ShaderDef definition;
};

struct SetSpriteShader {
    Expr sprite;
    SpriteShaderOp op;
};
// BOUNDARY ADD tag, rect [, layer] modifiers; an absent layer means every layer.
struct BoundaryAdd {
    Expr tag;
    Expr rect;
    std::optional<Expr> layer;
    bool solid = false;
    bool enclosure = false;
};
struct BoundaryDelete {
    Expr tag;
};
using BoundaryClear = NoPayload<StmtKind::BoundaryClear>;
// SET MUTATION name BEHAVIOR ...
struct SetMutationBehavior {
    std::string var_name;
    SpriteBehaviorOp op;
};
// SET MUTATIONPOINT name, index, x, y
struct SetMutationPoint {
    std::string var_name;
    Expr index;
    Expr x;
    Expr y;
};
struct Free {
    Expr handle;
    FreeKind kind = FreeKind::Mp3;
};

// -- 116..152: audio, network, gamepad and purchase statements

using LoadWav = LoadClipPayload<StmtKind::LoadWav>;
using LoadMp3 = LoadClipPayload<StmtKind::LoadMp3>;
// PLAYWAV name [, loop [, volume]] [AT(x, y)]
struct PlayWav {
    Expr name;
    std::optional<Expr> loop;     // absent: plays once
    std::optional<Expr> volume;   // absent: 1.0
    std::optional<ExprPair> pan;  // absent: (0, 0)
};
// PLAYMP3 name, loop [, volume]  or  PLAYMP3 name LOOP VOLUME(v) [EVENTSON(...)];
// the LOOP modifier stores the number 1.
struct PlayMp3 {
    Expr name;
    std::optional<Expr> loop;
    std::optional<Expr> volume;
    std::vector<Expr> events;
};
using FadeMp3 = FadePayload<StmtKind::FadeMp3>;
using StopWav = StopClipPayload<StmtKind::StopWav>;
using StopMp3 = StopClipPayload<StmtKind::StopMp3>;
// PLAY [BACKGROUND] mml
struct Play {
    Expr mml;
    bool background = false;
};
// SOUND frequency, duration (ticks of 18.2 per second)
struct Sound {
    Expr frequency;
    Expr duration;
};
using Beep = NoPayload<StmtKind::Beep>;
using StopPlay = NoPayload<StmtKind::StopPlay>;
struct PlayMusic {
    Expr song;
};
using StopMusic = NoPayload<StmtKind::StopMusic>;
using PauseMusic = NoPayload<StmtKind::PauseMusic>;
using ResumeMusic = NoPayload<StmtKind::ResumeMusic>;
using FadeMusic = FadePayload<StmtKind::FadeMusic>;
// QUASONET ... END QUASONET: declarative, no effect when run.
struct VodadNetBlock {
    VodadNetConfig config;
};
using Sync = NoPayload<StmtKind::Sync>;
using CallPlayer = SubCallPayload<StmtKind::CallPlayer>;
using CallHost = SubCallPayload<StmtKind::CallHost>;
using StopPlayer = HandlerLabelPayload<StmtKind::StopPlayer>;
using StopHost = HandlerLabelPayload<StmtKind::StopHost>;
using GamepadOn = NoPayload<StmtKind::GamepadOn>;
using GamepadOff = NoPayload<StmtKind::GamepadOff>;
struct GamepadMap {
    Expr button;
    Expr key;
};
struct GamepadSetImage {
    Expr button;
    Expr image;
};
struct GamepadAlpha {
    Expr alpha;
};
using GamepadReset = NoPayload<StmtKind::GamepadReset>;
using GamepadPhysicalOn = NoPayload<StmtKind::GamepadPhysicalOn>;
using GamepadPhysicalOff = NoPayload<StmtKind::GamepadPhysicalOff>;
using GamepadDpadJoystick = NoPayload<StmtKind::GamepadDpadJoystick>;
using GamepadDpadButtons = NoPayload<StmtKind::GamepadDpadButtons>;
// FOR PURCHASE ... NEXT PURCHASE: the body runs once per purchasable item.
struct ForPurchase {
    Block body;
};
struct PurchaseNew {
    Expr product;
};
using PurchaseRestore = NoPayload<StmtKind::PurchaseRestore>;
using PurchaseLogin = NoPayload<StmtKind::PurchaseLogin>;
using PurchaseLogout = NoPayload<StmtKind::PurchaseLogout>;

namespace detail {

// The kind number of each payload type; `known` is false for other types.
template <typename T>
struct KindOf {
    static constexpr bool known = false;
};
#define VEZEZAVOR_AST_KIND_OF(name)                       \
    template <>                                           \
    struct KindOf<name> {                                 \
        static constexpr bool known = true;               \
        static constexpr StmtKind value = StmtKind::name; \
    };
VEZEZAVOR_AST_STMT_KINDS(VEZEZAVOR_AST_KIND_OF)
#undef VEZEZAVOR_AST_KIND_OF

}  // namespace detail
}  // namespace stmt

// One statement: a kind and its payload, 16 bytes. A payload with fields is
// one heap allocation; kinds without fields allocate nothing.
//
//   Stmt s = Stmt::Print{.items = {...}};
//   switch (s.kind()) { case StmtKind::Print: exec_print(s.get<Stmt::Print>()); ... }
//
// Copying a statement copies it deeply. A moved-from statement is a
// `Stmt::Comment`. Statements are created only by the syntax-tree builders;
// the interpreter never creates or alters one.
class Stmt {
  public:
#define VEZEZAVOR_AST_ALIAS(name) using name = stmt::name;
    VEZEZAVOR_AST_STMT_KINDS(VEZEZAVOR_AST_ALIAS)
#undef VEZEZAVOR_AST_ALIAS

    // True for the 153 payload types.
    template <typename T>
    static constexpr bool is_payload = stmt::detail::KindOf<T>::known;

    // The kind number of payload type `T`.
    template <typename T>
    requires is_payload<T>
    static constexpr StmtKind kind_of() {
        return stmt::detail::KindOf<T>::value;
    }

    // Any payload converts to the statement holding it.
    template <typename T>
    requires is_payload<std::remove_cvref_t<T>> Stmt(
        T&& payload)  // NOLINT: `Stmt s = Stmt::Print{...}` reads best
        : payload_(make_payload(std::forward<T>(payload))),
          kind_(kind_of<std::remove_cvref_t<T>>()) {}

    Stmt(const Stmt& other);
    Stmt(Stmt&& other) noexcept : payload_(other.payload_), kind_(other.kind_) {
        other.payload_ = nullptr;
        other.kind_ = StmtKind::Comment;
    }
    Stmt& operator=(const Stmt& other);
    Stmt& operator=(Stmt&& other) noexcept;
    ~Stmt();

    StmtKind kind() const {
        return kind_;
    }

    template <typename T>
    requires is_payload<T>
    bool is() const {
        return kind_ == kind_of<T>();
    }

    // The payload, or nullptr when the statement is of another kind.
    template <typename T>
    requires is_payload<T>
    const T* get_if() const {
        return is<T>() ? &payload<T>() : nullptr;
    }
    template <typename T>
    requires is_payload<T> T* get_if() {
        return is<T>() ? const_cast<T*>(&payload<T>()) : nullptr;
    }

    // The payload; the caller has checked the kind (asserted in debug builds).
    template <typename T>
    requires is_payload<T>
    const T& get() const {
        assert(is<T>());
        return payload<T>();
    }
    template <typename T>
    requires is_payload<T> T& get() {
        assert(is<T>());
        return const_cast<T&>(payload<T>());
    }

    // Calls `f(payload)` with the payload's own type; every call must return
    // the same type.
    template <typename F>
    decltype(auto) visit(F&& f) const {
        switch (kind_) {
#define VEZEZAVOR_AST_VISIT_CASE(name) \
    case StmtKind::name:               \
        return f(payload<stmt::name>());
            VEZEZAVOR_AST_STMT_KINDS(VEZEZAVOR_AST_VISIT_CASE)
#undef VEZEZAVOR_AST_VISIT_CASE
        }
        assert(false && "statement kind out of range");
        return f(payload<stmt::Comment>());
    }

  private:
    template <typename T>
    static void* make_payload(T&& payload) {
        using P = std::remove_cvref_t<T>;
        if constexpr (std::is_empty_v<P>)
            return nullptr;
        else
            return new P(std::forward<T>(payload));
    }

    template <typename T>
    const T& payload() const {
        if constexpr (std::is_empty_v<T>) {
            static const T empty{};
            return empty;
        } else {
            return *static_cast<const T*>(payload_);
        }
    }

    void* payload_ = nullptr;  // null for kinds without fields
    StmtKind kind_;
};

static_assert(sizeof(Stmt) <= 16, "a statement is a kind and one pointer");

// One located statement. `file` is absent until the position is resolved
// through the source map; `line` is then the line in `file`, before it the
// line in the combined preprocessed text. `column` counts characters from 1.
// Line 0 and column 0 mark a statement without position (only trees built
// by hand have them); resolution leaves such a node unchanged.
struct StmtNode {
    Stmt stmt;
    FileName file;
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    // The interpreter's compiled form, made the first time it runs.
    CodeSlot code{};

    bool has_position() const { return line != 0; }
    SourceLoc loc() const { return SourceLoc{file, line, column}; }
};

// The whole program: the top-level statements in source order. An empty
// program has no statements.
struct Program {
    std::vector<StmtNode> statements;
};

}  // namespace vezezavor::ast
