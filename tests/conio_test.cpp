// Unit tests of the emulated console: windows, cursor, window output, ordinary output, line
// insert and delete, colours, keys and the device calls.
#include "console/conio.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/conio_internal.h"
#include "support/fake_device.h"

namespace {

using conio::screen;

// Fills every cell of screen row y with the letter 'a' + y - 1, so moved rows can be told apart.
void label_rows() {
  // Changes only the characters; the colours of the cells stay as they are. With 25 rows the
  // labels run from 'a' in row 1 to 'y' in row 25, which is how the expected strings below are
  // read.
  for (int y = 1; y <= conio::kRows; ++y) {
    for (auto& c : screen().cells[y - 1]) c.ch = static_cast<unsigned char>('a' + y - 1);
  }
}

// The first byte of every screen row, top to bottom.
std::string first_column() {
  // Spells the order of the rows in one string: a labelled, untouched screen gives
  // "abcdefghijklmnopqrstuvwxy", a lost row is a missing letter and a blanked row a space.
  std::string s;
  for (int y = 1; y <= conio::kRows; ++y) s += static_cast<char>(screen().cells[y - 1][0].ch);
  return s;
}

// Used as the left margin of an expected row: text starting in screen column 10 is written as
// spaces(9) plus the text.
std::string spaces(int n) {
  return std::string(static_cast<std::size_t>(n), ' ');
}

// One row of the table for ScreenCase: a starting screen, the calls to make and the state they
// must leave. Only the listed rows are compared, so a case that must leave a neighbouring row
// alone lists that row too, with "" for a blank one.
struct Case {
  const char* name;
  bool labelled;                                  // start from label_rows() instead of blanks
  void (*ops)();                                  // the operations under test
  std::vector<std::pair<int, std::string>> rows;  // screen row and its text, trailing blanks cut
  std::string column1;                            // first bytes of all rows, when not empty
  int x, y;                                       // the cursor afterwards, screen coordinates
};

// A failing case is named by its name, not by the bytes of its pointers.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class ScreenCase : public testing::TestWithParam<Case> {
 protected:
  // The cases run in one process on one shared screen(), so each needs a fresh start; many of them
  // write without a gotoxy and count on the cursor being at column 1, row 1.
  void SetUp() override { support::install(); }
};

TEST_P(ScreenCase, LeavesCellsAndCursor) {
  const Case& c = GetParam();
  // Labels go on before the operations, since it is the movement of the labelled rows that is
  // checked.
  if (c.labelled) label_rows();
  c.ops();
  for (const auto& [y, text] : c.rows) EXPECT_EQ(support::row_trimmed(y), text) << "row " << y;
  if (!c.column1.empty()) {
    EXPECT_EQ(first_column(), c.column1);
  }
  EXPECT_EQ(screen().x, c.x);
  EXPECT_EQ(screen().y, c.y);
  // No case in the table may ring the bell; the ordinary output cases write "\a" and expect it as
  // a glyph.
  EXPECT_EQ(support::record().bells, 0);
}

