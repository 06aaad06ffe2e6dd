// Deep copy, shared procedure bodies and type words.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "vezezavor/ast/ast.hpp"

namespace vezezavor::ast {
namespace {

// Gives a statement a file and line, with the last position field fixed at 1, so these statements
// report a position, unlike the unlocated branch statements below.
StmtNode located(Stmt stmt, const FileName& file, std::uint64_t line) {
    return StmtNode{std::move(stmt), file, line, 1};
}

// A program touching every kind of ownership: boxed expressions, nested
// blocks, a SUB body, optional children, a behaviour and a shader.
Program sample_program(const FileName& file) {
    // Tests index the result by position: 0 assignment, 1 IF, 2 SUB, 3 behaviour, 4 shader, 5 END.
    // Reordering the pushes breaks them.
    Program program;
    // Builds P.X = (A - 1) - 2. The target nests a member around a variable and the value nests a
    // binary inside a binary, so a copy must duplicate two levels of boxed children.
    program.statements.push_back(located(
        Stmt::Assignment{
            AssignTarget{AssignTarget::Member{AssignTarget{AssignTarget::Variable{"P"}}, "X"}},
            Expr::binary(BinaryOp::Sub,
                         Expr::binary(BinaryOp::Sub, Expr::variable("A"), Expr::number(1)),
                         Expr::number(2))},
        file, 1));

    Block then_block;
    then_block.statements.push_back(
        StmtNode{Stmt::Print{{Expr::string("yes")}, std::nullopt, false, false}, nullptr, 0, 0});
    Block else_block;
    else_block.statements.push_back(
        StmtNode{Stmt::Print{{Expr::string("no")}, std::nullopt, false, false}, nullptr, 0, 0});
    program.statements.push_back(located(
        Stmt::If{Expr::variable("X"), std::move(then_block), {}, std::move(else_block)}, file, 2));

    Block body;
    body.statements.push_back(
        located(Stmt::Return{Expr{Expr::Call{"F", {Expr::number(1)}}}}, file, 4));
    program.statements.push_back(
        located(Stmt::SubDef{"S", {ParamDef{"A", true, false}}, std::move(body)}, file, 3));

    BehaviorDef behaviour;
    behaviour.name = Expr::string("walk");
    behaviour.commands.push_back(BehaviorCommand{
        BehaviorCommand::Move{VariantExpr{VariantExpr::Param{ParamRef{"SPEED", Expr::number(2)}}},
                              VariantExpr::fixed(0), false, false}});
    program.statements.push_back(located(Stmt::BehaviorDef{{behaviour}}, file, 6));

    ShaderDef shader;
    shader.name = Expr::string("tint");
    shader.body.statements.push_back(ShaderStmt{ShaderStmt::SetColor{ShaderExpr{ShaderExpr::Binary{
        ShaderBinaryOp::Mul, ShaderExpr{ShaderExpr::Builtin{ShaderBuiltin::Image}},
        ShaderExpr{ShaderExpr::Number{0.5}}}}}});
    program.statements.push_back(located(Stmt::ShaderDef{shader}, file, 8));
    program.statements.push_back(located(Stmt::End{}, file, 9));
    return program;
}

// Destroys the original and the test's own file-name handle before reading the copy, so any part
// of the copy still pointing into the original would be read after it was freed. File names alone
// are shared by handle and stay alive through the copy.
TEST(AstTree, DeepCopyOutlivesItsOriginalAndSharesOnlyFileNames) {
    FileName file = make_file_name("main.bas");
    auto original = std::make_unique<Program>(sample_program(file));
    const Program copy = *original;
    const Stmt::SubDef& original_sub = original->statements[2].stmt.get<Stmt::SubDef>();
    // Copying a program gives the SUB a body of its own: share() returns different blocks for copy
    // and original.
    EXPECT_NE(copy.statements[2].stmt.get<Stmt::SubDef>().body.share(), original_sub.body.share());
    original.reset();
    file.reset();

    ASSERT_EQ(copy.statements.size(), 6u);
    // Both the copy and (formerly) the original held the one file-name text.
    EXPECT_EQ(*copy.statements[0].file, "main.bas");
    // Compares handles, not text: the first and last statements point at the same file-name
    // object.
    EXPECT_EQ(copy.statements[0].file, copy.statements[5].file);

    const auto& assign = copy.statements[0].stmt.get<Stmt::Assignment>();
    const auto& member = *assign.target.get_if<AssignTarget::Member>();
    EXPECT_EQ(member.member, "X");
    EXPECT_EQ(member.target->get_if<AssignTarget::Variable>()->name, "P");
    const auto& outer = assign.value.get<Expr::Binary>();
    EXPECT_EQ(outer.op, BinaryOp::Sub);
    EXPECT_EQ(outer.right->get<Expr::Number>().value, 2.0);
    EXPECT_EQ(outer.left->get<Expr::Binary>().left->get<Expr::Variable>().name, "A");

    const auto& branch = copy.statements[1].stmt.get<Stmt::If>();
    EXPECT_EQ(branch.then_block.statements[0].line, 0u);
    EXPECT_FALSE(branch.then_block.statements[0].has_position());
    ASSERT_TRUE(branch.else_block.has_value());
    EXPECT_EQ(
        branch.else_block->statements[0].stmt.get<Stmt::Print>().items[0].get<Expr::String>().value,
        "no");

    const auto& sub = copy.statements[2].stmt.get<Stmt::SubDef>();
    ASSERT_EQ(sub.body.statements().size(), 1u);
    EXPECT_EQ(sub.body->statements[0].stmt.get<Stmt::Return>().value->get<Expr::Call>().name, "F");
    // The file name reached inside the SUB body is still readable after both earlier holders let
    // go.
    EXPECT_EQ(*sub.body->statements[0].file, "main.bas");

    const auto& behaviour = copy.statements[3].stmt.get<Stmt::BehaviorDef>().definitions.at(0);
    const auto& move = std::get<BehaviorCommand::Move>(behaviour.commands.at(0).node);
    EXPECT_EQ(std::get<VariantExpr::Param>(move.x.node).param.name, "SPEED");

    const auto& shader = copy.statements[4].stmt.get<Stmt::ShaderDef>().definition;
    const auto& set_color = std::get<ShaderStmt::SetColor>(shader.body.statements.at(0).node);
    const auto& mul = std::get<ShaderExpr::Binary>(set_color.value.node);
    EXPECT_EQ(std::get<ShaderExpr::Number>(mul.right->node).value, 0.5);
    EXPECT_EQ(copy.statements[5].stmt.kind(), StmtKind::End);
}

// Changes the copy three ways (a nested number, the SUB body through edit, the statement list) and
// then checks that the original saw none of it.
TEST(AstTree, CopiesAreIndependent) {
    const FileName file = make_file_name("lib.bas");
    Program original = sample_program(file);
    Program copy = original;
    EXPECT_EQ(copy.statements[0].file.get(), original.statements[0].file.get());

    copy.statements[0]
        .stmt.get<Stmt::Assignment>()
        .value.get<Expr::Binary>()
        .right->get<Expr::Number>()
        .value = 7;
    // Clearing the copy's SUB body must leave the original's body with its single statement.
    copy.statements[2].stmt.get<Stmt::SubDef>().body.edit().statements.clear();
    copy.statements.erase(copy.statements.begin() + 1);

    EXPECT_EQ(original.statements.size(), 6u);
    EXPECT_EQ(original.statements[0]
                  .stmt.get<Stmt::Assignment>()
                  .value.get<Expr::Binary>()
                  .right->get<Expr::Number>()
                  .value,
              2.0);
    EXPECT_EQ(original.statements[2].stmt.get<Stmt::SubDef>().body.statements().size(), 1u);
}

// share() hands out a shared pointer to the body. Until an edit, repeated shares and the body's
// own view are the same block. edit() then gives the definition a block of its own, so a holder
// from before keeps the old statements.
TEST(AstTree, ProcedureBodiesAreSharedByReference) {
    Block body;
    body.statements.push_back(StmtNode{Stmt::Pause{}, nullptr, 2, 1});
    Stmt def = Stmt::FunctionDef{"F", {}, std::move(body)};
    auto& function = def.get<Stmt::FunctionDef>();

    const std::shared_ptr<const Block> held = function.body.share();
    EXPECT_EQ(held.get(), function.body.share().get());
    EXPECT_EQ(held.get(), &*function.body);

    // Resolving positions after a body was handed out leaves the holder's view alone.
    function.body.edit().statements[0].line = 12;
    EXPECT_EQ(held->statements[0].line, 2u);
    EXPECT_EQ(function.body->statements[0].line, 12u);

    // A moved-from body is still a valid, empty block.
    SharedBlock moved = std::move(function.body);
    EXPECT_TRUE(function.body.statements().empty());
    EXPECT_NE(function.body.share(), nullptr);
    EXPECT_EQ(moved.statements().size(), 1u);
}

TEST(AstTree, StatementsAreCompact) {
    // A statement must fit in 16 bytes; a payload stored inline beyond that fails here.
    EXPECT_LE(sizeof(Stmt), 16u);
    // The position and the interpreter's compiled form beside the statement.
    EXPECT_LE(sizeof(StmtNode), 56u);
    const Stmt stmt = Stmt::Print{{Expr::number(1), Expr::number(2)}, std::nullopt, true, false};
    int visits = 0;
    // The generic lambda is called with the active payload, and if constexpr compiles the checks
    // only for Print. The count therefore reaches 1 only when visit reaches Print exactly once.
    stmt.visit([&](const auto& payload) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(payload)>, Stmt::Print>) {
            EXPECT_EQ(payload.items.size(), 2u);
            EXPECT_TRUE(payload.no_newline);
            ++visits;
        }
    });
    EXPECT_EQ(visits, 1);
}

