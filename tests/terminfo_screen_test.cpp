// Tests of the model terminal the update test over the database reads output through: the wrap
// with and without xenl, the scroll region, line insert and delete inside it only, erasing and
// repeating, the alternate character set, written blanks apart from erased cells, the rows GNU
// screen would keep in its history, and the reports of bytes it cannot read, on tiny terminals of
// real entries; and of the oracle of the code page 437 glyphs an entry's alternate set reaches.
#include "support/terminfo_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "support/alternate_set.h"
#include "support/utf8.h"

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

terminal::Terminfo entry_of(const char* term) {
  terminal::Terminfo entry;
  terminal::Error problem;
  EXPECT_TRUE(terminal::read_terminfo(term, entry, problem)) << term << ": " << problem.reason;
  return entry;
}

TEST(TerminfoScreen, ReadsEachString) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const support::TerminfoStrings strings(entry_of(c.term), 3, 5);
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
  const support::TerminfoStrings strings(entry_of("xterm-256color"), 3, 5);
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
  const support::TerminfoStrings strings(entry_of("xterm-256color"), 3, 5);
  support::TerminfoScreen term(strings, 3, 5, true, U'.');
  std::string error;
  ASSERT_TRUE(term.write("\x1b[1;2r\x1b[1;1Habcde", error)) << error;
  term.resize(2, 3);
  EXPECT_EQ(term.text(), "abc\n...\n");
  EXPECT_EQ(term.cursor_row(), -1);
  EXPECT_EQ(term.region_bottom(), 1);
}

// ---- The alternate character set --------------------------------------------------------

struct AcsCase {
  const char* what;
  const char* term;
  bool utf8;
  std::string bytes;
  std::string screen;  // the first row of a 3x5 terminal, trailing blanks left out; or the error
  bool on = false;     // the set on afterwards
  int unnamed = 0, before_enacs = 0, controls = 0, blanks = 0;
};

const AcsCase kAcsCases[] = {
    {"smacs maps acsc's bytes, rmacs ends the set", "xterm-256color", true,
     "\x1b[1;1H\x1b(0lqk\x1b(Bq", "┌─┐q"},
    {"a byte acsc does not map shows as itself, counted", "xterm-256color", true,
     "\x1b[1;1H\x1b(0qQ", "─Q", true, 1},
    {"a blank is a blank in the set, counted", "xterm-256color", true, "\x1b[1;1H\x1b(0q q", "─ ─",
     true, 0, 0, 0, 1},
    {"sgr0 that holds rmacs ends the set", "xterm-256color", true, "\x1b[1;1H\x1b(0q\x1b(B\x1b[mq",
     "─q"},
    {"SO and SI after enacs", "linux", true, "\x1b)0\x1b[1;1H\x0ex\x0fx", "│x"},
    {"the set used before enacs is counted", "linux", true, "\x1b[1;1H\x0exx\x0f", "││", false, 0,
     2},
    {"sgr0 that holds SI ends the set", "linux", true, "\x1b)0\x1b[1;1H\x0eq\x1b[m\x0fq", "─q"},
    {"a byte several letters map shows the glyph code page 437 has", "pcansi", false,
     "\x1b[1;1H\x1b[12m\xc4\xb3\x1b[10m\xc4", "─│Ä"},
    {"a control byte acsc maps is a glyph in the set, counted", "pcansi", false,
     "\x1b[1;1H\x1b[12m\x18\x19", "↑↓", true, 0, 0, 2},
    {"outside the set it is no glyph", "pcansi", false, "\x1b[1;1H\x18",
     "at byte 6: byte \\030 is no string of the entry"},
    {"sgr0 that is sgr with every attribute off ends the set", "pcansi", false,
     "\x1b[1;1H\x1b[12m\xc4\x1b[0;10m\xc4", "─Ä"},
    {"a byte acsc maps for several glyphs alike shows as itself, counted", "hp98550-color", false,
     "\x1b&a0y0C\x0e+-\x0f", "+─", false, 1},
    {"sgr0 that holds smacs starts the set once enacs is sent", "aaa-60-dec-rv", true,
     "\x1b(B\x1b)0\x1b[1;1H\x1b[7m\x0eq", "─", true},
    {"and not before", "aaa-60-dec-rv", true, "\x1b[1;1H\x1b[7m\x0eq", "q"},
};

