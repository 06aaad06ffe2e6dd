/*
 * Tests FileHandleManager against a LocalBus rooted in a fresh temporary folder. They cover line
 * splitting, the three open modes, open errors, DATA handles, queries on free numbers, a failing
 * save and use from several threads. ReadOnlyBus stands in where a save must fail or a file must
 * always be readable. Each fixture test gets its own folder and manager, so handle numbers and
 * files never carry over between tests.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.hpp"
#include "vezezavor/io/file_handle_manager.hpp"
#include "vezezavor/io/local_bus.hpp"

namespace vezezavor::filehandle {
namespace {

namespace fs = std::filesystem;
using io::testing::read_file;
using io::testing::TempDir;

// Turns success into "<ok>" so one EXPECT_EQ can show either outcome.
std::string error_text(const common::Result<void, HandleError>& result) {
    return result ? "<ok>" : result.error();
}

// Refuses every save, to show what CLOSE does then.
class ReadOnlyBus : public io::IoBus {
  public:
    // Every load succeeds with two lines, so opens for input never fail on this bus.
    io::IoResult<std::string> load_text(const std::string&, const io::LoadCap&) const override {
        return std::string("a\nb");
    }
    io::IoResult<void> save_text(const std::string&, const std::string&) const override {
        return common::unexpected(std::string("disk full"));
    }
    bool file_exists(const std::string&) const override { return true; }
    io::IoResult<std::string> load_binary_base64(const std::string&,
                                                 const io::LoadCap&) const override {
        return std::string();
    }
    io::IoResult<std::vector<std::uint8_t>> load_binary(const std::string&,
                                                        const io::LoadCap&) const override {
        return std::vector<std::uint8_t>{};
    }
};

// dir is declared before bus, so the folder exists when bus is built with it as its game root;
// with no save root, saves also go there.
class FileHandleTest : public ::testing::Test {
  protected:
    FileHandleTest() : bus(dir.path()) {}

    TempDir dir;
    io::LocalBus bus;
    FileHandleManager handles;
};

TEST(FileHandleSplit, LinesAreCutAtLineFeeds) {
    using V = std::vector<std::string>;
    EXPECT_EQ(split_lines(""), V{});
    EXPECT_EQ(split_lines("\n"), V{""});
    EXPECT_EQ(split_lines("a\r\nb\n"), (V{"a", "b"}));
    // A lone carriage return is not a line end and stays in the line, and the final "c" needs no
    // line feed.
    EXPECT_EQ(split_lines("a\rb\n\nc"), (V{"a\rb", "", "c"}));
    EXPECT_EQ(split_lines("\r\n\r\n"), (V{"", ""}));
}

TEST_F(FileHandleTest, InputSplitsCrLfAndTracksEofLocLof) {
    dir.write("in.txt", "a\r\nb\n");
    ASSERT_EQ(error_text(handles.open_file(1, "in.txt", FileMode::Input, bus)), "<ok>");
    // Two lines, not three: the final line feed starts no new line.
    EXPECT_EQ(handles.lof(1), 2);
    EXPECT_FALSE(handles.eof(1));
    EXPECT_EQ(handles.loc(1), 0);
    EXPECT_EQ(handles.read_line(1)->value_or("<end>"), "a");
    EXPECT_EQ(handles.read_line(1)->value_or("<end>"), "b");
    EXPECT_TRUE(handles.eof(1));
    EXPECT_EQ(handles.loc(1), 2);
    // Past the end, read_line still succeeds, holding no line.
    auto third = handles.read_line(1);
    ASSERT_TRUE(third.has_value());
    EXPECT_FALSE(third->has_value());
    EXPECT_EQ(error_text(handles.write_line(1, "x")), "Handle #1 not open for output");
}

TEST_F(FileHandleTest, OutputWithoutPrintLeavesTheFileAsItWas) {
    dir.write("keep.txt", "old");
    ASSERT_TRUE(handles.open_file(2, "keep.txt", FileMode::Output, bus).has_value());
    ASSERT_TRUE(handles.open_file(3, "absent.txt", FileMode::Output, bus).has_value());
    // Output starts with no lines, so it is already at its end even though keep.txt holds text.
    EXPECT_TRUE(handles.eof(2));
    // Neither handle was written, so close saves nothing: keep.txt keeps "old" and absent.txt is
    // never created.
    EXPECT_TRUE(handles.close(2, bus));
    EXPECT_TRUE(handles.close(3, bus));
    EXPECT_EQ(read_file(dir.path() / "keep.txt"), "old");
    EXPECT_FALSE(fs::exists(dir.path() / "absent.txt"));
}

TEST_F(FileHandleTest, OutputWritesLinesJoinedWithoutFinalBreak) {
    ASSERT_TRUE(handles.open_file(0, "out.txt", FileMode::Output, bus).has_value());
    ASSERT_TRUE(handles.write_line(0, "one").has_value());
    ASSERT_TRUE(handles.write_line(0, "two 2").has_value());
    EXPECT_EQ(handles.lof(0), 2);
    // Writing does not move the position, so loc stays 0 and eof is false while lines are held.
    EXPECT_EQ(handles.loc(0), 0);
    EXPECT_FALSE(handles.eof(0));
    EXPECT_EQ(handles.read_line(0).error(), "Handle #0 not open for input");
    // Until close, the lines exist only in memory.
    EXPECT_FALSE(fs::exists(dir.path() / "out.txt"));
    EXPECT_TRUE(handles.close(0, bus));
    EXPECT_EQ(read_file(dir.path() / "out.txt"), "one\ntwo 2");
    EXPECT_FALSE(handles.is_open(0));
}

TEST_F(FileHandleTest, AppendRewritesTheWholeFile) {
    dir.write("log.txt", "a\r\nb\n");
    ASSERT_TRUE(handles.open_file(4, "log.txt", FileMode::Append, bus).has_value());
    EXPECT_EQ(handles.lof(4), 2);
    ASSERT_TRUE(handles.write_line(4, "c").has_value());
    EXPECT_EQ(handles.lof(4), 3);
    handles.close(4, bus);
    // The carriage return read at open is gone, and no line feed follows the last line.
    EXPECT_EQ(read_file(dir.path() / "log.txt"), "a\nb\nc");

    ASSERT_TRUE(handles.open_file(4, "new/log.txt", file_mode_from_code(7), bus).has_value());
    ASSERT_TRUE(handles.write_line(4, "only").has_value());
    handles.close(4, bus);
    // save_text created the missing folder new.
    EXPECT_EQ(read_file(dir.path() / "new" / "log.txt"), "only");
}

TEST_F(FileHandleTest, OpenErrors) {
    dir.write("in.txt", "x");
    handles.register_data_block("Level", {Value(1)});
    ASSERT_TRUE(handles.open_file(5, "in.txt", FileMode::Input, bus).has_value());
    ASSERT_TRUE(handles.open_data(6, "level").has_value());
    EXPECT_EQ(error_text(handles.open_file(5, "in.txt", FileMode::Input, bus)),
              "Handle #5 already in use");
    EXPECT_EQ(error_text(handles.open_file(6, "in.txt", FileMode::Output, bus)),
              "Handle #6 already in use");
    // The block exists, so the in-use check decides here.
    EXPECT_EQ(error_text(handles.open_data(5, "LEVEL")), "Handle #5 already in use");
    // open_data checks the block before the handle, so the missing block is reported even though 5
    // is in use.
    EXPECT_EQ(error_text(handles.open_data(5, "Nope")), "DATA block 'Nope' not found");
    // The refused opens left handle 5 and its position untouched.
    EXPECT_EQ(handles.read_line(5)->value_or("<end>"), "x");
    EXPECT_EQ(error_text(handles.open_file(7, "missing.txt", FileMode::Input, bus)),
              "Cannot read 'missing.txt': No such file or directory");
    EXPECT_FALSE(handles.is_open(7));
}

// Lines written to a path that can never be saved would be lost at CLOSE.
TEST_F(FileHandleTest, OutputToARefusedPathFailsAtOpen) {
    for (const FileMode mode : {FileMode::Output, FileMode::Append}) {
        // Both modes check the save path at open, so neither leaves handle 3 open holding lines
        // that could never be saved.
        EXPECT_EQ(error_text(handles.open_file(3, "../escape.txt", mode, bus)),
                  "Path traversal not allowed: ../escape.txt");
        // The NUL is shown as '?' in the message.
        EXPECT_EQ(error_text(handles.open_file(3, std::string("a\0b", 3), mode, bus)),
                  "Invalid path: 'a?b' contains a NUL character");
        EXPECT_FALSE(handles.is_open(3));
    }
}

TEST_F(FileHandleTest, DataHandlesReadRestoreAndReport) {
    handles.register_data_block("scores", {Value(10), Value("x")});
    ASSERT_TRUE(handles.open_data(255, "SCORES").has_value());
    EXPECT_TRUE(handles.is_data_handle(255));
    EXPECT_FALSE(handles.is_file_handle(255));
    EXPECT_EQ(handles.lof(255), 2);
    EXPECT_EQ(handles.read_data_value(255)->debug_text(), "Integer(10)");
    EXPECT_EQ(handles.read_data_value(255)->debug_text(), "String(\"x\")");
    auto past = handles.read_data_value(255);
    ASSERT_FALSE(past.has_value());
    EXPECT_EQ(past.error(), "Read past end of DATA");
    EXPECT_EQ(handles.loc(255), 2);
    EXPECT_TRUE(handles.eof(255));
    EXPECT_EQ(error_text(handles.write_line(255, "x")), "Cannot write to DATA block handle #255");
    EXPECT_EQ(handles.read_line(255).error(), "Use read_value for DATA blocks");

    // Re-registering keeps the position; RESTORE rewinds.
    handles.register_data_block("SCORES", {Value(1), Value(2), Value(3)});
    // Position 2 survives the new three-value block, so the next read gives its third value.
    EXPECT_EQ(handles.read_data_value(255)->debug_text(), "Integer(3)");
    handles.restore(255);
    EXPECT_EQ(handles.loc(255), 0);
    (void)handles.read_data_value(255);
    // With no number, restore rewinds every DATA handle.
    handles.restore(std::nullopt);
    EXPECT_EQ(handles.loc(255), 0);
    EXPECT_TRUE(handles.close(255, bus));
    EXPECT_FALSE(handles.is_open(255));
}

TEST_F(FileHandleTest, FreeNumbersAndFileHandlesAnswerQueriesQuietly) {
    EXPECT_FALSE(handles.is_open(9));
    EXPECT_TRUE(handles.eof(9));
    EXPECT_EQ(handles.loc(9), -1);
    EXPECT_EQ(handles.lof(9), -1);
    EXPECT_FALSE(handles.close(9, bus));
    EXPECT_EQ(handles.read_line(9).error(), "Handle #9 not open");
    EXPECT_EQ(handles.read_data_value(9).error(), "Handle #9 not open");
    EXPECT_EQ(error_text(handles.write_line(9, "x")), "Handle #9 not open");

    dir.write("in.txt", "a\nb");
    ASSERT_TRUE(handles.open_file(9, "in.txt", FileMode::Input, bus).has_value());
    EXPECT_EQ(handles.read_data_value(9).error(), "Use read_line for file handles");
    (void)handles.read_line(9);
    // Restore rewinds DATA handles only, so the file handle stays at 1 after its one read.
    handles.restore(9);
    handles.restore(std::nullopt);
    EXPECT_EQ(handles.loc(9), 1);
}

TEST_F(FileHandleTest, BlockValuesAreCopiesSharingContainers) {
    const ArrayRef shared = ArrayRef::new_1d({Value(1)});
    handles.register_data_block("b", {Value(shared), Value(2)});
    auto values = handles.get_block_values("B");
    ASSERT_TRUE(values.has_value());
    ASSERT_EQ(values->size(), 2u);
    // The vector is a copy, but the Value holding the array still refers to the same array, as
    // same() reports.
    EXPECT_TRUE(values->front().as_array().same(shared));
    // Lookup upper-cases the name, so "b" is found as "B", while "C" was never registered.
    EXPECT_FALSE(handles.get_block_values("C").has_value());
}

TEST(FileHandleSave, FailedSaveWarnsAndFreesTheHandle) {
    ReadOnlyBus bus;
    FileHandleManager handles;
    ASSERT_TRUE(handles.open_file(1, "data.txt", FileMode::Output, bus).has_value());
    ASSERT_TRUE(handles.write_line(1, "x").has_value());
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(handles.close(1, bus));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Warning: Failed to save file 'data.txt': disk full\n");
    EXPECT_FALSE(handles.is_open(1));
}

TEST(FileHandleConcurrency, ThreadsShareOneManager) {
    ReadOnlyBus bus;
    FileHandleManager handles;
    handles.register_data_block("N", std::vector<Value>(1000, Value(1)));
    ASSERT_TRUE(handles.open_data(0, "N").has_value());
    std::vector<std::thread> threads;
    std::atomic<int> read{0};
    for (int t = 0; t < 4; ++t) {
        // Each thread opens its own number, 10 to 13, so opens never collide, and ReadOnlyBus
        // makes every open succeed.
        threads.emplace_back([&, t] {
            const auto own = static_cast<HandleNumber>(10 + t);
            for (int i = 0; i < 100; ++i) {
                if (handles.read_data_value(0)) ++read;
                (void)handles.open_file(own, "f", FileMode::Input, bus);
                (void)handles.eof(0);
                (void)handles.lof(0);
                // Registering another block takes the block lock while other threads read N under
                // both locks.
                handles.register_data_block("M", {Value(i)});
                handles.close(own, bus);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // All 400 reads succeed because the block holds 1000 values, and loc of 400 shows that no
    // increment was lost.
    EXPECT_EQ(read.load(), 400);
    EXPECT_EQ(handles.loc(0), 400);
}

}  // namespace
}  // namespace vezezavor::filehandle