TEST(AstTree, BasicTypeFromTypeWord) {
    // from_str ignores letter case but matches the whole word. It accepts the aliases Bool and
    // COORD, and rejects the short forms int and str, the empty word, and any leading or trailing
    // space.
    const std::pair<std::string, std::optional<BasicType>> cases[] = {
        {"INTEGER", BasicType::Integer},
        {"Integer", BasicType::Integer},
        {"integer", BasicType::Integer},
        {"long", BasicType::Long},
        {"FLOAT", BasicType::Float},
        {"double", BasicType::Double},
        {"Single", BasicType::Single},
        {"STRING", BasicType::String},
        {"Bool", BasicType::Boolean},
        {"boolean", BasicType::Boolean},
        {"mutation", BasicType::Mutation},
        {"COORD", BasicType::Coordinate},
        {"coordinate", BasicType::Coordinate},
        {"int", std::nullopt},
        {"", std::nullopt},
        {" integer", std::nullopt},
        {"str", std::nullopt},
        {"object", std::nullopt},
        {"integer ", std::nullopt},
    };
    for (const auto& [word, expected] : cases) {
        const std::optional<BasicType> got = BasicType::from_str(word);
        // ASSERT stops the loop on a presence mismatch before expected is dereferenced.
        ASSERT_EQ(got.has_value(), expected.has_value()) << "'" << word << "'";
        if (got) {
            EXPECT_EQ(got->value, expected->value) << word;
        }
    }
}

}  // namespace
}  // namespace vezezavor::ast
