/*
 * Feeds byte strings to a ScreenModel and checks the row texts, cursor, attributes and clear count
 * it ends with. A table of short inputs is run twice, in one call and a byte at a time, so state
 * carried between calls is tested as well. Drawing is checked by feeding the output of
 * screen_model_draw to a second model that plays the terminal. The long inputs have no expected
 * screen written down: a model fed in one call is compared with one fed byte by byte. A model must
 * be reset before its first feed, which is also what lets a test use one again.
 */
#include "kit/screen/screen_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Rows past the end of rows are not checked, and since row texts come without trailing blanks, ""
// stands for a row that must be blank.
struct ModelCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> rows;  // the first rows' text
    int row, column;                // the cursor afterwards
};

// Must stay above model_cases, which uses it: objects in one source file are initialized in the
// order they are defined.
const std::string long_line = std::string(80, 'x');

// The cursor is where the next character goes. In CursorMoves, abcd leaves it at column 4, two
// left is 2, one down puts X at row 1, column 2, and one up puts Y at row 0, column 3, over the d.
// The literals "\x1b" "7" and "\x1b" "8c" are split because a hex escape takes in every hex digit
// that follows it.
const ModelCase model_cases[] = {
    {"Lines", "one\r\ntwo\r\n", {"one", "two", ""}, 2, 0},
    {"LineFeedKeepsTheColumn", "ab\ncd", {"ab", "  cd"}, 1, 4},
    {"BackspaceErasesWithABlank", "abc\b \b", {"ab"}, 0, 2},
    {"TabToTheNextStop", "a\tb", {"a       b"}, 0, 9},
    // The last column waits for the next character before it wraps, as an
    // ANSI terminal does: a line of 80 and CR LF is one row, not two.
    {"DeferredWrap", long_line + "\r\nnext", {long_line, "next"}, 1, 4},
    {"WrapOnTheNextCharacter", long_line + "y", {long_line, "y"}, 1, 1},
    {"ClearAndHome", "junk\r\nmore\x1b[2J\x1b[Hnew", {"new", ""}, 0, 3},
    {"FormFeedClears", "junk\fnew", {"new"}, 0, 3},
    {"CursorPosition", "\x1b[3;5Hx\x1b[1;1Hy", {"y", "", "    x"}, 0, 1},
    {"CursorMoves", "abcd\x1b[2D\x1b[BX\x1b[AY", {"abcY", "  X"}, 0, 4},
    {"EraseToTheLineEnd", "abcdef\x1b[3D\x1b[K", {"abc"}, 0, 3},
    {"SaveAndRestoreTheCursor", "ab\x1b" "7\r\n\r\nzz\x1b" "8c", {"abc", "", "zz"}, 0, 3},
    {"OtherSequencesPassOver", "a\x1b[?25lb\x1b[4hc\x1b(Bd", {"abcd"}, 0, 4},
    {"BellShowsNothing", "a\ab", {"ab"}, 0, 2},
};

class ScreenModelText : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ScreenModelText, KeepsWhatTheTerminalShows)
{
    const ModelCase& c = GetParam();
    // Whole and byte by byte: a sequence split between two writes is the same.
    for (bool bytewise : {false, true}) {
        ScreenModel model;
        screen_model_reset(&model, 25);
        if (bytewise) {
            // With one byte per call, a sequence such as ESC [ 3 ; 5 H survives only through the
            // parser state and parameters kept in the model.
            for (char byte : c.bytes) screen_model_feed(&model, &byte, 1);
        } else {
            screen_model_feed(&model, c.bytes.data(), c.bytes.size());
        }
        for (size_t row = 0; row < c.rows.size(); ++row)
            EXPECT_EQ(c.rows[row], screen_model_row_text(&model, static_cast<int>(row))) << "row " << row;
        EXPECT_EQ(c.row, model.row);
        EXPECT_EQ(c.column, model.column);
        // Holds because each case in the table ends outside a sequence; a case cut inside one
        // would have to expect false.
        EXPECT_TRUE(screen_model_idle(&model));
    }
}

// The case's name becomes part of the test's name, so it must be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Bytes, ScreenModelText, ::testing::ValuesIn(model_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenModel, ScrollsAtTheBottom)
{
    ScreenModel model;
    screen_model_reset(&model, 25);
    std::string text;
    for (int line = 1; line <= 30; ++line) text += "line " + std::to_string(line) + "\r\n";
    screen_model_feed(&model, text.data(), text.size());
    // The 30 lines and the empty row after the last CR LF make 31 rows; 25 fit, so the first 6
    // have scrolled away.
    EXPECT_EQ("line 7", screen_model_row_text(&model, 0));
    EXPECT_EQ("line 30", screen_model_row_text(&model, 23));
    EXPECT_EQ("", screen_model_row_text(&model, 24));
    EXPECT_EQ(24, model.row);
}