const Case kCases[] = {
    {"window_homes_cursor_and_gotoxy_is_window_relative",
     false,
     [] {
       // The window's corner is screen column 10, row 5, so "H" lands there. gotoxy(2, 3) then
       // means column 10 + 1 = 11, row 5 + 2 = 7, and writing "A" leaves the cursor in column 12.
       conio::window(10, 5, 20, 8);
       conio::cputs("H");
       conio::gotoxy(2, 3);
       conio::cputs("A");
     },
     {{5, spaces(9) + "H"}, {7, spaces(10) + "A"}},
     "",
     12,
     7},
    {"gotoxy_outside_window_is_ignored",
     false,
     [] {
       conio::window(10, 5, 20, 8);
       conio::gotoxy(3, 2);
       // The window is 11 columns by 4 rows, so 12 and 5 are the first values past its far edges
       // and 0 the first before its near ones. The cursor must stay at screen column 12, row 6,
       // where "B" is then drawn.
       const std::pair<int, int> outside[] = {{0, 1}, {12, 1}, {1, 0}, {1, 5}, {-5, -5}};
       for (auto [x, y] : outside) conio::gotoxy(x, y);
       conio::cputs("B");
     },
     {{6, spaces(11) + "B"}},
     "",
     13,
     6},
    {"invalid_window_is_ignored_and_keeps_cursor",
     false,
     [] {
       conio::window(5, 5, 10, 10);
       conio::gotoxy(3, 2);
       // Each call breaks one rule: left edge below 1, right edge past 80, left past right, top
       // past bottom, top below 1, bottom past 25. An accepted one would home the cursor, but "C"
       // must still land in column 7, row 6.
       conio::window(0, 1, 80, 25);
       conio::window(1, 1, 81, 25);
       conio::window(10, 1, 9, 25);
       conio::window(1, 5, 80, 4);
       conio::window(1, 0, 80, 25);
       conio::window(1, 1, 80, 26);
       conio::cputs("C");
       conio::gotoxy(7, 1);  // fits the whole screen, not the 6-column window
       conio::cputs("D");
     },
     {{6, spaces(6) + "CD"}},
     "",
     9,
     6},
    {"cputs_wraps_at_window_right_edge",
     false,
     [] {
       conio::window(10, 5, 14, 7);
       // The window is 5 columns wide: "abcde" fills row 5, and "fg" goes on in column 10 of row
       // 6, not in column 1 of the screen.
       conio::cputs("abcdefg");
     },
     {{5, spaces(9) + "abcde"}, {6, spaces(9) + "fg"}, {4, ""}, {7, ""}},
     "",
     12,
     6},
    {"cputs_backspace_goes_back_one_but_not_past_left_edge",
     false,
     [] {
       conio::window(5, 1, 20, 3);
       // The first two backspaces find the cursor at the left edge and do nothing. After "ab" it
       // is in column 7; three more take it to 6, 5 and again 5, so "c" replaces "a", "b" survives
       // and the cursor ends in column 6.
       conio::cputs("\b\bab\b\b\bc");
     },
     {{1, spaces(4) + "cb"}},
     "",
     6,
     1},
    {"cputs_backspace_lets_next_char_overwrite",
     false,
     [] { conio::cputs("ab\bc"); },
     {{1, "ac"}},
     "",
     3,
     1},
    {"cputs_line_feed_moves_down_without_return",
     false,
     [] {
       conio::window(3, 1, 20, 5);
       // After "ab" the cursor is in column 5, and the line feed changes only the row, so "cd"
       // takes columns 5 and 6 of row 2.
       conio::cputs("ab\ncd");
     },
     {{1, "  ab"}, {2, "    cd"}},
     "",
     7,
     2},
    {"cputs_carriage_return_goes_to_window_left_edge",
     false,
     [] {
       conio::window(5, 1, 20, 3);
       // The return alone stays on the row, so "X" overwrites "a". The second return is what puts
       // "de" at the window's left edge, as the line feed by itself keeps the column.
       conio::cputs("abc\rX\r\nde");
     },
     {{1, spaces(4) + "Xbc"}, {2, spaces(4) + "de"}},
     "",
     7,
     2},
    {"cputs_line_feed_at_window_bottom_scrolls_window",
     false,
     [] {
       conio::window(1, 1, 10, 2);
       // The second line feed comes on the window's last row: "a" scrolls out, "b" moves up to row
       // 1, and "c" is drawn in column 3 because the column is kept.
       conio::cputs("a\nb\nc");
     },
     {{1, " b"}, {2, "  c"}, {3, ""}},
     "",
     4,
     2},
    {"cputs_draws_byte_zero_as_a_cell",
     false,
     [] { conio::cputs(std::string_view("a\0b", 3)); },
     {{1, std::string("a\0b", 3)}},
     "",
     4,
     1},
    {"cputs_draws_other_controls_as_glyphs",
     false,
     [] { conio::cputs("\t\x1b\x7f\xff"); },
     {{1, "\t\x1b\x7f\xff"}},
     "",
     5,
     1},
    {"tty_puts_is_not_confined_to_the_window",
     false,
     [] {
       conio::window(10, 5, 14, 6);
       // Eight characters from column 10 reach column 17, past the window's right edge at 14,
       // without wrapping.
       conio::tty_puts("abcdefgh");
     },
     {{5, spaces(9) + "abcdefgh"}, {6, ""}},
     "",
     18,
     5},
    {"tty_puts_wraps_at_column_80",
     false,
     [] {
       conio::gotoxy(79, 1);
       conio::tty_puts("abc");
     },
     {{1, spaces(78) + "ab"}, {2, "c"}},
     "",
     2,
     2},
    {"tty_puts_char_in_column_80_moves_on_at_once",
     false,
     [] {
       conio::gotoxy(80, 3);
       conio::tty_puts("z");
     },
     {{3, spaces(79) + "z"}, {4, ""}},
     "",
     1,
     4},
    {"tty_puts_literal_line_break_goes_to_column_1",
     false,
     [] {
       conio::gotoxy(5, 3);
       conio::tty_puts("ab\ncd");
     },
     {{3, "    ab"}, {4, "cd"}},
     "",
     3,
     4},
    {"tty_puts_line_break_in_pane_window_still_goes_to_column_1",
     false,
     [] {
       conio::window(10, 7, 80, 23);
       conio::tty_puts("ab\ncd");
     },
     {{7, spaces(9) + "ab"}, {8, "cd"}},
     "",
     3,
     8},
    {"tty_puts_other_controls_are_glyphs",
     false,
     [] { conio::tty_puts("a\rb\a"); },
     {{1, "a\rb\a"}},
     "",
     5,
     1},
    {"tty_put_glyphs_draws_every_byte_and_never_moves_the_cursor",
     false,
     [] {
       // The seven bytes, line feed and escape among them, take seven cells, so "|" follows in
       // column 8. Only the line break given to tty_puts starts row 2.
       conio::tty_put_glyphs("a\nb\x1b[2J");
       conio::tty_puts("|\n");
       // The explicit length keeps the zero byte, at which a plain C string would end.
       conio::tty_put_glyphs(std::string_view("\a\b\r\n\0", 5));
     },
     {{1, "a\nb\x1b[2J|"}, {2, std::string("\a\b\r\n\0", 5)}},
     "",
     6,
     2},
    {"tty_put_glyphs_moves_on_from_column_80_and_scrolls_below_row_25",
     true,
     [] {
       conio::gotoxy(80, 25);
       // The line feed is drawn as a glyph in the last cell, which scrolls the screen at once;
       // that row is then row 24, and "e" starts the new row 25.
       conio::tty_put_glyphs("\ne");
     },
     {{24, std::string(79, 'y') + "\n"}, {25, "e"}},
     "bcdefghijklmnopqrstuvwxye",
     2,
     25},
    {"tty_puts_scrolls_whole_screen_below_row_25",
     true,
     [] {
       conio::window(1, 7, 80, 23);
       // The cursor is set directly because gotoxy is relative to the window and ignores positions
       // outside it, and row 25 lies below this one.
       conio::screen().x = 1;
       conio::screen().y = 25;
       conio::tty_puts("z\nq");
     },
     {{24, "z" + std::string(79, 'y')}, {25, "q"}},
     "bcdefghijklmnopqrstuvwxzq",
     2,
     25},
    {"tty_puts_char_in_last_cell_scrolls_at_once",
     true,
     [] {
       conio::gotoxy(80, 25);
       conio::tty_puts("e");
     },
     {{24, std::string(79, 'y') + "e"}, {25, ""}},
     "bcdefghijklmnopqrstuvwxy ",
     1,
     25},
    {"insline_in_pane_moves_rows_below_down_within_the_pane",
     true,
     [] {
       conio::window(1, 7, 80, 23);
       conio::gotoxy(1, 3);
       // Window row 3 is screen row 9. Rows 9 to 22 move down by one and 'w' of row 23 is lost,
       // while 'x' and 'y' below the pane stay.
       conio::insline();
     },
     {{9, ""}},
     "abcdefgh ijklmnopqrstuvxy",
     1,
     9},
    {"insline_at_pane_top_loses_the_pane_last_row",
     true,
     [] {
       conio::window(1, 7, 80, 23);
       conio::insline();
     },
     {{7, ""}},
     "abcdef ghijklmnopqrstuvxy",
     1,
     7},
    {"delline_in_pane_moves_rows_below_up_within_the_pane",
     true,
     [] {
       conio::window(1, 7, 80, 23);
       conio::gotoxy(5, 3);
       // Row 9, the 'i', goes; 'j' to 'w' move up and row 23 becomes blank. The cursor keeps its
       // column 5, which is why the case does not start from column 1.
       conio::delline();
     },
     {{23, ""}},
     "abcdefghjklmnopqrstuvw xy",
     5,
     9},
    {"delline_at_pane_bottom_blanks_only_that_row",
     true,
     [] {
       conio::window(1, 7, 80, 23);
       conio::gotoxy(1, 17);
       conio::delline();
     },
     {{22, std::string(80, 'v')}, {23, ""}},
     "abcdefghijklmnopqrstuv xy",
     1,
     23},
};

