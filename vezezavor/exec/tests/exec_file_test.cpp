// Files, DATA blocks and SAVETEXT/SAVEJSON from Vodad BASIC source, in a
// fresh game folder per test.

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "exec_runtime_fixture.hpp"

namespace vezezavor::exec::testing {
namespace {

// Gives each test a fresh temporary game folder, removed at TearDown. Files are written and read
// there directly to check what the program did.
class ExecFile : public ExecRuntime {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vz-exec-file-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place and returns null on failure, which ends SetUp
        // through the assertion.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        // Assigned ahead of ExecRuntime::SetUp, and the tests expect the context to resolve file
        // names in this folder.
        base_directory = folder;
        ExecRuntime::SetUp();
    }
    void TearDown() override {
        // The error_code overload keeps TearDown from throwing when removal fails or the folder is
        // already gone.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void write(const std::string& name, const std::string& content) {
        // Binary mode writes the bytes as given, so CRLF content reaches the disk unchanged.
        std::ofstream(folder / name, std::ios::binary) << content;
    }
    std::string read(const std::string& name) {
        // Binary mode reads line endings exactly as stored.
        std::ifstream in(folder / name, std::ios::binary);
        std::stringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // Gives "KEYWORD: message" for the first reported error, or empty text when there is none.
    std::string message() {
        const auto e = errors();
        return e.empty() ? "" : (e[0].keyword.value_or("") + ": " + e[0].message);
    }
    Value value(const std::string& name) { return ctx->get(name); }

    std::filesystem::path folder;
};

// The items "a"; 1, 2 print as "a 1 2". The empty PRINT adds an empty line, and the last line has
// no line feed.
TEST_F(ExecFile, PrintedLinesAreJoinedByLineFeedsWithoutAFinalOne) {
    run_source(
        "OPEN \"out.txt\" FOR OUTPUT AS #1\nPRINT #1, \"a\"; 1, 2\nPRINT #1, \"\"\nPRINT #1, "
        "\"z\"\nCLOSE #1\n");
    EXPECT_EQ(message(), "");
    EXPECT_EQ(read("out.txt"), "a 1 2\n\nz");
}

// Opening for APPEND rewrites the existing CRLF endings as LF before the new line is added.
TEST_F(ExecFile, AppendRewritesCrLfAsLf) {
    write("log.txt", "one\r\ntwo\r\n");
    run_source("OPEN \"log.txt\" FOR APPEND AS #2\nPRINT #2, \"three\"\nCLOSE #2\n");
    EXPECT_EQ(read("log.txt"), "one\ntwo\nthree");
}

// Opening for OUTPUT alone does not truncate the file, so it keeps its CRLF content.
TEST_F(ExecFile, OutputWithoutPrintLeavesTheFileUnchanged) {
    write("keep.txt", "kept\r\n");
    run_source("OPEN \"keep.txt\" FOR OUTPUT AS #1\nCLOSE #1\n");
    EXPECT_EQ(read("keep.txt"), "kept\r\n");
}

// There is no CLOSE, yet both lines are on disk once the run ends.
TEST_F(ExecFile, AFileLeftOpenIsCompleteOnDiskAfterTheRun) {
    run_source("OPEN \"open.txt\" FOR OUTPUT AS #3\nPRINT #3, \"saved\"\nPRINT #3, \"too\"\n");
    EXPECT_EQ(read("open.txt"), "saved\ntoo");
}

// Division by zero stops the run after the first PRINT. That text is still saved, and the second
// PRINT never runs.
TEST_F(ExecFile, AFileLeftOpenIsSavedWhenTheRunStopsOnAnError) {
    run_source(
        "OPEN \"err.txt\" FOR OUTPUT AS #3\nPRINT #3, \"before\"\nX = 1 / 0\nPRINT #3, "
        "\"after\"\n");
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(read("err.txt"), "before");
}

// READ takes a whole line per variable. "  42  " trims to the integer 42, while "  hello there "
// is not a number and stays as written, spaces included. LINE INPUT at the end of the file gives
// empty text without an error, and only the next READ reports End of file.
TEST_F(ExecFile, ReadConvertsTrimmedNumbersAndKeepsWordsWhole) {
    write("in.txt", "  42  \n  hello there \n3.5\n");
    run_source("OPEN \"in.txt\" FOR INPUT AS #1\nREAD #1, A, B, C\nLINE INPUT #1, D\nREAD #1, E\n");
    EXPECT_EQ(value("A").as_integer(), 42);
    EXPECT_EQ(value("B").display_text(), "  hello there ");
    EXPECT_DOUBLE_EQ(value("C").as_float(), 3.5);
    EXPECT_EQ(value("D").display_text(), "");
    EXPECT_EQ(message(), "READ: End of file");
}

TEST_F(ExecFile, LineInputKeepsTheWholeLineAsText) {
    write("in.txt", " 12 \n");
    run_source("OPEN \"in.txt\" FOR INPUT AS #1\nLINE INPUT #1, A$\n");
    EXPECT_TRUE(value("A$").is_string());
    EXPECT_EQ(value("A$").display_text(), " 12 ");
}

// Items flow across the block's lines, and the block declared as "colors" opens as "COLORS".
// RESTORE rewinds to the first item, and the READ of D, G, F runs out before F.
TEST_F(ExecFile, DataBlocksReadRestoreAndMatchInAnyCase) {
    run_source(
        "DATA \"colors\"\n1, \"two\"\n3.5\nEND DATA\n"
        "OPEN DATA \"COLORS\" AS #1\nREAD #1, A, B\nRESTORE #1\nREAD #1, C\n"
        "READ #1, D, G, F\n");
    EXPECT_EQ(value("A").to_integer(), 1);
    EXPECT_EQ(value("B").display_text(), "two");
    EXPECT_EQ(value("C").to_integer(), 1);
    EXPECT_EQ(value("D").display_text(), "two");
    EXPECT_DOUBLE_EQ(value("G").as_float(), 3.5);
    EXPECT_EQ(message(), "READ: Read past end of DATA");
}

// Each case gets its own folder and context through SetUp and TearDown. A DATA block placed after
// its OPEN DATA is not found, and CLOSE or RESTORE on #300 report nothing.
TEST_F(ExecFile, ErrorTable) {
    struct Case {
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        {"READ #4, A\n", "READ: Handle #4 not open"},
        {"OPEN DATA \"later\" AS #1\nDATA \"later\"\n1\nEND DATA\n",
         "OPEN DATA: DATA block 'later' not found"},
        {"DATA \"d\"\n1\nEND DATA\nOPEN DATA \"d\" AS #1\nPRINT #1, 5\n",
         "PRINT #: Cannot write to DATA block handle #1"},
        {"DATA \"d\"\n1\nEND DATA\nOPEN DATA \"d\" AS #1\nLINE INPUT #1, A\n",
         "LINE INPUT: Use read_value for DATA blocks"},
        {"OPEN \"a.txt\" FOR OUTPUT AS #1\nOPEN \"b.txt\" FOR OUTPUT AS #1\n",
         "OPEN: Handle #1 already in use"},
        {"OPEN \"a.txt\" FOR OUTPUT AS #1\nREAD #1, A\n", "READ: Handle #1 not open for input"},
        {"PRINT #9, 1\n", "PRINT #: Handle #9 not open"},
        {"OPEN \"f\" FOR OUTPUT AS #300\n",
         "OPEN: Bad file number #300: file numbers run from 0 to 255"},
        {"PRINT #300, 1\n", "PRINT #: Bad file number #300: file numbers run from 0 to 255"},
        {"READ #256, A\n", "READ: Bad file number #256: file numbers run from 0 to 255"},
        {"CLOSE #300\nRESTORE #300\nX = 1\n", ""},
    };
    for (const auto& c : cases) {
        SetUp();
        run_source(c.source);
        EXPECT_EQ(message(), c.message) << c.source;
        TearDown();
    }
}

TEST_F(ExecFile, HandleNumbersAboveTheTableDoNotWrapOntoOthers) {
    // #300 would be #44 after a plain narrowing.
    run_source("OPEN \"a.txt\" FOR OUTPUT AS #44\nPRINT #300, \"x\"\nCLOSE #44\n");
    // PRINT #300 fails and #44 is sent nothing, so the output file never appears.
    EXPECT_FALSE(std::filesystem::exists(folder / "a.txt"));
}

// 2.5 is saved as the text 2.5 with no line end, and the member set as P.NAME is written under the
// JSON key "name".
TEST_F(ExecFile, SaveTextAndSaveJson) {
    run_source(
        "SAVETEXT \"n.txt\", 2.5\nDIM P AS OBJECT\nP.NAME = \"x\"\nSAVEJSON \"p.json\", P\n");
    EXPECT_EQ(message(), "");
    EXPECT_EQ(read("n.txt"), "2.5");
    EXPECT_EQ(read("p.json"), "{\"name\":\"x\"}");
}

}  // namespace
}  // namespace vezezavor::exec::testing
