/*
 * Runs the file builtins against a temporary directory, served through a local bus and a real
 * file-handle manager. Each test checks both the returned value and the errors recorded by the
 * fake context. A failing builtin is expected to return an empty value of its usual kind and to
 * report one error under its own keyword.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../io/tests/temp_dir.hpp"
#include "fake_context.hpp"
#include "vezezavor/builtins/fileio.hpp"
#include "vezezavor/io/file_handle_manager.hpp"
#include "vezezavor/io/local_bus.hpp"

namespace vezezavor::builtins {
namespace {

class BuiltinFileTest : public ::testing::Test {
  protected:
    BuiltinFileTest() : bus(dir.path()) {
        context.io = &bus;
        context.handles = &handles;
    }

    // Calls one builtin from the file table with a single argument. The fixture's context is
    // shared, so errors accumulate across calls in one test.
    Value file(std::string_view name, Value arg) {
        return testing::call(fileio::builtins(), name, {arg}, context);
    }

    // Declared before `bus` so the directory exists when the constructor passes its path to the
    // bus; members are built in declaration order.
    io::testing::TempDir dir;
    io::LocalBus bus;
    filehandle::FileHandleManager handles;
    testing::FakeContext context;
};

TEST_F(BuiltinFileTest, LoadText) {
    dir.write("notes.txt", "hello\nworld");
    EXPECT_EQ(file("LOADTEXT", Value("notes.txt")).display_text(), "hello\nworld");
    EXPECT_TRUE(context.errors.empty());
    // A read failure still yields an empty String, and the error carries the system's reason but
    // no hint.
    EXPECT_EQ(file("LOADTEXT", Value("missing.txt")).debug_text(), "String(\"\")");
    ASSERT_EQ(context.errors.size(), 1u);
    EXPECT_EQ(context.errors[0].keyword, "LOADTEXT");
    EXPECT_EQ(context.errors[0].message, "Cannot read 'missing.txt': No such file or directory");
    EXPECT_FALSE(context.errors[0].hint.has_value());
}

TEST_F(BuiltinFileTest, LoadJson) {
    // Whitespace around the document is accepted, and member names come back upper-cased, so
    // "lives" is read as LIVES.
    dir.write("save.json", " {\"lives\":3} ");
    dir.write("list.json", "[1,2]");
    dir.write("empty.json", "");
    const Value save = file("LOADJSON", Value("save.json"));
    ASSERT_TRUE(save.is_object());
    EXPECT_EQ(save.as_object().get("LIVES")->debug_text(), "Integer(3)");
    EXPECT_EQ(file("LOADJSON", Value("list.json")).as_array().len(), 2u);
    EXPECT_TRUE(context.errors.empty());

    // An empty file is a parse failure. The result is an empty Object, and the error, unlike a
    // missing file's, carries a hint.
    const Value broken = file("LOADJSON", Value("empty.json"));
    ASSERT_TRUE(broken.is_object());
    EXPECT_EQ(broken.as_object().len(), 0u);
    ASSERT_EQ(context.errors.size(), 1u);
    EXPECT_EQ(context.errors[0].keyword, "LOADJSON");
    // rfind at position 0 can only match at the start, so this is a prefix check.
    EXPECT_EQ(context.errors[0].message.rfind("JSON parse error: ", 0), 0u)
        << context.errors[0].message;
    EXPECT_EQ(context.errors[0].hint, "Check that the file contains valid JSON");

    EXPECT_TRUE(file("LOADJSON", Value("missing.json")).is_object());
    ASSERT_EQ(context.errors.size(), 2u);
    EXPECT_EQ(context.errors[1].message, "Cannot read 'missing.json': No such file or directory");
    EXPECT_FALSE(context.errors[1].hint.has_value());
}

TEST_F(BuiltinFileTest, FileExistsNeverRaises) {
    dir.write("here.txt", "");
    EXPECT_EQ(file("FILEEXISTS", Value("here.txt")).debug_text(), "Integer(1)");
    EXPECT_EQ(file("FILEEXISTS", Value("gone.txt")).debug_text(), "Integer(0)");
    // A path leading out of the directory reports 0 rather than raising an error.
    EXPECT_EQ(file("FILEEXISTS", Value("../here.txt")).debug_text(), "Integer(0)");
    EXPECT_TRUE(context.errors.empty());
}

TEST_F(BuiltinFileTest, AsArray) {
    // Registered as "Tiles" but found as "TILES"; an unknown name gives an empty Array and one
    // error.
    handles.register_data_block("Tiles", {Value(1), Value("two")});
    const Value tiles = file("ASARRAY", Value("TILES"));
    ASSERT_TRUE(tiles.is_array());
    EXPECT_EQ(tiles.as_array().len(), 2u);
    const Value none = file("ASARRAY", Value("Nope"));
    ASSERT_TRUE(none.is_array());
    EXPECT_EQ(none.as_array().len(), 0u);
    ASSERT_EQ(context.errors.size(), 1u);
    EXPECT_EQ(context.errors[0].keyword, "ASARRAY");
    EXPECT_EQ(context.errors[0].message, "DATA block 'Nope' not found");
}

TEST_F(BuiltinFileTest, HandleQueriesUseTheLowEightBits) {
    // With nothing open, handle 1 reports closed, at end of file, and -1 for both position and
    // length.
    EXPECT_EQ(file("ISOPEN", Value(1.0)).debug_text(), "Integer(0)");
    EXPECT_EQ(file("EOF", Value(1.0)).debug_text(), "Integer(1)");
    EXPECT_EQ(file("LOC", Value(1.0)).debug_text(), "Integer(-1)");
    EXPECT_EQ(file("LOF", Value(1.0)).debug_text(), "Integer(-1)");
    dir.write("in.txt", "a\nb");
    ASSERT_TRUE(handles.open_file(1, "in.txt", filehandle::FileMode::Input, bus).has_value());
    EXPECT_EQ(file("ISOPEN", Value(1.0)).debug_text(), "Integer(1)");
    // Only the low eight bits of 257 are kept, so it names handle 1; -1 becomes 255 the same way.
    EXPECT_EQ(file("ISOPEN", Value(257.0)).debug_text(), "Integer(1)");
    EXPECT_EQ(file("EOF", Value(257)).debug_text(), "Integer(0)");
    // A String argument is converted to a handle number too.
    EXPECT_EQ(file("LOF", Value("1")).debug_text(), "Integer(2)");
    EXPECT_EQ(file("LOC", Value(1)).debug_text(), "Integer(0)");
    EXPECT_EQ(fileio::handle_number(Value(-1)), 255);
}

TEST(BuiltinFileTable, EightBuiltinsInOrder) {
    const auto table = fileio::builtins();
    ASSERT_EQ(table.size(), 8u);
    const char* names[] = {"EOF",     "LOADTEXT", "LOADJSON", "FILEEXISTS",
                           "ASARRAY", "ISOPEN",   "LOC",      "LOF"};
    // Every file builtin takes exactly one parameter.
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].name, names[i]);
        EXPECT_EQ(table[i].param_count, 1u);
    }
}

}  // namespace
}  // namespace vezezavor::builtins