TEST(TerminfoScreen, DrawsTheAlternateSetByAcsc) {
  for (const AcsCase& c : kAcsCases) {
    SCOPED_TRACE(c.what);
    const support::TerminfoStrings strings(entry_of(c.term), 3, 5);
    support::TerminfoScreen term(strings, 3, 5, c.utf8);
    std::string error;
    if (!term.write(c.bytes, error)) {
      EXPECT_EQ(error, c.screen);
      continue;
    }
    const std::string text = term.text();
    EXPECT_EQ(text.substr(0, text.find('\n')), c.screen);
    EXPECT_EQ(term.acs_on(), c.on);
    EXPECT_EQ(term.acs_unnamed(), c.unnamed);
    EXPECT_EQ(term.acs_before_enacs(), c.before_enacs);
    EXPECT_EQ(term.acs_controls(), c.controls);
    EXPECT_EQ(term.acs_blanks(), c.blanks);
  }
}

// Each cell tells whether it was drawn in the set, and the first byte the set names no glyph for
// is reported by where it came.
TEST(TerminfoScreen, TellsWhatTheSetDrew) {
  const support::TerminfoStrings strings(entry_of("xterm-256color"), 3, 5);
  support::TerminfoScreen term(strings, 3, 5, true);
  std::string error;
  ASSERT_TRUE(term.write("\x1b[1;1Hx\x1b(0xQ\x1b(B", error)) << error;
  EXPECT_FALSE(term.cell(0, 0).acs);
  EXPECT_TRUE(term.cell(0, 1).acs && term.cell(0, 2).acs);
  EXPECT_EQ(term.first_acs_unnamed(), "at byte 11: U+0051 'Q'");
}

// ---- Written blanks and erased cells ----------------------------------------------------

struct BlankCase {
  const char* what;
  std::string bytes;
  const char* ends;  // the written blanks each row of a 3x5 terminal ends in
};

const BlankCase kBlankCases[] = {
    {"spaces written at a row's end", "\x1b[1;1Hab  ", "2 0 0"},
    {"a row of spaces alone", "\x1b[2;1H     ", "0 5 0"},
    {"el erases them", "\x1b[1;1Hab   \x1b[1;3H\x1b[K", "0 0 0"},
    {"ech erases them", "\x1b[1;1Hab   \x1b[1;3H\x1b[3X", "0 0 0"},
    {"erased cells after a written blank do not hide it", "\x1b[1;1Hab \x1b[1;5Hc\x1b[1;5H\x1b[K",
     "1 0 0"},
    {"a glyph over a written blank", "\x1b[1;1Hab \x1b[1;3Hc", "0 0 0"},
    {"a blank over a glyph", "\x1b[1;1Habc\x1b[1;3H ", "1 0 0"},
    {"clear erases every cell", "\x1b[1;1H  \x1b[2;1H \x1b[H\x1b[2J", "0 0 0"},
    {"a scroll keeps each row's and brings in an erased row", "\x1b[2;1Hx \x1b[3;1H \n", "1 1 0"},
    {"il brings in an erased row", "\x1b[1;1H  \x1b[1;1H\x1b[L", "0 2 0"},
    {"dl brings in an erased row at the bottom", "\x1b[1;1Ha\x1b[2;1H  \x1b[3;1H \x1b[1;1H\x1b[M",
     "2 1 0"},
    {"rep writes blanks", "\x1b[1;1Hx \x1b[3b", "4 0 0"},
};

TEST(TerminfoScreen, KeepsWrittenBlanksApartFromErasedCells) {
  const support::TerminfoStrings strings(entry_of("xterm-256color"), 3, 5);
  for (const BlankCase& c : kBlankCases) {
    SCOPED_TRACE(c.what);
    support::TerminfoScreen term(strings, 3, 5, true);
    std::string error;
    ASSERT_TRUE(term.write(c.bytes, error)) << error;
    std::string ends;
    // Appended piece by piece: GCC 12 sees a false overlap in a literal + std::string&&.
    for (int r = 0; r < 3; ++r) {
      if (r > 0) ends += ' ';
      ends += std::to_string(term.trailing_written_blanks(r));
    }
    EXPECT_EQ(ends, c.ends);
  }
}

// A cell never touched is erased, whatever it shows.
TEST(TerminfoScreen, UntouchedCellsAreErased) {
  const support::TerminfoStrings strings(entry_of("xterm-256color"), 3, 5);
  const support::TerminfoScreen term(strings, 3, 5, true);
  EXPECT_FALSE(term.cell(2, 4).written);
  EXPECT_EQ(term.trailing_written_blanks(2), 0);
}

