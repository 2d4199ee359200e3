// Tests of the model terminal the update test over the database reads output through: the wrap
// with and without xenl, the scroll region, line insert and delete inside it only, erasing and
// repeating, and the reports of bytes it cannot read, on tiny terminals of real entries.
#include "support/terminfo_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* what;
  const char* term;
  std::string bytes;
  std::string screen;      // rows of a 3x5 terminal, trailing blanks left out; or the error
  int row = -2, col = -2;  // the cursor afterwards, when told
};

const std::string kAbc = "\x1b[1;1Ha\x1b[2;1Hb\x1b[3;1Hc";  // a, b and c down the first column

const Case kCases[] = {
    {"xenl defers the wrap to the next glyph", "xterm-256color", "\x1b[1;1HabcdeF", "abcde\nF\n\n",
     1, 1},
    {"a move clears a deferred wrap", "xterm-256color", "\x1b[1;1Habcde\rX", "Xbcde\n\n\n", 0, 1},
    {"am without xenl wraps at once", "adm3a", "\x1b=  abcde", "abcde\n\n\n", 1, 0},
    {"a wrap at the bottom scrolls", "ansi", "\x1b[3;1HabcdeX", "\nabcde\nX\n", 2, 1},
    {"a line feed at the region's bottom scrolls the region", "xterm-256color",
     kAbc + "\x1b[1;2r\x1b[2;1H\n", "b\n\nc\n"},
    {"a reverse index at the region's top", "xterm-256color", kAbc + "\x1b[2;3r\x1b[2;1H\x1bM",
     "a\n\nb\n"},
    {"il above the region does nothing", "xterm-256color", kAbc + "\x1b[2;3r\x1b[1;1H\x1b[L",
     "a\nb\nc\n"},
    {"il inside the region pushes down to its bottom", "xterm-256color",
     kAbc + "\x1b[1;2r\x1b[1;1H\x1b[L", "\na\nc\n"},
    {"dl by count inside the region", "xterm-256color", kAbc + "\x1b[2;3r\x1b[2;1H\x1b[2M",
     "a\n\n\n"},
    {"indn scrolls the region", "xterm-256color", kAbc + "\x1b[2S", "c\n\n\n"},
    {"ech erases without moving", "xterm-256color", "\x1b[1;1Habcde\x1b[1;2H\x1b[2X", "a  de\n\n\n",
     0, 1},
    {"el erases the rest of the row", "xterm-256color", "\x1b[1;1Habcde\x1b[1;3H\x1b[K",
     "ab\n\n\n"},
    {"rep repeats the glyph before it", "xterm-256color", "\x1b[1;1Hx\x1b[3b", "xxxx\n\n\n", 0, 4},
    {"UTF-8 glyphs", "xterm-256color", "\x1b[2;2H\xe2\x94\x80\xc3\xa9",
     "\n \xe2\x94\x80\xc3\xa9\n\n"},
    {"a control byte that is no string", "xterm-256color", "\x1b[1;1Ha\x01",
     "at byte 7: byte \\001 is no string of the entry"},
    {"a glyph before the cursor is known", "xterm-256color", "a",
     "at byte 0: a glyph while the cursor is not known"},
    {"a move by count after csr", "xterm-256color", "\x1b[1;2r\x1b[2C",
     "at byte 6: \"\\E[2C\": cuf(2) while the cursor is not known"},
    {"one string for two different things", "wy99f", "\x1b=  \x1bj",
     "at byte 4: \"\\Ej\": both ri and cud1"},
};

TEST(TerminfoScreen, ReadsEachString) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    terminal::Terminfo entry;
    terminal::TerminfoProblem problem;
    ASSERT_TRUE(terminal::read_terminfo(c.term, entry, problem)) << c.term;
    const support::TerminfoStrings strings(entry, 3, 5);
    support::TerminfoScreen term(strings, 3, 5, true);
    std::string error;
    if (term.write(c.bytes, error))
      EXPECT_EQ(term.text(), c.screen);
    else
      EXPECT_EQ(error, c.screen);
    if (c.row != -2) {
      EXPECT_EQ(term.cursor_row(), c.row);
      EXPECT_EQ(term.cursor_col(), c.col);
    }
  }
}

// Glyphs take the attributes the strings before them set; sgr0 takes them all back, and an erase
// keeps the background.
TEST(TerminfoScreen, AttributesFollowTheirStrings) {
  terminal::Terminfo entry;
  terminal::TerminfoProblem problem;
  ASSERT_TRUE(terminal::read_terminfo("xterm-256color", entry, problem));
  const support::TerminfoStrings strings(entry, 3, 5);
  support::TerminfoScreen term(strings, 3, 5, true);
  std::string error;
  ASSERT_TRUE(
      term.write("\x1b[1;1H\x1b[91m\x1b[42m\x1b[1m\x1b[7mx\x1b(B\x1b[my\x1b[44m\x1b[K", error))
      << error;
  const support::ModelCell& x = term.cell(0, 0);
  EXPECT_EQ(x.fg, 9);
  EXPECT_EQ(x.bg, 2);
  EXPECT_TRUE(x.bold && x.reverse);
  const support::ModelCell& y = term.cell(0, 1);
  EXPECT_EQ(y.fg, -1);
  EXPECT_FALSE(y.bold || y.reverse);
  EXPECT_EQ(term.cell(0, 4).bg, 4);
}

// A resize keeps what fits and forgets the cursor and the region.
TEST(TerminfoScreen, ResizeKeepsWhatFits) {
  terminal::Terminfo entry;
  terminal::TerminfoProblem problem;
  ASSERT_TRUE(terminal::read_terminfo("xterm-256color", entry, problem));
  const support::TerminfoStrings strings(entry, 3, 5);
  support::TerminfoScreen term(strings, 3, 5, true, U'.');
  std::string error;
  ASSERT_TRUE(term.write("\x1b[1;2r\x1b[1;1Habcde", error)) << error;
  term.resize(2, 3);
  EXPECT_EQ(term.text(), "abc\n...\n");
  EXPECT_EQ(term.cursor_row(), -1);
  EXPECT_EQ(term.region_bottom(), 1);
}

}  // namespace