TEST(ScreenModel, ColoursAsThePcAttributes)
{
    ScreenModel model;
    screen_model_reset(&model, 25);
    // As the kit sends them: reset first, then bright, blink, foreground, background.
    std::string text = "\x1b[0;1;33;40mA\x1b[0;34;47mB\x1b[0;5;31;44mC\x1b[mD\x1b[1mE\x1b[22mF";
    screen_model_feed(&model, text.data(), text.size());
    // The PC attribute has blue as 1 and red as 4, the reverse of the SGR digits. Thus 33 gives 6,
    // and bright adds 8: 0x0e. For C, blink is 0x80, background 44 is 0x10 and foreground 31 is 4:
    // 0x94. D shows that an empty SGR resets, F that 22 takes bright away again.
    const uint8_t expected[] = {0x0e, 0x71, 0x94, 0x07, 0x0f, 0x07};
    for (int column = 0; column < 6; ++column)
        EXPECT_EQ(expected[column], screen_model_attribute(&model, 0, column)) << "column " << column;
    EXPECT_EQ(0x07, model.attribute);
}

TEST(ScreenModel, ClearsAreCounted)
{
    ScreenModel model;
    screen_model_reset(&model, 25);
    std::string text = "\x1b[2J\f\x1b[J\x1b" "c";
    screen_model_feed(&model, text.data(), text.size());
    EXPECT_EQ(3u, model.clears) << "ESC [ J erases below the cursor only";
}

TEST(ScreenModel, TellsWhenASequenceIsUnderWay)
{
    ScreenModel model;
    screen_model_reset(&model, 25);
    // The cut falls inside a number: the 3 here and the 1 of the next feed are one parameter, 31.
    screen_model_feed(&model, "a\x1b[0;3", 6);
    EXPECT_FALSE(screen_model_idle(&model));
    screen_model_feed(&model, "1m", 2);
    EXPECT_TRUE(screen_model_idle(&model));
}

// What screen_model_draw sends, taken by a terminal of the window's size
// (a model itself), shows what the model holds.
ScreenModel drawn_into(const ScreenModel& model, int window_rows)
{
    ScreenModel window;
    // The reset supplies the cleared window that screen_model_draw expects to draw into.
    screen_model_reset(&window, window_rows);
    std::string text = screen_model_draw(&model, window_rows, 80);
    screen_model_feed(&window, text.data(), text.size());
    return window;
}

TEST(ScreenModel, DrawsItselfIntoAWindow)
{
    ScreenModel model;
    screen_model_reset(&model, 25);
    // The last line has 86 characters, so it fills row 2 and leaves six on row 3, with the cursor
    // at column 6.
    std::string text = "\x1b[2J\x1b[H\x1b[0;1;32;40m   Title\r\n\x1b[0;37;44m blue \x1b[0;37;40m\r\nplain " + long_line;
    screen_model_feed(&model, text.data(), text.size());
    ScreenModel window = drawn_into(model, 25);
    for (int row = 0; row < 25; ++row) {
        // Row texts drop trailing blanks, so the blue blank after "blue" shows up only in the
        // attribute comparison below.
        EXPECT_EQ(screen_model_row_text(&model, row), screen_model_row_text(&window, row)) << "row " << row;
        for (int column = 0; column < 80; ++column)
            EXPECT_EQ(screen_model_attribute(&model, row, column), screen_model_attribute(&window, row, column))
                << row << "," << column;
    }
    EXPECT_EQ(model.row, window.row);
    EXPECT_EQ(model.column, window.column);
    EXPECT_EQ(model.wrap_pending, window.wrap_pending) << "the next character wraps on both";
    EXPECT_EQ(model.attribute, window.attribute);
}

TEST(ScreenModel, AShorterWindowShowsTheRowsThatEndWithTheCursor)
{
    ScreenModel model;
    screen_model_reset(&model, 25);
    std::string text;
    for (int line = 1; line <= 40; ++line) text += "\r\nline " + std::to_string(line);
    screen_model_feed(&model, text.data(), text.size());
    ScreenModel window = drawn_into(model, 23);
    EXPECT_EQ("line 18", screen_model_row_text(&window, 0));
    EXPECT_EQ("line 40", screen_model_row_text(&window, 22));
    EXPECT_EQ(22, window.row);

    // Near the top, the window shows the screen's first rows.
    screen_model_reset(&model, 25);
    screen_model_feed(&model, "top\r\nsecond", 11);
    window = drawn_into(model, 23);
    EXPECT_EQ("top", screen_model_row_text(&window, 0));
    EXPECT_EQ(1, window.row);
}