// GoogleTest takes these names as parts of test names, so each must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Console, ScreenCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

class Console : public testing::Test {
 protected:
  void SetUp() override { support::install(); }
};

TEST_F(Console, ClrscrOfSubWindowLeavesTheRestAndUsesCurrentColour) {
  label_rows();
  conio::window(3, 2, 5, 3);
  // Moves the cursor off the window's corner, so that its return there by clrscr can be seen.
  conio::gotoxy(2, 2);
  screen().attr = 0x1E;
  conio::clrscr();
  EXPECT_EQ(support::row(1), std::string(80, 'a'));
  EXPECT_EQ(support::row(2), "bb   " + std::string(75, 'b'));
  EXPECT_EQ(support::row(3), "cc   " + std::string(75, 'c'));
  EXPECT_EQ(support::row(4), std::string(80, 'd'));
  // Cells count from 0 and the screen from 1: [1][2] is row 2, column 3, the window's first cell,
  // [2][4] its last, and [1][5] the first cell to its right.
  EXPECT_EQ(screen().cells[1][2].attr, 0x1E);
  EXPECT_EQ(screen().cells[2][4].attr, 0x1E);
  EXPECT_EQ(screen().cells[1][5].attr, conio::kLightGrey);
  EXPECT_EQ(screen().x, 3);
  EXPECT_EQ(screen().y, 2);
}

