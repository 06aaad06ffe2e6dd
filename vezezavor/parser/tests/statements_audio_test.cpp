// Sound clip, tune, tone and music-bank statements.

#include <gtest/gtest.h>

#include "statements_test_util.hpp"

namespace vezezavor::parser {
namespace {

using testing::expect_outcomes;
using testing::OutcomeCase;

// Each case gives the shape of every statement, joined by " | " when colons separate several
// statements. A statement with no child nodes shows as one leaf with its text, like
// stopwav_stmt"STOPWAV". Optional operands appear only when they are given, and the minus in AT
// (-1, 0) shows as a unary_expr.
TEST(ParserCoreAudio, Shapes) {
    // Keywords here are matched without a word boundary. "PLAYMP3 M$LOOP" takes LOOP as a
    // modifier, because the identifier ends at its dollar sign. "FADEMP3 INTRO$" reads the
    // direction IN and then the clip TRO$. The blanks inside "STOP  \t PLAY" stay in that leaf's
    // text.
    const OutcomeCase cases[] = {
        {"LOADWAV F$, B$", "audio_stmt(loadwav_stmt(ident\"F$\" ident\"B$\"))"},
        {"LOADMP3 \"a.mp3\", \"a\"",
         "audio_stmt(loadmp3_stmt(string\"\"a.mp3\"\" string\"\"a\"\"))"},
        {"PLAYWAV B$", "audio_stmt(playwav_stmt(ident\"B$\"))"},
        {"PLAYWAV B$, 1", "audio_stmt(playwav_stmt(ident\"B$\" number\"1\"))"},
        {"PLAYWAV B$, 1, 0.5", "audio_stmt(playwav_stmt(ident\"B$\" number\"1\" number\"0.5\"))"},
        {"PLAYWAV B$, 1, 0.5 AT (-1, 0)",
         "audio_stmt(playwav_stmt(ident\"B$\" number\"1\" number\"0.5\" "
         "playwav_at(unary_expr(number\"1\") number\"0\")))"},
        {"PLAYWAV B$ AT(0.5, 0)",
         "audio_stmt(playwav_stmt(ident\"B$\" playwav_at(number\"0.5\" number\"0\")))"},
        // The modifier form may be empty.
        {"PLAYMP3 M$", "audio_stmt(playmp3_stmt(ident\"M$\" playmp3_modifiers\"\"))"},
        {"PLAYMP3 M$, 1, 0.8 EVENTSON(2.5, 10)",
         "audio_stmt(playmp3_stmt(ident\"M$\" playmp3_positional(number\"1\" number\"0.8\" "
         "eventson_clause(number\"2.5\" number\"10\"))))"},
        {"PLAYMP3 M$ LOOP VOLUME(0.5) EVENTSON(3)",
         "audio_stmt(playmp3_stmt(ident\"M$\" playmp3_modifiers(playmp3_loop_mod\"LOOP\" "
         "playmp3_volume_mod(number\"0.5\") eventson_clause(number\"3\"))))"},
        {"PLAYMP3 M$LOOP",
         "audio_stmt(playmp3_stmt(ident\"M$\" playmp3_modifiers(playmp3_loop_mod\"LOOP\")))"},
        {"PLAYMP3 M$ LOOPVOLUME(1)",
         "audio_stmt(playmp3_stmt(ident\"M$\" playmp3_modifiers(playmp3_loop_mod\"LOOP\" "
         "playmp3_volume_mod(number\"1\"))))"},
        {"FADEMP3 OUT M$ DURATION 2",
         "audio_stmt(fademp3_stmt(fade_direction\"OUT\" ident\"M$\" number\"2\"))"},
        {"fademp3 out M$ duration 2",
         "audio_stmt(fademp3_stmt(fade_direction\"out\" ident\"M$\" number\"2\"))"},
        {"FADEMP3 INTRO$ DURATION2",
         "audio_stmt(fademp3_stmt(fade_direction\"IN\" ident\"TRO$\" number\"2\"))"},
        {"FADEMUSIC IN S$ DURATION 3",
         "audio_stmt(fademusic_stmt(fade_direction\"IN\" ident\"S$\" number\"3\"))"},
        {"STOPWAV", "audio_stmt(stopwav_stmt\"STOPWAV\")"},
        {"STOPWAV W$", "audio_stmt(stopwav_stmt(ident\"W$\"))"},
        {"STOPMP3", "audio_stmt(stopmp3_stmt\"STOPMP3\")"},
        {"PLAY T$", "audio_stmt(play_stmt(ident\"T$\"))"},
        {"PLAY BACKGROUND T$", "audio_stmt(play_stmt(play_background\"BACKGROUND\" ident\"T$\"))"},
        {"PLAYBACKGROUND T$", "audio_stmt(play_stmt(play_background\"BACKGROUND\" ident\"T$\"))"},
        {"PLAY BACKGROUNDTUNE$",
         "audio_stmt(play_stmt(play_background\"BACKGROUND\" ident\"TUNE$\"))"},
        {"STOP PLAY", "audio_stmt(stop_play_stmt\"STOP PLAY\")"},
        {"STOPPLAY", "audio_stmt(stop_play_stmt\"STOPPLAY\")"},
        {"STOP  \t PLAY", "audio_stmt(stop_play_stmt\"STOP  \t PLAY\")"},
        {"SOUND 440, 18.2", "audio_stmt(sound_stmt(number\"440\" number\"18.2\"))"},
        {"BEEP", "audio_stmt(beep_stmt(word_boundary\"\"))"},
        {"BEEP : BEEP",
         "audio_stmt(beep_stmt(word_boundary\"\")) | audio_stmt(beep_stmt(word_boundary\"\"))"},
        {"BEEP : REM DONE", "audio_stmt(beep_stmt(word_boundary\"\")) | comment_stmt\"REM DONE\""},
        {"BEEP ' x\n", "audio_stmt(beep_stmt(word_boundary\"\"))"},
        {"PLAYMUSIC \"theme\"", "audio_stmt(playmusic_stmt(string\"\"theme\"\"))"},
        {"STOPMUSIC", "audio_stmt(stopmusic_stmt(word_boundary\"\"))"},
        {"PAUSEMUSIC", "audio_stmt(pausemusic_stmt(word_boundary\"\"))"},
        {"RESUMEMUSIC", "audio_stmt(resumemusic_stmt(word_boundary\"\"))"},
    };
    expect_outcomes(cases);
}

// An error reads "line:column message". When an operand is missing, the column is one past the
// last character read: "LOADWAV B$" is 10 characters, so the second operand is expected at column
// 11.
TEST(ParserCoreAudio, SyntaxErrors) {
    // PLAYMP3 modifiers must come in a fixed order, so LOOP after VOLUME(0.5) fails at column 24,
    // where LOOP starts. VOLUME without brackets fails at its own start, column 12.
    const OutcomeCase cases[] = {
        {"LOADWAV B$", "1:11 expected kw_or, kw_and, kw_mod, comparison_op, add_op, or postfix_op"},
        {"PLAYWAV B$, , 0.5", "1:13 expected not_expr"},
        {"PLAYWAV B$, 1, 0.5, 2",
         "1:19 expected EOI, kw_or, kw_and, kw_mod, comparison_op, add_op, postfix_op, or "
         "playwav_at"},
        {"PLAYWAV B$ AT (1, 2), 1", "1:21 expected EOI"},
        {"PLAYMP3 M$ VOLUME(0.5) LOOP", "1:24 expected EOI or eventson_clause"},
        {"PLAYMP3 M$, 1 LOOP",
         "1:15 expected EOI, kw_or, kw_and, kw_mod, comparison_op, add_op, postfix_op, or "
         "eventson_clause"},
        {"PLAYMP3 M$ VOLUME 0.5",
         "1:12 expected EOI, kw_or, kw_and, kw_mod, comparison_op, add_op, postfix_op, "
         "eventson_clause, playmp3_positional, playmp3_loop_mod, or playmp3_volume_mod"},
        {"FADEMP3 M$ OUT DURATION 2", "1:9 expected fade_direction or lvalue_postfix"},
        {"FADEMP3 IN M$",
         "1:14 expected kw_or, kw_and, kw_mod, comparison_op, add_op, or postfix_op"},
        // BACKGROUND is taken as the keyword and is not read again as the tune.
        {"PLAY BACKGROUND", "1:16 expected not_expr"},
        {"SOUND 440", "1:10 expected kw_or, kw_and, kw_mod, comparison_op, add_op, or postfix_op"},
        {"BEEP 2", "1:6 expected word_boundary or lvalue_postfix"},
        {"BEEP REM DONE", "1:6 expected word_boundary or lvalue_postfix"},
        {"PAUSEMUSIC 1", "1:12 expected word_boundary or lvalue_postfix"},
    };
    expect_outcomes(cases);
}

// Longer keywords are tried before PLAY; only BEEP, SYNC and the three music
// words without operands test for the end of a word.

TEST(ParserCoreAudio, KeywordsSwallowFollowingLetters) {
    // PLAYER = 1 reads PLAY and then the comparison ER = 1. BEEP, SYNC and STOPMUSIC do test the
    // word boundary, which "=" passes, so "= 1" is left where EOI is expected. STOPPLAYING fails
    // at column 9, just after STOPPLAY. When the keyword path fails, as for BEEPER or LOADWAVS
    // with no second operand, the line is read as an assignment. ELSE is taken as the clip, so
    // BEEP at column 24 is where an operator is expected.
    const OutcomeCase cases[] = {
        {"PLAYER = 1",
         "audio_stmt(play_stmt(comparison_expr(ident\"ER\" comparison_op\"=\" number\"1\")))"},
        // PLAYMUSIC without its operand falls to PLAY with the variable MUSIC.
        {"PLAYMUSIC", "audio_stmt(play_stmt(ident\"MUSIC\"))"},
        {"PLAYWAV", "audio_stmt(play_stmt(ident\"WAV\"))"},
        {"PLAYMP3", "audio_stmt(play_stmt(ident\"MP3\"))"},
        {"PLAYWAVE = 1",
         "audio_stmt(playwav_stmt(comparison_expr(ident\"E\" comparison_op\"=\" number\"1\")))"},
        {"STOPWAVES = 0",
         "audio_stmt(stopwav_stmt(comparison_expr(ident\"ES\" comparison_op\"=\" number\"0\")))"},
        {"PLAYMUSICVOL = 1",
         "audio_stmt(playmusic_stmt(comparison_expr(ident\"VOL\" comparison_op\"=\" "
         "number\"1\")))"},
        {"STOPPLAYING = 1", "1:9 expected EOI"},
        // The "=" passes the word boundary, and "= 1" is left over.
        {"BEEP = 1", "1:6 expected EOI"},
        {"SYNC = 1", "1:6 expected EOI"},
        {"STOPMUSIC = 1", "1:11 expected EOI"},
        {"BEEPER = 1", "assignment(lvalue(ident\"BEEPER\") number\"1\")"},
        {"LOADWAVS = 1", "assignment(lvalue(ident\"LOADWAVS\") number\"1\")"},
        {"SOUNDS = 1", "assignment(lvalue(ident\"SOUNDS\") number\"1\")"},
        {"FADEMP3X = 1", "assignment(lvalue(ident\"FADEMP3X\") number\"1\")"},
        // ELSE is read as the clip name.
        {"IF A THEN STOPWAV ELSE BEEP",
         "1:24 expected EOI, kw_or, kw_and, kw_mod, comparison_op, add_op, or postfix_op"},
    };
    expect_outcomes(cases);
}

// fade_direction must come right after FADEMP3 and its blank, so the error sits at column 9, where
// M$ starts. The marker line pads with eight blanks to put the caret under M.
TEST(ParserCoreAudio, GoldenSyntaxErrorText) {
    // The direction comes right after the keyword.
    EXPECT_EQ(testing::error_text(Rule::program, "FADEMP3 M$ OUT DURATION 2"),
              " --> 1:9\n"
              "  |\n"
              "1 | FADEMP3 M$ OUT DURATION 2\n"
              "  |         ^---\n"
              "  |\n"
              "  = expected fade_direction or lvalue_postfix");
}

}  // namespace
}  // namespace vezezavor::parser