// Two models hold the same screen.
testing::AssertionResult same_model(const ScreenModel& a, const ScreenModel& b)
{
    // Both models must have been reset to the same number of rows, as a's count is used for the
    // two. The ring's top is not compared, because rows are read by their place on the screen.
    for (int row = 0; row < a.rows; ++row) {
        if (screen_model_row_text(&a, row) != screen_model_row_text(&b, row))
            return testing::AssertionFailure() << "row " << row << ": \"" << screen_model_row_text(&a, row)
                                               << "\" against \"" << screen_model_row_text(&b, row) << "\"";
        for (int column = 0; column < 80; ++column)
            if (screen_model_attribute(&a, row, column) != screen_model_attribute(&b, row, column))
                return testing::AssertionFailure() << "attribute at " << row << "," << column;
    }
    // Comparing state matters for texts that end inside a sequence, where the screen alone would
    // look the same.
    if (a.row != b.row || a.column != b.column || a.wrap_pending != b.wrap_pending || a.attribute != b.attribute ||
        a.clears != b.clears || a.state != b.state)
        return testing::AssertionFailure() << "cursor " << a.row << "," << a.column << " against " << b.row << ","
                                           << b.column << ", attribute " << int(a.attribute) << " against "
                                           << int(b.attribute) << ", clears " << a.clears << " against " << b.clears;
    return testing::AssertionSuccess();
}

// Long plain text fed whole takes the short way (only its last screen is
// written); fed a byte at a time it is written in full. Both end the same.
struct LongFeedCase {
    const char* name;
    std::string before;  // what the screen holds first
    std::string text;
};

std::string numbered_lines(int count, const char* line_end, bool coloured)
{
    std::string text;
    for (int line = 1; line <= count; ++line) {
        if (coloured && line % 7 == 0) text += "\x1b[0;1;3" + std::to_string(line % 8) + ";4" + std::to_string(line % 3) + "m";
        text += "line " + std::to_string(line) + std::string(static_cast<size_t>(line % 90), '.') + line_end;
        if (coloured && line % 11 == 0) text += "\x1b[K\x1b[2J";
    }
    return text;
}

// The short way needs more line feeds than twice the screen's rows, 50 here. FewLines, with 30,
// stays below that, and CursorMovesUp has just 10 after its upward move, where
// CursorMovesUpThenLines has 150. A new case meant for the short way needs more than 50 after
// whatever moves the cursor up.
const LongFeedCase long_feed_cases[] = {
    {"CarriageReturnLineFeed", "menu\r\n", numbered_lines(200, "\r\n", false)},
    {"LineFeedCarriageReturn", "", numbered_lines(200, "\n\r", false)},
    {"ColoursWrapsAndClears", "\x1b[0;37;44mblue\x1b[5;1H", numbered_lines(300, "\r\n", true) + "tail\x1b[0;3"},
    {"FewLines", "", numbered_lines(30, "\r\n", false)},
    // Rows full of text the long feed must scroll away or blank.
    {"OverAFullScreen", std::string(24 * 80 + 30, '#'), numbered_lines(120, "\r\n", false)},
    {"CursorMovesUp", "", numbered_lines(100, "\r\n", false) + "\x1b[3Aup" + numbered_lines(10, "\r\n", false)},
    {"LineFeedsAlone", "abc", numbered_lines(100, "\n", false)},
    {"FormFeed", "", numbered_lines(100, "\r\n", false) + "\f" + numbered_lines(3, "\r\n", false)},
    // What comes before the plain lines is taken in full, the rest the short way.
    {"ScreenDrawnThenLines", "", "\x1b[2J\x1b[H\x1b[1;32mmenu\x1b[5;10Hchoice\r\n" + numbered_lines(200, "\n\r", true)},
    {"FormFeedThenLines", "abc", "\fhead" + numbered_lines(150, "\r\n", false)},
    {"CursorMovesUpThenLines", "", numbered_lines(40, "\r\n", false) + "\x1b[3Aup\x1b(B" + numbered_lines(150, "\r\n", true)},
    {"SequenceOverALineFeed", "", numbered_lines(10, "\r\n", false) + "\x1b[2\n5H" + numbered_lines(150, "\r\n", false)},
    {"SequenceCutAtTheEnd", "", "\x1b[H" + numbered_lines(150, "\r\n", false) + "\x1b[1;3"},
};

class ScreenModelLongFeed : public ::testing::TestWithParam<LongFeedCase> {};

TEST_P(ScreenModelLongFeed, WholeIsAsByteByByte)
{
    const LongFeedCase& c = GetParam();
    ScreenModel whole, bytewise;
    screen_model_reset(&whole, 25);
    screen_model_reset(&bytewise, 25);
    screen_model_feed(&whole, c.before.data(), c.before.size());
    screen_model_feed(&bytewise, c.before.data(), c.before.size());
    // Must remain a single call: in smaller pieces the text might never hold enough line feeds at
    // once for the short way, and the test would compare the full way with itself.
    screen_model_feed(&whole, c.text.data(), c.text.size());
    for (char byte : c.text) screen_model_feed(&bytewise, &byte, 1);
    EXPECT_TRUE(same_model(whole, bytewise));
}

INSTANTIATE_TEST_SUITE_P(Texts, ScreenModelLongFeed, ::testing::ValuesIn(long_feed_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