// Only the window's rows and columns move; the new bottom row is blank in the current colour.
TEST_F(Console, CputsAtWindowBottomScrollsOnlyTheWindow) {
  label_rows();
  conio::window(10, 5, 14, 6);
  conio::clrscr();
  // Set after clrscr, so a blank cell with this colour can only come from the scroll.
  screen().attr = 0x2A;
  // The window holds 5 x 2 = 10 cells. The tenth character scrolls "abcde" out, and the eleventh,
  // "k", starts the new bottom row.
  conio::cputs("abcdefghijk");
  const std::string e(9, 'e'), f(9, 'f');
  EXPECT_EQ(support::row(4), std::string(80, 'd'));
  EXPECT_EQ(support::row(5), e + "fghij" + std::string(66, 'e'));
  EXPECT_EQ(support::row(6), f + "k    " + std::string(66, 'f'));
  EXPECT_EQ(support::row(7), std::string(80, 'g'));
  EXPECT_EQ(screen().cells[5][9].attr, 0x2A);   // k
  EXPECT_EQ(screen().cells[5][10].attr, 0x2A);  // the blank row entered
  EXPECT_EQ(screen().cells[5][14].attr, conio::kLightGrey);
  EXPECT_EQ(screen().x, 11);
  EXPECT_EQ(screen().y, 6);
}

// The wrap is immediate: filling the window's last cell scrolls before any further output.
TEST_F(Console, CputsFillingLastWindowCellScrollsAtOnce) {
  conio::window(10, 5, 14, 6);
  conio::cputs("abcdefghij");
  EXPECT_EQ(support::row_trimmed(5), spaces(9) + "fghij");
  EXPECT_EQ(support::row_trimmed(6), "");
  EXPECT_EQ(screen().x, 10);
  EXPECT_EQ(screen().y, 6);
}

TEST_F(Console, CputsBellSoundsAndDrawsNothing) {
  conio::cputs("a\ab\a");
  EXPECT_EQ(support::row_trimmed(1), "ab");
  EXPECT_EQ(support::record().bells, 2);
  EXPECT_EQ(screen().x, 3);
}

TEST_F(Console, CputsUsesCurrentColour) {
  screen().attr = 0x40;
  conio::textcolor(conio::kWhite);
  conio::cputs("xy");
  EXPECT_EQ(screen().cells[0][0].attr, 0x4F);
  EXPECT_EQ(screen().cells[0][1].attr, 0x4F);
  EXPECT_EQ(screen().cells[0][2].attr, conio::kLightGrey);
}

// A cursor left below the window by ordinary output is brought back inside before drawing.
TEST_F(Console, CputsNeverDrawsOutsideTheWindow) {
  conio::window(10, 7, 20, 9);
  screen().x = 30;
  screen().y = 3;
  // Column 30 is brought back to the right edge, 20, and row 3 to the top, 7, so "w" appears in
  // column 20 of row 7.
  conio::cputs("w");
  EXPECT_EQ(support::row_trimmed(3), "");
  EXPECT_EQ(support::row_trimmed(7), spaces(19) + "w");
}

