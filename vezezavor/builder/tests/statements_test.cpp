// Statement builders: cases where one field's reading matters, as tables of
// one statement's source and its dump. The golden dumps cover every kind.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder_test_util.hpp"

namespace vezezavor::builder {
namespace {

using testing::build_source;
using testing::dump_stmt;

// One table row: a program's source text and the dump expected of the first statement it builds.
struct Case {
    std::string source;
    std::string expected;
};

// The dump of the first statement of `source`.
std::string first_stmt(const std::string& source) {
    // The whole source is built, but only statement 0 is dumped, without position or nested
    // bodies. So a FOR with its NEXT shows as the single For line.
    ast::Program program = build_source(source);
    if (program.statements.empty()) return "<none>";
    return dump_stmt(program.statements[0].stmt);
}

void check(const std::vector<Case>& cases) {
    // The source is streamed after a failed comparison so the report names which row broke.
    for (const Case& c : cases) EXPECT_EQ(first_stmt(c.source), c.expected) << c.source;
}

// The expected dumps pin the fallbacks. A tick rate of 0 or 255 is kept, but 300 or 2.5 becomes
// 20. Host sprite bounds of 1.5 and 65536 both become 0, while 0 TO 65535 is kept. A second PLAYER
// SPRITES line replaces the first rather than adding to it.
TEST(BuilderStatements, NetworkNumbersFallBackWhenTheyDoNotFit) {
    // Every case declares no data fields, so the empty player and host data lists are shared as a
    // prefix.
    const std::string none = "player_data [] host_data [] ";
    check({
        {"QUASONET\nTICK RATE 30\nEND QUASONET",
         "VodadNetBlock " + none + "player_sprites - host_sprites - tick_rate 30 particles false"},
        {"QUASONET\nTICK RATE 0\nEND QUASONET",
         "VodadNetBlock " + none + "player_sprites - host_sprites - tick_rate 0 particles false"},
        {"QUASONET\nTICK RATE 255\nEND QUASONET",
         "VodadNetBlock " + none + "player_sprites - host_sprites - tick_rate 255 particles false"},
        {"QUASONET\nTICK RATE 300\nEND QUASONET",
         "VodadNetBlock " + none + "player_sprites - host_sprites - tick_rate 20 particles false"},
        {"QUASONET\nTICK RATE 2.5\nEND QUASONET",
         "VodadNetBlock " + none + "player_sprites - host_sprites - tick_rate 20 particles false"},
        {"QUASONET\nPLAYER SPRITES 0 TO 65535 COUNT 4\nEND QUASONET",
         "VodadNetBlock " + none +
             "player_sprites 0 TO 65535 COUNT 4 host_sprites - tick_rate - particles false"},
        {"QUASONET\nHOST SPRITES 1.5 TO 65536\nEND QUASONET",
         "VodadNetBlock " + none +
             "player_sprites - host_sprites 0 TO 0 tick_rate - particles false"},
        {"QUASONET\nPLAYER SPRITES 1 TO 2 COUNT 3\nPLAYER SPRITES 4 TO 5 COUNT 6\nEND QUASONET",
         "VodadNetBlock " + none +
             "player_sprites 4 TO 5 COUNT 6 host_sprites - tick_rate - particles false"},
    });
}

// The dumps match whether NEXT names j, nothing, or the loop's own variable. Names come back
// upper-cased: i is dumped as I.
TEST(BuilderStatements, ForIgnoresTheNameAfterNext) {
    check({
        {"FOR i = 1 TO 10\nNEXT j", "For I = 1 TO 10 STEP -"},
        {"FOR i = 1 TO 10\nNEXT", "For I = 1 TO 10 STEP -"},
        {"FOR k = 0 TO n STEP 2\nNEXT k", "For K = 0 TO N STEP 2"},
    });
}

TEST(BuilderStatements, PlayMp3FormsFillTheSameFields) {
    // The positional arguments (1, 0.5) and the LOOP keyword with VOLUME(0.5) must fill the same
    // loop and volume fields. An omitted one shows as "-".
    EXPECT_EQ(first_stmt("PLAYMP3 m, 1, 0.5"), first_stmt("PLAYMP3 m LOOP VOLUME(0.5)"));
    check({
        {"PLAYMP3 m, 1, 0.5", "PlayMp3 M loop 1 volume 0.5 events []"},
        {"PLAYMP3 m, x", "PlayMp3 M loop X volume - events []"},
        {"PLAYMP3 m VOLUME(0.3)", "PlayMp3 M loop - volume 0.3 events []"},
        {"PLAYMP3 m, 0 EVENTSON(1, 2)", "PlayMp3 M loop 0 volume - events [1, 2]"},
    });
}

// Units dump as their enum integers: milliseconds 0, second or seconds 1, minute or minutes 2.
// AFTER and EVERY are matched in any letter case.
TEST(BuilderStatements, TimerModesAndUnitsIgnoreLetterCase) {
    check({
        {"CALL TIMER t() after 1 second AS \"a\"", "CallTimer T [] AFTER 1 unit 1 AS \"a\""},
        {"CALL TIMER t() After 1 Seconds AS \"a\"", "CallTimer T [] AFTER 1 unit 1 AS \"a\""},
        {"CALL TIMER t() AFTER 1 SECOND AS \"a\"", "CallTimer T [] AFTER 1 unit 1 AS \"a\""},
        {"CALL TIMER t() every 1 minute AS \"a\"", "CallTimer T [] EVERY 1 unit 2 AS \"a\""},
        {"CALL TIMER t() EVERY 1 MINUTES AS \"a\"", "CallTimer T [] EVERY 1 unit 2 AS \"a\""},
        {"CALL TIMER t() EVERY 16 milliseconds AS \"a\"",
         "CallTimer T [] EVERY 16 unit 0 AS \"a\""},
    });
}

// A trailing comma or semicolon, or a lone semicolon, sets no_newline. The separators themselves
// leave no empty items behind: "PRINT ;" has an empty item list.
TEST(BuilderStatements, FadeDirectionAndPrintSeparators) {
    check({
        {"FADEMP3 In s DURATION 1", "FadeMp3 S in 1"},
        {"FADEMUSIC out s DURATION 1", "FadeMusic S out 1"},
        {"PRINT a; b", "Print [A, B] rate - no_newline false words false"},
        {"PRINT a, b,", "Print [A, B] rate - no_newline true words false"},
        {"PRINT ;", "Print [] rate - no_newline true words false"},
    });
}

// A handle above 255 must not become another handle (0 used to be the
// stand-in, which could write into whatever file #0 was): the number is kept
// for the interpreter to refuse.
TEST(BuilderStatements, FileHandleNumbersAboveTheRangeAreKept) {
    // Leading zeros are dropped (#007 is 7). A literal too large for the handle type is kept as
    // 4294967295, the largest 32-bit unsigned value, not reduced to a small handle.
    check({
        {"CLOSE #007, #0, #255", "Close [7, 0, 255]"},
        {"CLOSE #256, #999", "Close [256, 999]"},
        {"CLOSE #99999999999999999999", "Close [4294967295]"},
        {"PRINT #300, x", "PrintFile #300 [X]"},
        {"OPEN \"f\" FOR OUTPUT AS #1000", "OpenFile \"f\" #1000 mode 1"},
        {"READ #512, a", "Read #512 [A]"},
        {"RESTORE #256", "Restore #256"},
    });
}

}  // namespace
}  // namespace vezezavor::builder