// ---- GNU screen's history -------------------------------------------------------------------

struct HistoryCase {
  const char* what;
  std::string bytes;  // after rows 1 to 3 of a 3x5 screen are written "a", "b", "c"
  int rows;           // to the history
  const char* screen;
};

const HistoryCase kHistoryCases[] = {
    {"ind at the bottom of a region takes its top row", "\x1b[2;3r\x1b[3;1H\n", 1, "a\nc\n\n"},
    {"indn takes as many", "\x1b[2;3r\x1b[2S", 2, "a\n\n\n"},
    {"dl at the region's top row takes it", "\x1b[2;3r\x1b[2;1H\x1b[M", 1, "a\nc\n\n"},
    {"dl below the top takes nothing, the cursor left at the left edge",
     "\x1b[1;3r\x1b[2;1H\x1b[Mz", 0, "a\nz\n\n"},
    {"il and ri take nothing", "\x1b[1;3r\x1b[1;1H\x1b[L\x1bM", 0, "\n\na\n"},
    {"clear takes the rows with glyphs", "\x1b[2;1H\x1b[K\x1b[H\x1b[J", 2, "\n\n\n"},
    {"so does ed from the top left corner", "\x1b[1;1H\x1b[J", 3, "\n\n\n"},
    {"ed from below it and el take nothing", "\x1b[2;1H\x1b[J\x1b[1;1H\x1b[K", 0, "\n\n\n"},
};

TEST(TerminfoScreen, CountsTheRowsGnuScreenKeepsInItsHistory) {
  const support::TerminfoStrings strings(entry_of("screen"), 3, 5);
  for (const HistoryCase& c : kHistoryCases) {
    SCOPED_TRACE(c.what);
    support::TerminfoScreen term(strings, 3, 5, true);
    std::string error;
    ASSERT_TRUE(term.write("\x1b[1;1Ha\x1b[2;1Hb\x1b[3;1Hc" + c.bytes, error)) << error;
    EXPECT_EQ(term.rows_to_history(), c.rows);
    EXPECT_EQ(term.text(), c.screen);
  }
}

// ---- The oracle of the code page 437 glyphs the set reaches -------------------------------

// What acs_reach gives for a few code page 437 glyphs, in this order: ─ ═ ║ ╔ ╒ █ ░ ▒ ▓ ↑ ° · π ≤
// £ ♦ ('.' for no form).
std::string reached(const std::array<support::AcsForm, 256>& reach) {
  std::string out;
  for (unsigned char b : {0xC4, 0xCD, 0xBA, 0xC9, 0xD5, 0xDB, 0xB0, 0xB1, 0xB2, 0x18, 0xF8, 0xFA,
                          0xE3, 0xF3, 0x9C, 0x04}) {
    if (reach[b].letter == 0)
      out += '.';
    else
      support::append_utf8(out, reach[b].shown);
  }
  return out;
}

struct ReachCase {
  const char* what;
  const char* term;
  const char* acsc;  // when term is null
  const char* glyphs;
};

const ReachCase kReachCases[] = {
    {"the VT100 set: doubles as singles, no blocks or arrows", "xterm-256color", nullptr,
     "──│┌┌..▒..°·π≤.."},
    {"the linux console adds blocks and arrows", "linux", nullptr, "──│┌┌█░▒.↑°·π≤.."},
    {"a PC set: the bytes shared with scan lines still draw the lines", "pcansi", nullptr,
     "──│┌┌█░▒.↑°·π≤.."},
    {"no smacs: no set to enter", "cons25", nullptr, "................"},
    {"a byte for several glyphs alike draws none of them", "hp98550-color", nullptr,
     "──│......↑°·π..."},
    {"double lines by their own letters, mixed ones by the single", nullptr, "qqxxllRRCC",
     "─═│╔┌..........."},
    {"a letter given twice sends its last byte", nullptr, "qxqq", "──.............."},
    {"two letters for one byte draw neither", nullptr, "qqRq", "................"},
};

TEST(AcsReach, DrawsWhatTheEntrysSetShows) {
  for (const ReachCase& c : kReachCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(reached(c.term != nullptr ? support::acs_reach(entry_of(c.term))
                                        : support::acs_reach(support::AcsMap(c.acsc))),
              c.glyphs);
  }
}

}  // namespace