TEST_F(Console, TextcolorKeepsBackground) {
  screen().attr = 0x17;
  conio::textcolor(conio::kWhite);
  EXPECT_EQ(screen().attr, 0x1F);
  conio::textcolor(0x72);  // only the low nibble is a foreground
  EXPECT_EQ(screen().attr, 0x12);
}

TEST_F(Console, TtyOutputKeepsCellColours) {
  screen().attr = 0x1E;
  conio::clrscr();
  // Makes the current colour differ from that of the cells, so output that coloured its cells
  // would show.
  conio::textcolor(conio::kLightGrey);
  conio::tty_puts("ab\n");
  conio::tty_put_glyphs("cd");
  EXPECT_EQ(support::row_trimmed(1), "ab");
  for (int x : {0, 1}) {
    EXPECT_EQ(screen().cells[0][x].attr, 0x1E);
    EXPECT_EQ(screen().cells[1][x].attr, 0x1E);
  }
}

// The row entering at the bottom is blank and keeps the colours the bottom row had.
TEST_F(Console, TtyScrollKeepsBottomRowColours) {
  for (auto& c : screen().cells[23]) c = {'p', 0x20};
  for (auto& c : screen().cells[24]) c = {'q', 0x30};
  // A third colour, unlike those of both rows, to tell the kept 0x30 from the current colour.
  screen().attr = 0x05;
  conio::gotoxy(1, 25);
  conio::tty_puts("\n");
  EXPECT_EQ(support::row(24), std::string(80, 'q'));
  EXPECT_EQ(support::row_trimmed(25), "");
  EXPECT_EQ(screen().cells[23][0].attr, 0x30);
  EXPECT_EQ(screen().cells[24][79].attr, 0x30);
}

TEST_F(Console, InslineAndDellineBlankInCurrentColourWithinWindowColumns) {
  label_rows();
  conio::window(5, 3, 10, 6);
  screen().attr = 0x3B;
  conio::gotoxy(1, 2);
  conio::delline();
  EXPECT_EQ(support::row(4), std::string(4, 'd') + "eeeeee" + std::string(70, 'd'));
  EXPECT_EQ(support::row(6), std::string(4, 'f') + "      " + std::string(70, 'f'));
  EXPECT_EQ(screen().cells[5][4].attr, 0x3B);
  // The cursor is still on row 4, so this moves 'e' and 'f' back to rows 5 and 6 and leaves the
  // blank row at 4 instead of 6.
  conio::insline();
  EXPECT_EQ(support::row(4), std::string(4, 'd') + "      " + std::string(70, 'd'));
  EXPECT_EQ(support::row(5), std::string(4, 'e') + "eeeeee" + std::string(70, 'e'));
  EXPECT_EQ(support::row(6), std::string(4, 'f') + "ffffff" + std::string(70, 'f'));
  EXPECT_EQ(screen().cells[3][9].attr, 0x3B);
  EXPECT_EQ(support::row(7), std::string(80, 'g'));
  EXPECT_EQ(screen().x, 5);
  EXPECT_EQ(screen().y, 4);
}

// Text longer than a row runs on row after row, the file's text and the program's alike.
TEST_F(Console, LongTextRunsOnRowAfterRow) {
  conio::tty_puts("<");
  conio::tty_put_glyphs(std::string(300, 'k'));
  conio::tty_puts(">");
  EXPECT_EQ(support::row(1), std::string("<").append(79, 'k'));  // not "<" + : -Wrestrict at -O3
  // Row 1 takes 79 of the 300 and rows 2 and 3 take 160, leaving 61 for row 4; ">" is then in
  // column 62 and the cursor in 63.
  EXPECT_EQ(support::row(4), std::string(61, 'k') + ">" + spaces(18));
  EXPECT_EQ(screen().x, 63);
  EXPECT_EQ(screen().y, 4);
}

TEST_F(Console, GetchSplitsSpecialKeysAndShowsBeforeWaiting) {
  support::key('a');
  support::special(conio::kScanPgDn);
  support::key(3);  // Ctrl-C is an ordinary key
  EXPECT_EQ(conio::getch(), 'a');
  EXPECT_EQ(conio::getch(), 0);
  EXPECT_EQ(conio::getch(), conio::kScanPgDn);
  EXPECT_EQ(conio::getch(), 3);
  EXPECT_EQ(support::record().shows, 3);  // the pending scan code needs no wait
}

