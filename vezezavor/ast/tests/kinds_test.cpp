// The numbers of statement kinds, expression kinds, operators and the other
// enumerations are the identity that dispatch, the builders and the wire
// rely on: each one is pinned here against an independent list.

#include <gtest/gtest.h>

#include <set>

#include "vezezavor/ast/ast.hpp"

namespace vezezavor::ast {
namespace {

// Checks one statement kind from five sides: the enumerator's integer, the type-to-kind mapping of
// Stmt::kind_of, the kind reported by a Stmt built from a default T, the type queries is and
// get_if, and the kind kept by a copy. Every payload type must therefore be default-constructible
// and convertible to Stmt. The expected number is streamed into each failure message, so a failing
// row among the many calls names itself.
template <typename T>
void expect_kind(StmtKind kind, int number) {
    // Casting to int pins the underlying value itself. Inserting or reordering an enumerator fails
    // here even when the payload-to-kind mapping still agrees with itself.
    EXPECT_EQ(static_cast<int>(kind), number);
    // kind_of takes no statement: it ties the payload type to the enumerator from the type alone,
    // while the next lines check the same link on a built value.
    EXPECT_EQ(Stmt::kind_of<T>(), kind) << number;
    const Stmt stmt = T{};
    EXPECT_EQ(stmt.kind(), kind) << number;
    EXPECT_TRUE(stmt.is<T>()) << number;
    // get_if must return a non-null pointer for the active payload; the null case for a mismatched
    // type is checked in the next test.
    EXPECT_NE(stmt.get_if<T>(), nullptr) << number;
    // A copy must report the same kind as its source, for every payload type listed below.
    const Stmt copy = stmt;
    EXPECT_EQ(copy.kind(), kind) << number;
}

// The rows run from 0 to 152 with no gap or repeat, each pairing a payload type with its
// enumerator, so the statement numbering is dense and ordered exactly as listed. Adding a kind
// means appending a row with the next number and raising the count at the end. Inserting one in
// the middle shifts every later number and fails these rows.
TEST(AstKinds, EveryStatementKindHasItsNumberAndPayload) {
    expect_kind<Stmt::Assignment>(StmtKind::Assignment, 0);
    expect_kind<Stmt::Print>(StmtKind::Print, 1);
    expect_kind<Stmt::Input>(StmtKind::Input, 2);
    expect_kind<Stmt::If>(StmtKind::If, 3);
    expect_kind<Stmt::While>(StmtKind::While, 4);
    expect_kind<Stmt::DoLoop>(StmtKind::DoLoop, 5);
    expect_kind<Stmt::For>(StmtKind::For, 6);
    expect_kind<Stmt::SelectCase>(StmtKind::SelectCase, 7);
    expect_kind<Stmt::DefineFunction>(StmtKind::DefineFunction, 8);
    expect_kind<Stmt::DefineSub>(StmtKind::DefineSub, 9);
    expect_kind<Stmt::FunctionDef>(StmtKind::FunctionDef, 10);
    expect_kind<Stmt::SubDef>(StmtKind::SubDef, 11);
    expect_kind<Stmt::Return>(StmtKind::Return, 12);
    expect_kind<Stmt::CallBasic>(StmtKind::CallBasic, 13);
    expect_kind<Stmt::CallTimer>(StmtKind::CallTimer, 14);
    expect_kind<Stmt::CallThread>(StmtKind::CallThread, 15);
    expect_kind<Stmt::CallRender>(StmtKind::CallRender, 16);
    expect_kind<Stmt::CallEvent>(StmtKind::CallEvent, 17);
    expect_kind<Stmt::StopTimer>(StmtKind::StopTimer, 18);
    expect_kind<Stmt::StopThread>(StmtKind::StopThread, 19);
    expect_kind<Stmt::StopRender>(StmtKind::StopRender, 20);
    expect_kind<Stmt::Event>(StmtKind::Event, 21);
    expect_kind<Stmt::SetState>(StmtKind::SetState, 22);
    expect_kind<Stmt::Dim>(StmtKind::Dim, 23);
    expect_kind<Stmt::Redim>(StmtKind::Redim, 24);
    expect_kind<Stmt::Const>(StmtKind::Const, 25);
    expect_kind<Stmt::Erase>(StmtKind::Erase, 26);
    expect_kind<Stmt::Swap>(StmtKind::Swap, 27);
    expect_kind<Stmt::Push>(StmtKind::Push, 28);
    expect_kind<Stmt::Queue>(StmtKind::Queue, 29);
    expect_kind<Stmt::Comment>(StmtKind::Comment, 30);
    expect_kind<Stmt::TypeDef>(StmtKind::TypeDef, 31);
    expect_kind<Stmt::Pause>(StmtKind::Pause, 32);
    expect_kind<Stmt::Delay>(StmtKind::Delay, 33);
    expect_kind<Stmt::Yield>(StmtKind::Yield, 34);
    expect_kind<Stmt::Debugger>(StmtKind::Debugger, 35);
    expect_kind<Stmt::Randomize>(StmtKind::Randomize, 36);
    expect_kind<Stmt::Cooldown>(StmtKind::Cooldown, 37);
    expect_kind<Stmt::ExitFor>(StmtKind::ExitFor, 38);
    expect_kind<Stmt::ExitDo>(StmtKind::ExitDo, 39);
    expect_kind<Stmt::ExitWhile>(StmtKind::ExitWhile, 40);
    expect_kind<Stmt::ExitSub>(StmtKind::ExitSub, 41);
    expect_kind<Stmt::ExitFunction>(StmtKind::ExitFunction, 42);
    expect_kind<Stmt::Goto>(StmtKind::Goto, 43);
    expect_kind<Stmt::Label>(StmtKind::Label, 44);
    expect_kind<Stmt::DataBlock>(StmtKind::DataBlock, 45);
    expect_kind<Stmt::OpenData>(StmtKind::OpenData, 46);
    expect_kind<Stmt::OpenFile>(StmtKind::OpenFile, 47);
    expect_kind<Stmt::Read>(StmtKind::Read, 48);
    expect_kind<Stmt::LineInput>(StmtKind::LineInput, 49);
    expect_kind<Stmt::PrintFile>(StmtKind::PrintFile, 50);
    expect_kind<Stmt::Close>(StmtKind::Close, 51);
    expect_kind<Stmt::Restore>(StmtKind::Restore, 52);
    expect_kind<Stmt::SaveText>(StmtKind::SaveText, 53);
    expect_kind<Stmt::SaveJson>(StmtKind::SaveJson, 54);
    expect_kind<Stmt::End>(StmtKind::End, 55);
    expect_kind<Stmt::Screen>(StmtKind::Screen, 56);
    expect_kind<Stmt::ScreenText>(StmtKind::ScreenText, 57);
    expect_kind<Stmt::Cls>(StmtKind::Cls, 58);
    expect_kind<Stmt::Pset>(StmtKind::Pset, 59);
    expect_kind<Stmt::Preset>(StmtKind::Preset, 60);
    expect_kind<Stmt::Line>(StmtKind::Line, 61);
    expect_kind<Stmt::Circle>(StmtKind::Circle, 62);
    expect_kind<Stmt::Polygon>(StmtKind::Polygon, 63);
    expect_kind<Stmt::BeginFrame>(StmtKind::BeginFrame, 64);
    expect_kind<Stmt::EndFrame>(StmtKind::EndFrame, 65);
    expect_kind<Stmt::Scene>(StmtKind::Scene, 66);
    expect_kind<Stmt::LoadImg>(StmtKind::LoadImg, 67);
    expect_kind<Stmt::NewImage>(StmtKind::NewImage, 68);
    expect_kind<Stmt::AsImage>(StmtKind::AsImage, 69);
    expect_kind<Stmt::PutImage>(StmtKind::PutImage, 70);
    expect_kind<Stmt::GetImage>(StmtKind::GetImage, 71);
    expect_kind<Stmt::SetImage>(StmtKind::SetImage, 72);
    expect_kind<Stmt::TextToImage>(StmtKind::TextToImage, 73);
    expect_kind<Stmt::ToSpriteSheet>(StmtKind::ToSpriteSheet, 74);
    expect_kind<Stmt::CreateLayer>(StmtKind::CreateLayer, 75);
    expect_kind<Stmt::CreateMap>(StmtKind::CreateMap, 76);
    expect_kind<Stmt::SetLayer>(StmtKind::SetLayer, 77);
    expect_kind<Stmt::SetScroll>(StmtKind::SetScroll, 78);
    expect_kind<Stmt::SetCursor>(StmtKind::SetCursor, 79);
    expect_kind<Stmt::ResetLayers>(StmtKind::ResetLayers, 80);
    expect_kind<Stmt::GfxColor>(StmtKind::GfxColor, 81);
    expect_kind<Stmt::GfxLocate>(StmtKind::GfxLocate, 82);
    expect_kind<Stmt::GfxWindow>(StmtKind::GfxWindow, 83);
    expect_kind<Stmt::GfxPrint>(StmtKind::GfxPrint, 84);
    expect_kind<Stmt::LoadFont>(StmtKind::LoadFont, 85);
    expect_kind<Stmt::SetFont>(StmtKind::SetFont, 86);
    expect_kind<Stmt::FontReset>(StmtKind::FontReset, 87);
    expect_kind<Stmt::Palette>(StmtKind::Palette, 88);
    expect_kind<Stmt::EnableSprite>(StmtKind::EnableSprite, 89);
    expect_kind<Stmt::DisableSprite>(StmtKind::DisableSprite, 90);
    expect_kind<Stmt::SetSprite>(StmtKind::SetSprite, 91);
    expect_kind<Stmt::UpdateSprite>(StmtKind::UpdateSprite, 92);
    expect_kind<Stmt::MoveSprite>(StmtKind::MoveSprite, 93);
    expect_kind<Stmt::HideSprite>(StmtKind::HideSprite, 94);
    expect_kind<Stmt::ShowSprite>(StmtKind::ShowSprite, 95);
    expect_kind<Stmt::SpriteReset>(StmtKind::SpriteReset, 96);
    expect_kind<Stmt::EmitParticle>(StmtKind::EmitParticle, 97);
    expect_kind<Stmt::SetSpriteTag>(StmtKind::SetSpriteTag, 98);
    expect_kind<Stmt::SetSpriteMeta>(StmtKind::SetSpriteMeta, 99);
    expect_kind<Stmt::SetSpriteParent>(StmtKind::SetSpriteParent, 100);
    expect_kind<Stmt::SetSpriteBehavior>(StmtKind::SetSpriteBehavior, 101);
    expect_kind<Stmt::SetSpritePattern>(StmtKind::SetSpritePattern, 102);
    expect_kind<Stmt::ForSprites>(StmtKind::ForSprites, 103);
    expect_kind<Stmt::ForCollisions>(StmtKind::ForCollisions, 104);
    expect_kind<Stmt::ForMapData>(StmtKind::ForMapData, 105);
    expect_kind<Stmt::BehaviorDef>(StmtKind::BehaviorDef, 106);
    expect_kind<Stmt::PatternDef>(StmtKind::PatternDef, 107);
    expect_kind<Stmt::ShaderDef>(StmtKind::ShaderDef, 108);
    expect_kind<Stmt::SetSpriteShader>(StmtKind::SetSpriteShader, 109);
    expect_kind<Stmt::BoundaryAdd>(StmtKind::BoundaryAdd, 110);
    expect_kind<Stmt::BoundaryDelete>(StmtKind::BoundaryDelete, 111);
    expect_kind<Stmt::BoundaryClear>(StmtKind::BoundaryClear, 112);
    expect_kind<Stmt::SetMutationBehavior>(StmtKind::SetMutationBehavior, 113);
    expect_kind<Stmt::SetMutationPoint>(StmtKind::SetMutationPoint, 114);
    expect_kind<Stmt::Free>(StmtKind::Free, 115);
    expect_kind<Stmt::LoadWav>(StmtKind::LoadWav, 116);
    expect_kind<Stmt::LoadMp3>(StmtKind::LoadMp3, 117);
    expect_kind<Stmt::PlayWav>(StmtKind::PlayWav, 118);
    expect_kind<Stmt::PlayMp3>(StmtKind::PlayMp3, 119);
    expect_kind<Stmt::FadeMp3>(StmtKind::FadeMp3, 120);
    expect_kind<Stmt::StopWav>(StmtKind::StopWav, 121);
    expect_kind<Stmt::StopMp3>(StmtKind::StopMp3, 122);
    expect_kind<Stmt::Play>(StmtKind::Play, 123);
    expect_kind<Stmt::Sound>(StmtKind::Sound, 124);
    expect_kind<Stmt::Beep>(StmtKind::Beep, 125);
    expect_kind<Stmt::StopPlay>(StmtKind::StopPlay, 126);
    expect_kind<Stmt::PlayMusic>(StmtKind::PlayMusic, 127);
    expect_kind<Stmt::StopMusic>(StmtKind::StopMusic, 128);
    expect_kind<Stmt::PauseMusic>(StmtKind::PauseMusic, 129);
    expect_kind<Stmt::ResumeMusic>(StmtKind::ResumeMusic, 130);
    expect_kind<Stmt::FadeMusic>(StmtKind::FadeMusic, 131);
    expect_kind<Stmt::VodadNetBlock>(StmtKind::VodadNetBlock, 132);
    expect_kind<Stmt::Sync>(StmtKind::Sync, 133);
    expect_kind<Stmt::CallPlayer>(StmtKind::CallPlayer, 134);
    expect_kind<Stmt::CallHost>(StmtKind::CallHost, 135);
    expect_kind<Stmt::StopPlayer>(StmtKind::StopPlayer, 136);
    expect_kind<Stmt::StopHost>(StmtKind::StopHost, 137);
    expect_kind<Stmt::GamepadOn>(StmtKind::GamepadOn, 138);
    expect_kind<Stmt::GamepadOff>(StmtKind::GamepadOff, 139);
    expect_kind<Stmt::GamepadMap>(StmtKind::GamepadMap, 140);
    expect_kind<Stmt::GamepadSetImage>(StmtKind::GamepadSetImage, 141);
    expect_kind<Stmt::GamepadAlpha>(StmtKind::GamepadAlpha, 142);
    expect_kind<Stmt::GamepadReset>(StmtKind::GamepadReset, 143);
    expect_kind<Stmt::GamepadPhysicalOn>(StmtKind::GamepadPhysicalOn, 144);
    expect_kind<Stmt::GamepadPhysicalOff>(StmtKind::GamepadPhysicalOff, 145);
    expect_kind<Stmt::GamepadDpadJoystick>(StmtKind::GamepadDpadJoystick, 146);
    expect_kind<Stmt::GamepadDpadButtons>(StmtKind::GamepadDpadButtons, 147);
    expect_kind<Stmt::ForPurchase>(StmtKind::ForPurchase, 148);
    expect_kind<Stmt::PurchaseNew>(StmtKind::PurchaseNew, 149);
    expect_kind<Stmt::PurchaseRestore>(StmtKind::PurchaseRestore, 150);
    expect_kind<Stmt::PurchaseLogin>(StmtKind::PurchaseLogin, 151);
    expect_kind<Stmt::PurchaseLogout>(StmtKind::PurchaseLogout, 152);
    // The count must be 153, one past the last number checked. Together with the rows, every
    // number below the count has a checked payload type.
    EXPECT_EQ(kStmtKindCount, 153u);
}

// CallThread and CallRender are built from payloads of the same shape, two strings around an empty
// list. They must still report different kinds and refuse each other's type in get_if. A statement
// whose kind followed its payload's layout rather than its type would fail here.
TEST(AstKinds, StatementsSharingAPayloadShapeStayDistinctKinds) {
    // The third field is the label, as the final check reads back.
    const Stmt thread = Stmt::CallThread{"T", {}, "worker"};
    const Stmt render = Stmt::CallRender{"R", {}, "draw"};
    EXPECT_EQ(thread.kind(), StmtKind::CallThread);
    EXPECT_EQ(render.kind(), StmtKind::CallRender);
    // Asking a CallThread for the CallRender payload yields null, even though both could hold the
    // same three values.
    EXPECT_EQ(thread.get_if<Stmt::CallRender>(), nullptr);
    EXPECT_EQ(thread.get<Stmt::CallThread>().label, "worker");
}

// Expressions are checked only through a built value's kind, so each Expr payload here must be
// default-constructible.
TEST(AstKinds, ExpressionKindsAndOperatorCodes) {
    // The eleven expression payloads in order, each paired with the number its kind must report.
    const std::pair<Expr, int> exprs[] = {
        {Expr{Expr::Number{}}, 0}, {Expr{Expr::String{}}, 1},     {Expr{Expr::Variable{}}, 2},
        {Expr{Expr::Range{}}, 3},  {Expr{Expr::Coordinate{}}, 4}, {Expr{Expr::Mutation{}}, 5},
        {Expr{Expr::Call{}}, 6},   {Expr{Expr::Member{}}, 7},     {Expr{Expr::Index{}}, 8},
        {Expr{Expr::Unary{}}, 9},  {Expr{Expr::Binary{}}, 10},
    };
    for (const auto& [expr, number] : exprs) {
        EXPECT_EQ(static_cast<int>(expr.kind()), number);
    }
    // Binary is the last enumerator. Its value 10 and the count 11 together pin the count to one
    // past the last kind.
    EXPECT_EQ(static_cast<int>(ExprKind::Binary), 10);
    EXPECT_EQ(kExprKindCount, 11u);

    // Operators carry no payload, so their enumerators are checked directly: Negate 0 and Not 1
    // for unary, Add 0 through Or 13 for binary.
    EXPECT_EQ(static_cast<int>(UnaryOp::Negate), 0);
    EXPECT_EQ(static_cast<int>(UnaryOp::Not), 1);
    const std::pair<BinaryOp, int> binary[] = {
        {BinaryOp::Add, 0},    {BinaryOp::Sub, 1}, {BinaryOp::Mul, 2}, {BinaryOp::Div, 3},
        {BinaryOp::IntDiv, 4}, {BinaryOp::Mod, 5}, {BinaryOp::Eq, 6},  {BinaryOp::Ne, 7},
        {BinaryOp::Lt, 8},     {BinaryOp::Le, 9},  {BinaryOp::Gt, 10}, {BinaryOp::Ge, 11},
        {BinaryOp::And, 12},   {BinaryOp::Or, 13},
    };
    for (const auto& [op, code] : binary) EXPECT_EQ(static_cast<int>(op), code);
    // Both operator enumerations must stay one byte wide; widening their underlying type fails
    // here.
    EXPECT_EQ(sizeof(UnaryOp), 1u);
    EXPECT_EQ(sizeof(BinaryOp), 1u);
}

// Two numberings are pinned here. Plain enumerations are checked by casting to int. Variant-backed
// types are checked by node.index(), the zero-based position of the active alternative, so moving
// an alternative changes its number even though no enumerator exists.
TEST(AstKinds, SmallEnumerations) {
    // AssignTarget alternatives in order: Variable 0, Index 1, Member 2.
    EXPECT_EQ(AssignTarget{AssignTarget::Variable{}}.node.index(), 0u);
    EXPECT_EQ(AssignTarget{AssignTarget::Index{}}.node.index(), 1u);
    EXPECT_EQ(AssignTarget{AssignTarget::Member{}}.node.index(), 2u);

    // Nine basic types, Integer 0 to Coordinate 8, held in one byte as the size check below
    // requires.
    const std::pair<BasicType, int> types[] = {
        {BasicType::Integer, 0}, {BasicType::Long, 1},     {BasicType::Float, 2},
        {BasicType::Double, 3},  {BasicType::Single, 4},   {BasicType::String, 5},
        {BasicType::Boolean, 6}, {BasicType::Mutation, 7}, {BasicType::Coordinate, 8},
    };
    for (const auto& [type, number] : types) EXPECT_EQ(static_cast<int>(type), number);
    EXPECT_EQ(sizeof(BasicType), 1u);

    // Three-valued enumerations, each starting at zero in the listed order.
    EXPECT_EQ(static_cast<int>(TimerUnit::Milliseconds), 0);
    EXPECT_EQ(static_cast<int>(TimerUnit::Seconds), 1);
    EXPECT_EQ(static_cast<int>(TimerUnit::Minutes), 2);
    EXPECT_EQ(static_cast<int>(FileMode::Input), 0);
    EXPECT_EQ(static_cast<int>(FileMode::Output), 1);
    EXPECT_EQ(static_cast<int>(FileMode::Append), 2);
    EXPECT_EQ(static_cast<int>(LineStyle::Line), 0);
    EXPECT_EQ(static_cast<int>(LineStyle::Box), 1);
    EXPECT_EQ(static_cast<int>(LineStyle::FilledBox), 2);
    // FreeKind numbers: Mp3 0, Wav 1, Image 2, Layer 3.
    EXPECT_EQ(static_cast<int>(FreeKind::Mp3), 0);
    EXPECT_EQ(static_cast<int>(FreeKind::Wav), 1);
    EXPECT_EQ(static_cast<int>(FreeKind::Image), 2);
    EXPECT_EQ(static_cast<int>(FreeKind::Layer), 3);

    // Each of these pins one alternative's position only. For example, CaseExpr::Is must stay at
    // index 2 and PatternCommand::Event at index 8, so alternatives before the pinned one cannot
    // be added or removed without failing.
    EXPECT_EQ(CaseExpr{CaseExpr::Is{}}.node.index(), 2u);
    EXPECT_EQ(ArrayBound{ArrayBound::Range{}}.node.index(), 1u);
    EXPECT_EQ(ClsEffect{ClsEffect::Shader{}}.node.index(), 6u);
    EXPECT_EQ(SpriteBehaviorOp{SpriteBehaviorOp::Clear{}}.node.index(), 3u);
    EXPECT_EQ(SpritePatternOp{SpritePatternOp::Clear{}}.node.index(), 3u);
    EXPECT_EQ(PatternStepMode{PatternStepMode::When{}}.node.index(), 2u);
    EXPECT_EQ(PatternCommand{PatternCommand::Event{}}.node.index(), 8u);
    EXPECT_EQ(VariantExpr{VariantExpr::Param{}}.node.index(), 3u);
    EXPECT_EQ(ShaderExpr{ShaderExpr::Negate{}}.node.index(), 6u);

    // Spot checks on shader enumerations. Owntexture 23 and Rnd 24 also pin that Rnd directly
    // follows Owntexture.
    EXPECT_EQ(static_cast<int>(ShaderParamType::Image), 2);
    EXPECT_EQ(static_cast<int>(ShaderBuiltin::ScreenSize), 3);
    EXPECT_EQ(static_cast<int>(ShaderBuiltin::Tick), 5);
    EXPECT_EQ(static_cast<int>(ShaderBinaryOp::Div), 3);
    EXPECT_EQ(static_cast<int>(ShaderFunc::Px), 12);
    EXPECT_EQ(static_cast<int>(ShaderFunc::Owntexture), 23);
    EXPECT_EQ(static_cast<int>(ShaderFunc::Rnd), 24);
}

// Behaviour commands carry two numberings: the position reported by BehaviorCommand::kind() and
// the BehaviorCmdKind enumerator, joined by to_behavior_cmd_kind. They agree for Animate to Rotate
// (0 to 7) and for Shader (17). Origin is 8 by position but 16 as a BehaviorCmdKind, and FlipX to
// Image each move down one: FlipX 9 becomes 8 and Image 16 becomes 15.
TEST(AstKinds, BehaviourCommandsInBothOrders) {
    // One row: the command, the number its kind() reports, the BehaviorCmdKind it must map to, and
    // that enumerator's integer.
    struct Case {
        BehaviorCommand command;
        int number;
        BehaviorCmdKind cmd;
        int cmd_number;
    };
    const Case cases[] = {
        {{BehaviorCommand::Animate{}}, 0, BehaviorCmdKind::Animate, 0},
        {{BehaviorCommand::Move{}}, 1, BehaviorCmdKind::Move, 1},
        {{BehaviorCommand::Velocity{}}, 2, BehaviorCmdKind::Velocity, 2},
        {{BehaviorCommand::Acceleration{}}, 3, BehaviorCmdKind::Acceleration, 3},
        {{BehaviorCommand::Path{}}, 4, BehaviorCmdKind::Path, 4},
        {{BehaviorCommand::Alpha{}}, 5, BehaviorCmdKind::Alpha, 5},
        {{BehaviorCommand::Scale{}}, 6, BehaviorCmdKind::Scale, 6},
        {{BehaviorCommand::Rotate{}}, 7, BehaviorCmdKind::Rotate, 7},
        {{BehaviorCommand::Origin{}}, 8, BehaviorCmdKind::Origin, 16},
        {{BehaviorCommand::FlipX{}}, 9, BehaviorCmdKind::FlipX, 8},
        {{BehaviorCommand::FlipY{}}, 10, BehaviorCmdKind::FlipY, 9},
        {{BehaviorCommand::Follow{}}, 11, BehaviorCmdKind::Follow, 10},
        {{BehaviorCommand::Orbit{}}, 12, BehaviorCmdKind::Orbit, 11},
        {{BehaviorCommand::Oscillate{}}, 13, BehaviorCmdKind::Oscillate, 12},
        {{BehaviorCommand::Shake{}}, 14, BehaviorCmdKind::Shake, 13},
        {{BehaviorCommand::Blink{}}, 15, BehaviorCmdKind::Blink, 14},
        {{BehaviorCommand::Image{}}, 16, BehaviorCmdKind::Image, 15},
        {{BehaviorCommand::Shader{}}, 17, BehaviorCmdKind::Shader, 17},
    };
    // Collects every mapped value. A mapping that sent two commands to one kind would leave the
    // set smaller, so the final check requires the mapping to be one-to-one over the rows and the
    // row count to equal kBehaviorCommandCount.
    std::set<int> seen;
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<int>(c.command.kind()), c.number);
        EXPECT_EQ(static_cast<int>(c.cmd), c.cmd_number);
        // Streaming c.number names the failing row.
        EXPECT_EQ(to_behavior_cmd_kind(c.command.kind()), c.cmd) << c.number;
        seen.insert(static_cast<int>(to_behavior_cmd_kind(c.command.kind())));
    }
    EXPECT_EQ(seen.size(), kBehaviorCommandCount);
}

}  // namespace
}  // namespace vezezavor::ast