TEST_F(Console, ResetScreenDropsPendingScanCode) {
  support::special(conio::kScanUp);
  support::key('x');
  EXPECT_EQ(conio::getch(), 0);
  conio::reset_screen();
  // The scan code of the special key is gone, but a key still waiting in the device is not.
  EXPECT_EQ(conio::getch(), 'x');
}

// At namespace scope because the device's functions below are lambdas that capture nothing.
std::string order;  // what the ordering device saw, in sequence

TEST_F(Console, DelayAndGetchShowTheScreenFirst) {
  // Static, so the address given to set_device stays valid after the test returns. The entries
  // left null must be passed over, as the last two calls check.
  static const conio::Device device{[](const conio::Screen&) { order += "show "; },
                                    [] {
                                      order += "key ";
                                      return int{'k'};
                                    },
                                    nullptr,
                                    nullptr,
                                    [](int ms) { order += "wait" + std::to_string(ms) + " "; },
                                    nullptr};
  order.clear();
  conio::set_device(&device);
  conio::delay(4000);
  EXPECT_EQ(conio::getch(), 'k');
  EXPECT_EQ(order, "show wait4000 show key ");
  conio::cputs("\a");  // a device without a bell is fine
  conio::sound(440);
}

TEST_F(Console, SoundAndNosoundDriveTheTone) {
  conio::sound(880);
  conio::nosound();
  conio::delay(120);
  // Turning the tone off reaches the device as a tone of 0.
  EXPECT_EQ(support::record().tones, (std::vector<int>{880, 0}));
  EXPECT_EQ(support::record().waits, std::vector<int>{120});
}

TEST_F(Console, CursorTypeZeroHidesOthersShow) {
  conio::_setcursortype(0);
  EXPECT_FALSE(screen().cursor_visible);
  conio::_setcursortype(2);
  EXPECT_TRUE(screen().cursor_visible);
  conio::_setcursortype(0);
  conio::_setcursortype(1);
  EXPECT_TRUE(screen().cursor_visible);
}

// kbhit asks the device, except for the second half of a special key, which getch holds itself.
TEST_F(Console, KbhitTellsAWaitingKeyWithoutTakingIt) {
  EXPECT_FALSE(conio::kbhit());
  support::special(conio::kScanDown);
  EXPECT_TRUE(conio::kbhit());
  EXPECT_EQ(conio::getch(), 0);
  EXPECT_TRUE(conio::kbhit()) << "the scan code of the special key still waits";
  EXPECT_EQ(conio::getch(), conio::kScanDown);
  EXPECT_FALSE(conio::kbhit());
  // Of the four kbhit calls, the third is answered by the held scan code.
  EXPECT_EQ(support::record().key_checks, 3) << "the device is asked only when getch holds nothing";
}

// Without a device nothing blocks: getch answers Esc so key loops end, the rest do nothing.
TEST_F(Console, WithoutDeviceNothingBlocks) {
  conio::set_device(nullptr);
  EXPECT_FALSE(conio::kbhit());
  // 27 is Esc, the key on which message_loop in tarnwick.cpp ends.
  EXPECT_EQ(conio::getch(), 27);
  conio::show();
  conio::delay(10);
  conio::sound(440);
  conio::nosound();
  conio::cputs("\ax");
  EXPECT_EQ(support::row_trimmed(1), "x");
}

TEST_F(Console, ResetScreenRestoresDefaults) {
  conio::window(2, 2, 9, 9);
  conio::textcolor(conio::kWhite);
  conio::cputs("junk");
  conio::_setcursortype(0);
  conio::reset_screen();
  const conio::Screen& s = screen();
  EXPECT_EQ(support::row_trimmed(2), "");
  // This cell, row 2, column 2, held the white "j", so both its character and its colour had to be
  // reset.
  EXPECT_EQ(s.cells[1][1].attr, conio::kLightGrey);
  EXPECT_EQ((std::vector<int>{s.left, s.top, s.right, s.bottom, s.x, s.y}),
            (std::vector<int>{1, 1, 80, 25, 1, 1}));
  EXPECT_EQ(s.attr, conio::kLightGrey);
  EXPECT_TRUE(s.cursor_visible);
}

}  // namespace
