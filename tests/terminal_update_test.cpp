// Unit tests of the terminal update: the exact bytes of the viewer's line steps on xterm-256color
// and on GNU screen's type, the screen each update leaves on a terminal emulated by libvterm for
// several terminal types and sizes, the alternate character set, the output buffer, and what the
// presenter takes from terminfo (colours, refusals, the scroll region for any size). No terminal
// is needed: the strings are prepared for /dev/null.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/conio.h"
#include "console/conio_internal.h"
#include "console/terminal/caps.h"
#include "console/terminal/give_back.h"
#include "console/terminal/looks.h"
#include "console/terminal/looks_internal.h"
#include "console/terminal/tparm.h"
#include "console/terminal/update.h"
#include "support/alternate_set.h"
#include "support/emulated_terminal.h"
#include "support/fitted_screen.h"
#include "support/golden.h"
#include "support/locales.h"

namespace {

using conio::Cell;
using conio::kCols;
using conio::kRows;
using conio::Screen;
using terminal::Caps;
using terminal::Output;
using terminal::Palette;
using terminal::Presenter;

// ---- Capabilities and output -----------------------------------------------------------------

// What an Output under test has sent: every byte, and the size of each send.
struct Sent {
  std::string bytes;
  std::vector<std::size_t> sends;

  // An Output's Send, with a Sent as its context.
  static void keep(void* context, const char* bytes, std::size_t n) {
    Sent& sent = *static_cast<Sent*>(context);
    sent.bytes.append(bytes, n);
    sent.sends.push_back(n);
  }
};

// An Output that hands what it sends to sent.
std::unique_ptr<Output> output_to(Sent& sent) {
  return std::make_unique<Output>(Sent::keep, &sent);
}

// The glyphs of a UTF-8 locale, or the ASCII stand-ins.
terminal::GlyphSet glyph_set(bool utf8) {
  return terminal::GlyphSet(utf8 ? "UTF-8" : "ANSI_X3.4-1968");
}

// The capabilities of terminal type term, prepared for output to /dev/null.
std::unique_ptr<Caps> caps_of(const char* term) {
  auto caps = std::make_unique<Caps>();
  terminal::Error error;
  EXPECT_TRUE(terminal::load_caps(term, *caps, error)) << term << ": " << error.reason;
  return caps;
}

// The caps of term without a scroll region, as on a terminal that has only line insert and
// delete: csr taken away as soon as they are loaded, before any string of it is prepared.
std::unique_ptr<Caps> without_region(const char* term) {
  auto c = caps_of(term);
  c->source[static_cast<int>(terminal::Param::csr)].clear();
  return c;
}

// ---- Screens -----------------------------------------------------------------------------------

constexpr int kPaneTop = 7, kPaneRows = 17;  // the pane: screen rows 7..23

// Line n of a message: 78 characters, no two neighbours alike, no two lines alike.
std::string text_line(int n) {
  char head[16];
  std::snprintf(head, sizeof head, "%04d ", n);
  std::string s = head;
  for (int c = static_cast<int>(s.size()); c < 78; ++c) s += static_cast<char>('a' + (n + c) % 26);
  return s;
}

// Sets cells from column x of row y to text in attr, stopping at the right edge.
void put_text(Screen& s, int x, int y, std::string_view text, unsigned char attr) {
  for (char ch : text) {
    if (x > kCols) break;
    s.cells[y - 1][x - 1] = Cell{static_cast<unsigned char>(ch), attr};
    ++x;
  }
}

// The viewer's screen drawn through the console: a header of five rows and a rule, the pane
// showing message lines from first on (each `length` long, 78 when 0), a rule and the key line
// in black on light grey across the whole bottom row. The cursor is hidden.
Screen viewer(int first, int message = 1, int length = 0) {
  conio::reset_screen();
  conio::window(1, 1, kCols, 5);
  const char* labels[] = {"Msg  : ", "From : ", "To   : ", "Subj : ", "Date : "};
  for (int i = 0; i < 5; ++i) {
    conio::gotoxy(1, i + 1);
    conio::textcolor(3);
    conio::cputs(labels[i]);
    conio::textcolor(conio::kWhite);
    conio::cputs(text_line(message * 7 + i).substr(0, 20 + (message * 13 + i * 9) % 50));
  }
  conio::window(1, kPaneTop, kCols, kPaneTop + kPaneRows - 1);
  conio::textcolor(conio::kLightGrey);
  for (int i = 0; i < kPaneRows; ++i) {
    conio::gotoxy(1, i + 1);
    const std::string line = text_line(message * 1000 + first + i);
    conio::cputs(length == 0 ? line : line.substr(0, (length + i * 11) % 79));
  }
  Screen s = conio::screen();
  put_text(s, 1, 6, std::string(kCols, '\xC4'), conio::kLightGrey);
  put_text(s, 1, 24, std::string(kCols, '\xC4'), conio::kLightGrey);
  std::string keys = " Up Down PgUp PgDn  + - next or previous message  Esc quit";
  keys.resize(kCols, ' ');
  put_text(s, 1, 25, keys, 0x70);
  s.cursor_visible = false;
  return s;
}

// s with the cursor shown at column x, row y.
Screen with_cursor(Screen s, int x, int y) {
  s.cursor_visible = true;
  s.x = x;
  s.y = y;
  return s;
}

// from with window rows top..bottom moved by n (up for n > 0) through the console's delline and
// insline, and new lines in the rows that came in.
Screen moved(const Screen& from, int top, int bottom, int n) {
  conio::screen() = from;
  conio::window(1, top, kCols, bottom);
  for (int i = 0; i < std::abs(n); ++i) {
    conio::gotoxy(1, 1);
    if (n > 0)
      conio::delline();
    else
      conio::insline();
  }
  Screen s = conio::screen();
  for (int i = 0; i < std::abs(n); ++i) {
    const int y = n > 0 ? bottom - i : top + i;
    put_text(s, 1, y, text_line(500 + 3 * y + i), conio::kLightGrey);
  }
  return s;
}

// Runs of one glyph: box rules, a block run in colour, a whole row of one glyph reaching the last
// column, and the bottom row in one glyph up to the bottom-right cell.
Screen runs() {
  Screen s = viewer(0);
  put_text(s, 1, 8, std::string(78, '\xC4'), conio::kLightGrey);
  put_text(s, 1, 9, std::string(30, '=') + "abc" + std::string(20, '\xDB') + "xyz", 0x0E);
  put_text(s, 1, 10, std::string(kCols, '*'), conio::kLightGrey);
  put_text(s, 1, 11, "ab" + std::string(3, 'c') + "d" + std::string(6, 'e'), conio::kLightGrey);
  put_text(s, 1, 25, std::string(kCols, '\xCD'), 0x1F);
  return s;
}

// Blanks in place of text: runs in the middle of rows, a blank head, a blank tail, a whole blank
// row and blanks in a colour that a cleared cell does not have.
Screen blanks() {
  Screen s = viewer(0);
  put_text(s, 10, 7, std::string(40, ' '), conio::kLightGrey);
  put_text(s, 5, 8, std::string(4, ' '), conio::kLightGrey);
  put_text(s, 30, 9, std::string(51, ' '), conio::kLightGrey);
  put_text(s, 1, 10, std::string(kCols, ' '), conio::kLightGrey);
  put_text(s, 20, 11, std::string(21, ' '), 0x10);
  put_text(s, 1, 12, std::string(30, ' '), conio::kLightGrey);
  put_text(s, 60, 13, std::string(10, ' '), conio::kLightGrey);
  put_text(s, 3, 14, std::string(70, ' '), conio::kLightGrey);
  return s;
}

// Text in colours, bright colours and colours on colours (reverse where the terminal has no
// colour), changing mid-row.
Screen colours() {
  Screen s = viewer(0);
  const struct {
    const char* text;
    unsigned char attr;
  } parts[] = {
      {"red ", 0x04},
      {"bright red ", 0x0C},
      {"yellow on red ", 0x4E},
      {"white on blue ", 0x1F},
      {"black on grey ", 0x70},
      {"dark grey ", 0x08},
      {"blinking white ", 0x8F},
      {"plain ", 0x07},
      {"grey on green ", 0x27},
      {"black ", 0x00},
      {"magenta on cyan", 0x35},
  };
  int x = 1, y = 8;
  for (const auto& p : parts) {
    const int n = static_cast<int>(std::string_view(p.text).size());
    if (x + n > kCols + 1) x = 1, ++y;
    put_text(s, x, y, p.text, p.attr);
    x += n;
  }
  for (int y2 = 12; y2 <= 14; ++y2)
    for (int c = 1; c <= kCols; ++c)
      s.cells[y2 - 1][c - 1].attr = static_cast<unsigned char>(0x10 * (y2 - 11) + 0x0F - (c % 3));
  put_text(s, 1, 5, "Subj : ", 0x0B);
  return s;
}

// The banner, and the prompt of a directory without messages, as the program shows them
// (tests/golden/banner.txt and no_files.txt).
Screen banner() {
  return support::golden_banner();
}
Screen no_files() {
  return support::golden_prompt();
}

// The viewer's screen with cell (80, 25) in glyph ch and attr.
Screen bottom_right(unsigned char ch, unsigned char attr) {
  Screen s = viewer(0);
  s.cells[kRows - 1][kCols - 1] = Cell{ch, attr};
  return s;
}

// Every kind of change, one after another, for the terminals of other sizes.
std::vector<Screen> every_change() {
  return {viewer(0),
          viewer(1),
          viewer(2),
          viewer(1),
          viewer(17),
          viewer(1),
          with_cursor(viewer(1), 80, 25),
          moved(viewer(1), 10, 15, 2),
          viewer(0, 2, 40),
          runs(),
          blanks(),
          colours(),
          bottom_right('Z', 0x4F),
          with_cursor(viewer(3), 70, 22),
          viewer(3)};
}

// ---- The emulated terminal ---------------------------------------------------------------------

// The glyph each byte shows on a terminal of caps: in UTF-8 its own; else the form of its glyph
// that the type's alternate character set reaches (the triangles as the arrows), else its
// stand-in. The types tested here have no acsc pair a presenter refuses.
std::array<char32_t, 256> glyphs_shown(const Caps& caps, bool utf8) {
  std::array<char32_t, 256> glyphs{};
  std::array<support::AcsForm, 256> reach{};
  if (!utf8 && caps.smacs.len > 0 && caps.rmacs.len > 0)
    reach = support::acs_reach(support::AcsMap(caps.acsc));
  for (const auto& [triangle, arrow] :
       {std::pair{0x1E, 0x18}, {0x1F, 0x19}, {0x10, 0x1A}, {0x11, 0x1B}})
    reach[triangle] = reach[arrow];
  for (int b = 0; b < 256; ++b)
    glyphs[b] =
        reach[b].letter != 0
            ? reach[b].shown
            : static_cast<char32_t>(terminal::glyph_of(static_cast<unsigned char>(b), utf8));
  return glyphs;
}

// A presenter for one terminal type whose every byte is played into a libvterm terminal of the
// same size.
class Emulated {
 public:
  Emulated(const Caps& caps, bool utf8, int rows, int cols)
      : caps_(caps),
        glyphs_(glyphs_shown(caps, utf8)),
        palette_(terminal::palette_of(caps)),
        out_(output_to(sent_)),
        presenter_(std::make_unique<Presenter>(caps, glyph_set(utf8), *out_)),
        term_(rows, cols, [this](std::string_view b) { answers_.append(b); }) {
    presenter_->resize(rows, cols);
  }

  // Shows s, plays the bytes, and tells how the terminal differs from s: "" when it shows it.
  std::string show(const Screen& s) {
    sent_.bytes.clear();
    presenter_->present(s);
    out_->flush();
    term_.write(sent_.bytes);
    return differences(s);
  }

 private:
  std::string differences(const Screen& s) const {
    std::string report;
    int count = 0;
    auto note = [&](int x, int y, const std::string& what) {
      if (++count <= 4)
        report += "(" + std::to_string(x) + "," + std::to_string(y) + ") " + what + "; ";
    };
    const int rows = term_.rows(), cols = term_.cols();
    // A terminal that moves on past the bottom-right cell and cannot stop that never shows it.
    const bool corner_scrolls = caps_.auto_wrap && !caps_.deferred_wrap;
    const bool corner_drawn = !corner_scrolls || (caps_.rmam.len > 0 && caps_.smam.len > 0);
    const support::Fitted fitted = support::fitted(s, rows, cols, corner_scrolls);
    const bool notice = fitted.notice;
    for (int y = 1; y <= rows; ++y) {
      for (int x = 1; x <= cols; ++x) {
        if (y == rows && x == cols && !corner_drawn && !notice) continue;
        const int from = fitted.row(y - 1);
        const Cell want = notice
                              ? Cell{static_cast<unsigned char>(fitted.notice_glyph(y - 1, x - 1))}
                          : from >= 0 && x <= kCols ? s.cells[from][x - 1]
                                                    : Cell{};
        const support::CellView got = term_.cell(x, y);
        VTermScreenCell raw{};
        term_.screen_cell(x, y, raw);
        const char32_t glyph = glyphs_[want.ch];
        const bool glyph_ok = glyph == U' ' ? got.chars.empty() || got.chars == U" "
                                            : got.chars == std::u32string(1, glyph);
        const terminal::Style style = terminal::style_of(want.attr, palette_);
        const bool style_ok = got.fg == style.fg && got.bg == style.bg && got.bold == style.bold &&
                              !!raw.attrs.reverse == style.reverse;
        if (glyph_ok && style_ok) continue;
        std::string shown;
        for (char32_t c : got.chars) support::append_utf8(shown, c);
        std::string wanted;
        support::append_utf8(wanted, glyph);
        note(x, y,
             "want \"" + wanted + "\" fg " + std::to_string(style.fg) + " bg " +
                 std::to_string(style.bg) + (style.bold ? " bold" : "") +
                 (style.reverse ? " reverse" : "") + ", shows \"" + shown + "\" fg " +
                 std::to_string(got.fg) + " bg " + std::to_string(got.bg) +
                 (got.bold ? " bold" : "") + (raw.attrs.reverse ? " reverse" : ""));
      }
    }
    if (count > 4) report += std::to_string(count) + " cells differ; ";
    // A mouse selection of a row copies the blanks written at its end.
    for (int y = 1; y <= rows; ++y) {
      int x = cols;
      while (x > 0 && term_.cell(x, y).chars.empty()) --x;
      const support::CellView last = term_.cell(std::max(x, 1), y);
      VTermScreenCell raw{};
      term_.screen_cell(std::max(x, 1), y, raw);
      if (x > 0 && last.chars == U" " && last.fg == -1 && last.bg == -1 && !last.bold &&
          !raw.attrs.reverse)
        report += "row " + std::to_string(y) + " ends in a written blank; ";
    }
    if (s.cursor_visible && !notice) {
      const int x = std::clamp(s.x, 1, std::min(cols, kCols));
      const int y = fitted.cursor;
      if (term_.cursor_x() != x || term_.cursor_y() != y)
        report += "cursor at (" + std::to_string(term_.cursor_x()) + "," +
                  std::to_string(term_.cursor_y()) + "), want (" + std::to_string(x) + "," +
                  std::to_string(y) + "); ";
    }
    const bool visible = s.cursor_visible && !notice;
    if (caps_.civis.len > 0 && caps_.cnorm.len > 0 && term_.props().cursor_visible != visible)
      report += visible ? "cursor hidden; " : "cursor shown; ";
    if (!answers_.empty()) report += "the terminal was asked something; ";
    return report;
  }

  const Caps& caps_;
  std::array<char32_t, 256> glyphs_;
  Palette palette_;
  Sent sent_;
  std::unique_ptr<Output> out_;
  std::unique_ptr<Presenter> presenter_;
  support::EmulatedTerminal term_;
  std::string answers_;
};

struct Type {
  const char* name;
  bool utf8;
  bool region = true;  // false: the type's strings without a scroll region
};

constexpr Type kTypes[] = {
    {"xterm-256color", true},
    {"xterm-256color", false},
    {"xterm-256color", true, false},
    {"linux", true},
    {"vt100", false},
    {"screen", true},
    {"tmux-256color", true},
    {"ansi", true},  // line insert and delete, no xenl
    // A type without an entry, in a family the built-in strings stand in for.
    {"xterm-without-an-entry", true},
};

std::string type_name(const Type& t) {
  return std::string(t.name) + (t.utf8 ? "" : ", ASCII") + (t.region ? "" : ", no scroll region");
}

std::unique_ptr<Caps> caps_of(const Type& t) {
  return t.region ? caps_of(t.name) : without_region(t.name);
}

struct Case {
  const char* what;
  int rows, cols;               // the terminal's size
  std::vector<Screen> screens;  // shown one after another by a fresh presenter
};

std::vector<Case> cases() {
  return {
      {"line steps down", 25, 80, {viewer(0), viewer(1), viewer(2), viewer(3)}},
      {"line steps up", 25, 80, {viewer(3), viewer(2), viewer(1), viewer(0)}},
      {"line steps that turn", 25, 80, {viewer(0), viewer(1), viewer(0), viewer(1), viewer(2)}},
      {"page steps of 16", 25, 80, {viewer(0), viewer(16), viewer(32), viewer(16), viewer(0)}},
      {"a page step after a line step", 25, 80, {viewer(0), viewer(1), viewer(17), viewer(18)}},
      {"a block moved within a sub-range",
       25,
       80,
       {viewer(0), viewer(1), moved(viewer(1), 10, 15, 2),
        moved(moved(viewer(1), 10, 15, 2), 12, 20, -3), moved(viewer(1), 8, 9, 1)}},
      {"a message step", 25, 80, {viewer(0), viewer(0, 2, 30), viewer(5, 3, 60), viewer(0)}},
      {"runs of one glyph", 25, 80, {viewer(0), runs(), viewer(0), runs()}},
      {"blank runs and blank tails",
       25,
       80,
       {viewer(0), blanks(), viewer(1), blanks(), viewer(0, 2, 10)}},
      {"colours and reverse", 25, 80, {viewer(0), colours(), viewer(0), colours(), viewer(1)}},
      {"the bottom-right cell",
       25,
       80,
       {bottom_right('Z', 0x4F), bottom_right('#', 0x07), bottom_right(' ', 0x07),
        bottom_right('\xDB', 0x1E), bottom_right(' ', 0x1E)}},
      {"a shown cursor",
       25,
       80,
       {with_cursor(viewer(0), 1, 1), with_cursor(viewer(1), 80, 25),
        with_cursor(viewer(1), 40, 12), with_cursor(viewer(2), 0, 99), viewer(2),
        with_cursor(viewer(1), 5, 3)}},
      {"a terminal of 24 rows, where the key line takes the lower rule's place",
       24,
       80,
       {viewer(0), viewer(1), viewer(17), viewer(16), viewer(0, 2, 30), runs(),
        with_cursor(viewer(1), 80, 25), with_cursor(viewer(1), 3, 24), viewer(0)}},
      {"a terminal of 23 rows, where the rules give way",
       23,
       80,
       {viewer(0), viewer(1), viewer(17), viewer(16), viewer(0, 2, 30), runs(), blanks(),
        with_cursor(viewer(1), 80, 25), with_cursor(viewer(1), 3, 6), viewer(0)}},
      {"the banner and the prompt on 23 rows, where blank rows give way",
       23,
       80,
       {banner(), no_files(), viewer(0), banner()}},
      // Too small: the notice, whatever the screen, wider or taller than the screen too.
      {"a smaller terminal", 20, 60, every_change()},
      {"too few rows, wider than the screen", 20, 200, every_change()},
      {"too few columns, taller than the screen", 40, 60, {viewer(0), viewer(1)}},
      {"a tiny terminal", 4, 20, {viewer(0), viewer(1)}},
      {"a tinier terminal", 2, 10, {viewer(0)}},
      {"one row", 1, 30, {viewer(0)}},
      {"one cell", 1, 1, {viewer(0)}},
      {"a larger terminal", 40, 120, every_change()},
  };
}

TEST(TerminalUpdate, EveryUpdateShowsTheScreen) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  const std::vector<Case> all = cases();
  for (const Type& type : kTypes) {
    const auto caps = caps_of(type);
    for (const Case& c : all) {
      Emulated term(*caps, type.utf8, c.rows, c.cols);
      for (std::size_t i = 0; i < c.screens.size(); ++i)
        EXPECT_EQ(term.show(c.screens[i]), "")
            << type_name(type) << ", " << c.what << ", screen " << i;
    }
  }
}

// The same screens in one run, so that each update starts from what the others left.
TEST(TerminalUpdate, EveryUpdateAfterAnother) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  const std::vector<Case> all = cases();
  for (const Type& type : kTypes) {
    const auto caps = caps_of(type);
    Emulated term(*caps, type.utf8, kRows, kCols);
    for (const Case& c : all) {
      if (c.rows != kRows || c.cols != kCols) continue;
      for (std::size_t i = 0; i < c.screens.size(); ++i)
        EXPECT_EQ(term.show(c.screens[i]), "")
            << type_name(type) << ", " << c.what << ", screen " << i;
    }
  }
}

// A terminal that cannot clear takes its first draw cell by cell, since nothing is known of what
// it shows. Rows of one glyph over blank rows (or under them) look, to a presenter that takes each
// cell to differ by one bit, like a block that moved by half a screen; scrolling it would leave
// the terminal's own rows where the glyphs belong.
TEST(TerminalUpdate, WithoutClearTheFirstDrawScrollsNothing) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  auto half = [](int from, int to) {
    conio::reset_screen();
    Screen s = conio::screen();
    for (int y = from; y <= to; ++y) put_text(s, 1, y, std::string(kCols, '!'), conio::kLightGrey);
    s.cursor_visible = false;
    return s;
  };
  const Screen screens[] = {half(1, 12), half(14, 25)};
  for (const char* name : {"xterm-256color", "ansi", "vt100"}) {
    auto caps = std::make_unique<Caps>(*caps_of(name));
    caps->clear = {};
    for (std::size_t i = 0; i < std::size(screens); ++i) {
      Emulated term(*caps, true, kRows, kCols);
      EXPECT_EQ(term.show(screens[i]), "") << name << ", screen " << i;
    }
  }
}

// ---- Exact bytes on xterm-256color -------------------------------------------------------------

// Text at a 1-based column x and row y.
struct Placed {
  int x, y;
  const char* text;
};

// A presenter on an 80x25 xterm-256color.
struct Xterm {
  std::unique_ptr<Caps> caps = caps_of("xterm-256color");
  Sent sent;
  std::unique_ptr<Output> out = output_to(sent);
  std::unique_ptr<Presenter> presenter;
  explicit Xterm(bool utf8 = true, int rows = kRows)
      : presenter(std::make_unique<Presenter>(*caps, glyph_set(utf8), *out)) {
    presenter->resize(rows, kCols);
  }
  // With the glyphs of the character set codeset, judged in the present locale.
  explicit Xterm(const char* codeset)
      : presenter(std::make_unique<Presenter>(*caps, terminal::GlyphSet(codeset), *out)) {
    presenter->resize(kRows, kCols);
  }
  // The same on an 80x25 terminal of type term.
  Xterm(const char* term, const char* codeset)
      : caps(caps_of(term)),
        presenter(std::make_unique<Presenter>(*caps, terminal::GlyphSet(codeset), *out)) {
    presenter->resize(kRows, kCols);
  }
  // With the UTF-8 glyphs on an 80x25 terminal of capabilities c.
  explicit Xterm(std::unique_ptr<Caps> c)
      : caps(std::move(c)), presenter(std::make_unique<Presenter>(*caps, glyph_set(true), *out)) {
    presenter->resize(kRows, kCols);
  }
  // What the presenter writes to show screen, flushed.
  std::string show(const Screen& screen) {
    sent.bytes.clear();
    presenter->present(screen);
    out->flush();
    return sent.bytes;
  }
};

struct Step {
  const char* what;
  Screen screen;        // shown, unless leave
  std::string bytes;    // what is written
  bool prefix = false;  // bytes only starts what is written
  bool leave = false;   // the step is leave()
};

void expect_steps(Xterm& x, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    x.sent.bytes.clear();
    if (step.leave)
      x.presenter->leave();
    else
      x.presenter->present(step.screen);
    x.out->flush();
    if (step.prefix)
      EXPECT_EQ(x.sent.bytes.substr(0, step.bytes.size()), step.bytes);
    else
      EXPECT_EQ(x.sent.bytes, step.bytes);
  }
}

const std::string kCivis = "\x1b[?25l", kCnorm = "\x1b[?12l\x1b[?25h";
const std::string kPlain = "\x1b(B\x1b[m\x1b[39;49m";  // sgr0 and op
// Hides the cursor, makes the whole screen the scroll region, plain attributes, clears.
const std::string kFullDraw = kCivis + "\x1b[1;25r" + kPlain + "\x1b[H\x1b[2J";

std::string line(int n) {
  return text_line(1000 + n);
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(TerminalUpdate, LineStepsWriteTheLeastOnXterm) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  Xterm x;
  // The pane is rows 7..23; a Down shows line first + 16 in row 23, an Up line first in row 7.
  expect_steps(
      x, {
             {"full draw", viewer(0), kFullDraw, true},
             {"unchanged screen", viewer(0), ""},
             {"first Down sets the pane's region", viewer(1), "\x1b[7;23r\x1b[23;1H\n" + line(17)},
             {"Down after Down", viewer(2), "\n\r" + line(18)},
             {"Down after Down again", viewer(3), "\n\r" + line(19)},
             {"Up after Down", viewer(2), "\x1b[7d\r\x1bM" + line(2)},
             {"Up after Up", viewer(1), "\x1bM\r" + line(1)},
             {"Up after Up again", viewer(0), "\x1bM\r" + line(0)},
             {"Down after Up", viewer(1), "\x1b[23d\r\n" + line(17)},
             {"unchanged after steps", viewer(1), ""},
             {"leave", {}, "\x1b[1;25r", false, true},
             {"draw after leave", viewer(1), kFullDraw, true},
         });
}

// On 24 rows the key line stands in row 24 from the full draw on, and line and page steps scroll
// only the pane above it, by the same bytes as on 25 rows.
TEST(TerminalUpdate, KeyLineInRow24OnATerminalOf24Rows) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  Xterm x24(true, kRows - 1), x25;
  support::EmulatedTerminal term(kRows - 1, kCols, [](std::string_view) {});
  const std::string keys = " Up Down PgUp PgDn  + - next or previous message  Esc quit";
  const struct {
    const char* what;
    int first;  // the message line in pane row 1
  } steps[] = {{"full draw", 0}, {"Down", 1}, {"PgDn", 17}, {"Up", 16}, {"PgUp", 0}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const std::string bytes[2] = {x24.show(viewer(step.first)), x25.show(viewer(step.first))};
    const std::string full_draw = kCivis + "\x1b[1;24r";
    if (&step == steps)
      EXPECT_EQ(bytes[0].substr(0, full_draw.size()), full_draw);
    else
      EXPECT_EQ(bytes[0], bytes[1]);
    term.write(bytes[0]);
    EXPECT_EQ(term.row(24), keys);
    EXPECT_EQ(term.row(23), line(step.first + 16));
    EXPECT_EQ(term.row(7), line(step.first));
    EXPECT_EQ(term.row(6), repeat("\u2500", kCols));
  }
}

// On 23 rows (tmux's in a terminal of 24) the header, the whole pane and the key line stand in
// rows 1 to 23, the two rules given up; each step writes what it writes on 25 rows, its rows
// addressed one higher, and a line step writes the same bytes.
TEST(TerminalUpdate, TwentyThreeRowsGiveUpTheRules) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  Xterm x23(true, kRows - 2), x25;
  support::EmulatedTerminal term23(kRows - 2, kCols, [](std::string_view) {}),
      term25(kRows, kCols, [](std::string_view) {});
  const struct {
    const char* what;
    int first;  // the message line in pane row 1
  } steps[] = {{"full draw", 0}, {"Down", 1}, {"Down after Down", 2},
               {"PgDn", 18},     {"Up", 17},  {"PgUp", 1}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const std::string bytes[2] = {x23.show(viewer(step.first)), x25.show(viewer(step.first))};
    EXPECT_LE(bytes[0].size(), bytes[1].size());
    if (step.first == 2) {
      EXPECT_EQ(bytes[0], "\n\r" + line(18));
    }
    term23.write(bytes[0]);
    term25.write(bytes[1]);
    // The rows of 25 that tests/golden/rows.txt shows on 23.
    const std::vector<int>& from = support::message_rows(kRows - 2);
    for (int y = 1; y <= 23; ++y)
      EXPECT_EQ(term23.row(y), term25.row(from[y - 1] + 1)) << "row " << y;
    EXPECT_EQ(term23.row(6), line(step.first));
  }
  EXPECT_EQ(x23.sent.bytes.size(), x25.sent.bytes.size());
}

// The other screens on 23 rows lose no text: the banner's rows 2 to 8 and the prompt's rows 3
// and 5 stand where they stand on 25 rows, blank rows giving way below them, and the cursor stays
// after the text.
TEST(TerminalUpdate, TwentyThreeRowsKeepTheBannerAndThePrompt) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (const Screen& s : {banner(), no_files()}) {
    Xterm x23(true, kRows - 2), x25;
    support::EmulatedTerminal term23(kRows - 2, kCols, [](std::string_view) {}),
        term25(kRows, kCols, [](std::string_view) {});
    for (Xterm* x : {&x23, &x25}) x->presenter->present(s);
    x23.out->flush();
    x25.out->flush();
    term23.write(x23.sent.bytes);
    term25.write(x25.sent.bytes);
    for (int y = 1; y <= 23; ++y) EXPECT_EQ(term23.row(y), term25.row(y)) << "row " << y;
    EXPECT_NE(term23.row(s.y), "");
    EXPECT_EQ(term23.cursor_y(), s.y);
    EXPECT_EQ(term23.cursor_x(), s.x);
  }
}

// ---- Golden pictures ---------------------------------------------------------------------------

// The picture of what a fresh presenter for type term shows of s on a terminal of rows x cols,
// titled title; the cursor left out where keep_cursor is false.
support::Picture picture_on(const char* term, int rows, int cols, const Screen& s,
                            const char* title, bool keep_cursor = true) {
  Xterm x(term, "UTF-8");
  x.presenter->resize(rows, cols);
  support::EmulatedTerminal emulated(rows, cols, [](std::string_view) {});
  emulated.write(x.show(s));
  support::Picture p = emulated.picture(title);
  if (!keep_cursor) p.cursor = support::Picture::Cursor::left_out;
  return p;
}

// The rows a terminal shows of the message screen on 80x25, 24 rows (the key line in place of the
// lower rule), 23 rows (the upper rule given up too) and 120x40 (the screen in its top left), and
// of the banner and the prompt on 24 and 23 rows (blank rows given up, no text lost): as
// tests/golden/rows.txt has them. The checks at other sizes read them there
// (support/fitted_screen.h). Two screens more show on 23 rows which row gives way where the upper
// rule holds text: with blank rows among the text, the lowest of those in the terminal's own
// colours (not the one in blue); with text in every row, the upper rule's row all the same.
TEST(TerminalUpdate, RowLayoutsAreTheGoldenOnes) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  std::vector<support::Picture> pictures;
  for (const auto& [rows, cols] : {std::pair{25, 80}, {24, 80}, {23, 80}, {40, 120}})
    pictures.push_back(picture_on("xterm-256color", rows, cols, viewer(0), "the message screen"));
  for (int rows : {24, 23}) {
    pictures.push_back(picture_on("xterm-256color", rows, kCols, banner(), "the banner"));
    pictures.push_back(picture_on("xterm-256color", rows, kCols, no_files(), "the prompt"));
  }
  Screen every_row = viewer(0), blank_rows = viewer(0);
  for (Screen* s : {&every_row, &blank_rows}) put_text(*s, 1, 6, "text in the upper rule's row", 7);
  for (int y : {10, 14}) put_text(blank_rows, 1, y, std::string(kCols, ' '), conio::kLightGrey);
  put_text(blank_rows, 1, 18, std::string(kCols, ' '), 0x10);
  for (int rows : {25, 23}) {
    pictures.push_back(picture_on("xterm-256color", rows, kCols, blank_rows, "blank rows"));
    pictures.push_back(picture_on("xterm-256color", rows, kCols, every_row, "text in every row"));
  }
  EXPECT_EQ(support::golden_mismatch("rows.txt", support::render(pictures)), "");
  EXPECT_EQ(support::parse_pictures(support::render(pictures)), pictures) << "read back otherwise";
}

// The sizes, rows and columns, whose notice tests/golden/notice.txt holds: those the checks of
// the update and of the whole database show, the shorter forms and the clipped one, and a spread
// of others for the presenter fuzz target, which resizes only to sizes listed here.
constexpr std::pair<int, int> kNoticeSizes[] = {
    {20, 60}, {22, 80}, {25, 79}, {20, 200}, {40, 60}, {25, 40},  {20, 100}, {24, 40},  {20, 20},
    {10, 20}, {24, 79}, {12, 21}, {15, 50},  {30, 22}, {22, 120}, {40, 79},  {10, 120}, {35, 30},
    {11, 33}, {4, 20},  {3, 12},  {2, 10},   {2, 6},   {1, 30},   {1, 3},    {1, 1},
};

// A terminal smaller than 80x23 shows the notice of tests/golden/notice.txt: the size needed and
// the size it has in its middle, shorter forms where the long ones do not fit, then clipped; and,
// where a terminal whose bottom-right cell scrolls (ansi) shows it otherwise, that form too.
// Nothing else is written, not even a blank, and the cursor is hidden. Later screens write
// nothing; a resize to a size that fits draws the screen whole.
TEST(TerminalUpdate, ATerminalTooSmallShowsTheGoldenNotice) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  std::vector<support::Picture> pictures;
  for (const auto& [rows, cols] : kNoticeSizes) {
    SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
    Xterm x(true, rows);
    x.presenter->resize(rows, cols);
    support::EmulatedTerminal term(rows, cols, [](std::string_view) {});
    term.write(x.show(with_cursor(viewer(0), 5, 3)));
    support::Picture p = term.picture("the notice");
    EXPECT_EQ(p.cursor, support::Picture::Cursor::hidden);
    p.cursor = support::Picture::Cursor::left_out;
    // Written are the cells from each line's first glyph to its last, and no other.
    for (int y = 1; y <= rows; ++y) {
      const std::string text = p.row_text(y - 1);
      const int from = static_cast<int>(std::min(text.find_first_not_of(' '), text.size())) + 1;
      const int to = static_cast<int>(text.size()) + 1;
      for (int col = 1; col <= cols; ++col)
        EXPECT_EQ(term.cell(col, y).chars.empty(), col < from || col >= to) << col << "," << y;
    }
    pictures.push_back(p);
    const support::Picture corner =
        picture_on("ansi", rows, cols, with_cursor(viewer(0), 5, 3), "the notice", false);
    if (!(corner.cells == p.cells)) {
      pictures.push_back(corner);
      pictures.back().title = "the notice where the corner scrolls";
    }
    EXPECT_EQ(x.show(viewer(1)), "");
    x.presenter->resize(kRows, kCols);
    EXPECT_EQ(x.show(viewer(1)).substr(0, kFullDraw.size()), kFullDraw);
  }
  EXPECT_EQ(support::golden_mismatch("notice.txt", support::render(pictures)), "");
  EXPECT_EQ(support::parse_pictures(support::render(pictures)), pictures) << "read back otherwise";

  // The bytes on 60x20: the cursor hidden, the ordinary attributes, a clear, then each line by cup.
  Xterm x(true, 20);
  x.presenter->resize(20, 60);
  std::string want = kCivis + kPlain + "\x1b[H\x1b[2J";
  const support::Picture& notice = pictures.front();
  ASSERT_EQ(std::pair(notice.rows, notice.cols), std::pair(20, 60));
  for (int y = 1; y <= notice.rows; ++y) {
    const std::string text = notice.row_text(y - 1);
    const std::size_t from = text.find_first_not_of(' ');
    if (from != std::string::npos)
      want +=
          "\x1b[" + std::to_string(y) + ";" + std::to_string(from + 1) + "H" + text.substr(from);
  }
  EXPECT_EQ(x.show(viewer(0)), want);
  // The end takes the notice away with a clear, for a terminal without an alternate screen.
  x.sent.bytes.clear();
  x.presenter->leave();
  x.out->flush();
  EXPECT_EQ(x.sent.bytes, "\x1b[1;20r\x1b[H\x1b[2J");
}

TEST(TerminalUpdate, ShownCursorMovesAndIsShownOnce) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  Xterm x;
  expect_steps(x, {
                      {"full draw", viewer(0), kFullDraw, true},
                      {"Down", viewer(1), "\x1b[7;23r\x1b[23;1H\n" + line(17)},
                      {"cursor shown", with_cursor(viewer(1), 5, 3), "\x1b[3;5H" + kCnorm},
                      {"cursor moved", with_cursor(viewer(1), 9, 3), "\x1b[9G"},
                      {"unchanged", with_cursor(viewer(1), 9, 3), ""},
                      {"Down with the cursor shown", with_cursor(viewer(2), 9, 3),
                       kCivis + "\x1b[23d\r\n" + line(18) + "\x1b[3;9H" + kCnorm},
                      {"cursor hidden", viewer(2), kCivis},
                      {"hidden still", viewer(2), ""},
                      {"leave", {}, "\x1b[1;25r", false, true},
                  });
}

TEST(TerminalUpdate, LeaveGivesBackAttributesAndRegion) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  Xterm x;
  // The full draw ends on the key line, black on light grey, and then goes back to the ordinary
  // attributes; the region is still the whole screen. The cursor is the session's to show,
  // after the alternate screen is left.
  expect_steps(x, {
                      {"full draw", with_cursor(viewer(0), 1, 1), kFullDraw, true},
                      {"leave", {}, "", false, true},
                      {"leave again: nothing is known", {}, kPlain + "\x1b[1;25r", false, true},
                  });
}

// One row changed after a full draw, which leaves the cursor past the key line (not known) in
// its black on light grey.
TEST(TerminalUpdate, RowChangesUseRepEchAndElOnXterm) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  Screen rule = viewer(0), shade = viewer(0), accents = viewer(0), gap = viewer(0),
         tail = viewer(0), colour = viewer(0), shorter = viewer(0);
  put_text(rule, 1, 8, std::string(78, '\xC4'), conio::kLightGrey);
  put_text(shade, 1, 8, std::string(78, '\xB2'), conio::kLightGrey);  // no line drawing has it
  put_text(accents, 1, 8, std::string(78, '\x82'), conio::kLightGrey);
  put_text(gap, 10, 7, std::string(40, ' '), conio::kLightGrey);
  put_text(tail, 30, 9, std::string(51, ' '), conio::kLightGrey);
  put_text(colour, 1, 8, "abc", 0x1F);
  put_text(shorter, 77, 8, "  ", conio::kLightGrey);
  const struct {
    const char* what;
    const Screen& screen;
    std::string bytes;
    const char* locale = "C.UTF-8";
    const char* codeset = "UTF-8";
  } cases[] = {
      // Emulators in a UTF-8 locale often repeat only ASCII, or nothing.
      {"a run of one glyph is drawn out in UTF-8", rule, "\x1b[8;1H" + repeat("\xe2\x94\x80", 78)},
      {"a run of an ASCII stand-in is repeated outside UTF-8", shade, "\x1b[8;1H#\x1b[77b", "C",
       "ANSI_X3.4-1968"},
      {"a run of an ASCII stand-in is repeated in Latin-1", shade, "\x1b[8;1H#\x1b[77b",
       "de_DE.ISO-8859-1", "ISO-8859-1"},
      // Where the locale lacks the line, the alternate set has it, left again at the end.
      {"a rule is repeated in the alternate set outside UTF-8", rule,
       "\x1b[8;1H\x1b(0q\x1b[77b\x1b(B", "C", "ANSI_X3.4-1968"},
      {"a rule is repeated in the alternate set in Latin-1", rule, "\x1b[8;1H\x1b(0q\x1b[77b\x1b(B",
       "de_DE.ISO-8859-1", "ISO-8859-1"},
      // tmux repeats only ASCII characters, whatever the locale.
      {"a run of a Latin-1 letter is drawn out", accents, "\x1b[8;1H" + repeat("\xe9", 78),
       "de_DE.ISO-8859-1", "ISO-8859-1"},
      {"blanks mid-row are erased", gap, "\x1b[7;10H\x1b[40X"},
      {"a blank tail is cleared", tail, "\x1b[9;30H\x1b[K"},
      // Spaces would cost less, but a mouse selection of the row would copy them.
      {"a tail of two blanks is erased too", shorter, "\x1b[8;77H\x1b[K"},
      {"colours, then the ordinary attributes again", colour,
       "\x1b[8;1H\x1b[97m\x1b[44mabc" + kPlain},
  };
  std::string skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!support::set_ctype(c.locale)) {
      skipped = support::locale_missing(c.locale);
      continue;
    }
    Xterm x(c.codeset);
    expect_steps(x, {{"full draw", viewer(0), kFullDraw, true}, {c.what, c.screen, c.bytes}});
  }
  std::setlocale(LC_CTYPE, "C.UTF-8");
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// Blanks written in the middle of a row are erased once they end it; blanks the terminal shows
// erased are left alone, and el goes from the cursor where it stands among them.
TEST(TerminalUpdate, NoRowEndsInWrittenBlanks) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  // Row 8 starts "1001 " and runs to column 78.
  Screen gap = viewer(0), cut = viewer(0), far = viewer(0);
  put_text(gap, 6, 8, "   ", conio::kLightGrey);
  put_text(cut, 5, 8, std::string(76, ' '), conio::kLightGrey);
  put_text(far, 5, 8, std::string(76, ' '), conio::kLightGrey);
  put_text(far, 31, 8, "zz", conio::kLightGrey);
  Xterm x;
  expect_steps(x, {{"full draw", viewer(0), kFullDraw, true},
                   {"three blanks mid-row are written", gap, "\x1b[8;6H   "},
                   {"then they end the row: erased from its first blank", cut, "\x1b[5G\x1b[K"},
                   {"text further on, the cursor left among erased cells", with_cursor(far, 11, 8),
                    "", true},
                   {"erased from the cursor", cut, kCivis + "\x1b[K"}});
}

// GNU screen without an alternate screen (Debian's /etc/screenrc) keeps in its history each row a
// scroll takes off the top of its scroll region, wherever that top is, and the whole screen at a
// clear. On its types a line step deletes or inserts a line below the top of a region that begins
// a row above the pane, and a screen drawn anew is erased by ed and el; only the first clear after
// the terminal was taken stays a clear, which sends what the shell showed before to the history
// as the shell's own clear does. The give-back erases as the updates do. Other types keep their
// clear and their line steps (LineStepsWriteTheLeastOnXterm).
TEST(TerminalUpdate, GnuScreensTypesSendNothingToItsHistory) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  Xterm screen("screen", "UTF-8");
  const std::string draw = kCivis + "\x1b[1;25r\x1b[m\x0f\x1b[39;49m";  // as the full draw begins
  const std::string clear = "\x1b[H\x1b[J", erase = "\x1b[2;1H\x1b[J\x1b[1;1H\x1b[K";
  expect_steps(screen, {{"full draw, by the first clear", viewer(0), draw + clear, true},
                        {"first Down: a region from the upper rule, a line deleted below its top",
                         viewer(1), "\x1b[6;23r\x1b[7;1H\x1b[M\x1b[23d" + line(17)},
                        {"Down after Down", viewer(2), "\x1b[7d\r\x1b[M\x1b[23d" + line(18)},
                        {"Up after Down: a line inserted", viewer(1), "\x1b[7d\r\x1b[L" + line(1)},
                        {"Up after Up", viewer(0), "\r\x1b[L" + line(0)}});
  screen.presenter->resize(kRows, kCols);
  expect_steps(screen, {{"drawn anew after a resize: erased", viewer(0), draw + erase, true},
                        {"leave", {}, "", false, true},
                        {"drawn anew after a leave: cleared", viewer(0), draw + clear, true}});
  std::string all;
  terminal::write_give_back(*screen.caps, screen.presenter->whole_region(),
                            terminal::GiveBack::all(true, false),
                            [&](std::string_view s) { all.append(s); });
  EXPECT_NE(all.find(erase), std::string::npos) << all;
  EXPECT_EQ(all.find(clear), std::string::npos) << all;
  // The types of terminals with an alternate screen that keeps nothing give back by clear.
  for (const char* term : {"xterm-256color", "tmux-256color"}) {
    Xterm other(term, "UTF-8");
    all.clear();
    terminal::write_give_back(*other.caps, other.presenter->whole_region(),
                              terminal::GiveBack::all(true, false),
                              [&](std::string_view s) { all.append(s); });
    EXPECT_NE(all.find((*other.caps)[other.caps->clear]), std::string::npos) << term;
  }
}

// ---- The alternate character set ---------------------------------------------------------------

// Sets a row of box cells from column 1 of row y: the code page 437 bytes of text.
Screen with_rows(std::initializer_list<std::pair<int, std::string>> rows, unsigned char attr = 7) {
  Screen s = viewer(0);
  for (const auto& [y, text] : rows) put_text(s, 1, y, text, attr);
  return s;
}

// In the C locale xterm draws the lines in its alternate set, entered only where a line follows
// other text and left only where text or a blank follows a line (a move and el work in either:
// the box's blank, which the row shows already, is moved over), and left by the end of each
// update. Its sgr0 leaves the set too, which then needs no rmacs.
TEST(TerminalUpdate, AlternateSetWithTheFewestSwitchesOnXterm) {
  const Screen box = with_rows({{8, "\xDA\xC4\xC4\xC2\xC4\xBF"},
                                {9,
                                 "\xB3"
                                 "ab\xB3 \xB3"},
                                {10, "\xC0\xC4\xC4\xC1\xC4\xD9"}});
  const Screen doubled = with_rows({{8, "\xC9\xCD\xCD\xCB\xCD\xBB"}});
  Screen coloured_line = viewer(0), line_then_colour = viewer(0);
  put_text(coloured_line, 1, 8, "\xC4", 0x1F);
  put_text(coloured_line, 2, 8, "ab", conio::kLightGrey);
  put_text(line_then_colour, 1, 8, "a", conio::kLightGrey);
  put_text(line_then_colour, 2, 8, "\xC4\xB3", 0x1F);
  const std::string plain = "\x1b(B\x1b[m\x1b[39;49m";  // sgr0 ends the set, and op
  const struct {
    const char* what;
    const Screen& screen;
    std::string bytes;
  } cases[] = {
      {"a box: one switch into the set a row of lines, two for text between them", box,
       "\x1b[8;1H\x1b(0lqqwqk\n\rx\x1b(Bab\x1b(0x\x1b[Cx\n\rmqqvqj\x1b(B"},
      {"double lines in their single forms, which xterm's acsc has alone", doubled,
       "\x1b[8;1H\x1b(0lqqwqk\x1b(B"},
      {"sgr0 ends the set, so the text after a line in colour needs no rmacs", coloured_line,
       "\x1b[8;1H\x1b[97m\x1b[44m\x1b(0q" + plain + "ab"},
      {"the sgr0 at the end of an update ends the set there", line_then_colour,
       "\x1b[8;1Ha\x1b[97m\x1b[44m\x1b(0qx" + plain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Xterm x("ANSI_X3.4-1968");
    EXPECT_TRUE(x.presenter->uses_alternate_set());
    expect_steps(x, {{"full draw", viewer(0), kFullDraw, true},
                     {c.what, c.screen, c.bytes},
                     {"back", viewer(0), "", true}});
  }
  // In UTF-8 the glyphs themselves, and no switch at all.
  EXPECT_FALSE(Xterm(true).presenter->uses_alternate_set());
}

// Nothing but the set's glyphs is written while it is on, since a terminal may draw a blank there
// as a glyph of its own (mlterm draws a box): the set is left before a blank that text follows,
// and before a blank that changed between two lines; an unchanged one is moved over.
TEST(TerminalUpdate, NoBlankInsideTheAlternateSet) {
  Screen blank_row = viewer(0);
  put_text(blank_row, 1, 8, std::string(kCols, ' '), conio::kLightGrey);
  const auto row8 = [&](std::string_view text) {
    Screen s = blank_row;
    put_text(s, 1, 8, text, conio::kLightGrey);
    return s;
  };
  const struct {
    const char* what;
    std::vector<Step> steps;  // after the full draw of a screen whose row 8 is blank
  } cases[] = {
      {"the set is left before a blank that text follows, the blank written again",
       {{"line, blank, text", row8("\xB3 ab"), "\x1b[8;1H\x1b(0x\x1b(B ab"}}},
      {"an erased blank between lines is moved over",
       {{"line, blank, line", row8("\xB3 \xB3"), "\x1b[8;1H\x1b(0x\x1b[Cx\x1b(B"}}},
      {"the set is left for a blank that changed between lines",
       {{"text", row8("abc"), "\x1b[8;1Habc"},
        {"line, blank, line", row8("\xC4 \xC4"), "\r\x1b(0q\x1b(B \x1b(0q\x1b(B"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Xterm x("ANSI_X3.4-1968");
    expect_steps(x, {{"full draw", blank_row, kFullDraw, true}});
    expect_steps(x, c.steps);
  }
}

// Where sgr0 says nothing of the set (st's is "\E[0m"), a set that was on is in doubt after it:
// the next glyph switches whichever set it needs. The set is made ready (enacs) once, before it
// is first entered, and again after a leave, when the terminal was given away.
TEST(TerminalUpdate, AlternateSetInDoubtAfterAnSgr0ThatKeepsIt) {
  Xterm st("st-256color", "ANSI_X3.4-1968");
  Screen lines = viewer(0);
  put_text(lines, 1, 8, "\xC4", 0x1F);
  put_text(lines, 2, 8,
           "\xC4"
           "a",
           conio::kLightGrey);
  expect_steps(
      st, {{"full draw", viewer(0), kCivis + "\x1b[1;25r\x1b[0m\x1b[39;49m\x1b[H\x1b[2J", true},
           {"lines in colour and plain", lines,
            "\x1b[8;1H\x1b[97m\x1b[44m\x1b(0q\x1b[0m\x1b[39;49m\x1b(0q\x1b(Ba"}});
  // The rules of the full draw: enacs once, before the first smacs.
  Xterm fresh("st-256color", "ANSI_X3.4-1968");
  for (int round = 0; round < 2; ++round) {
    fresh.sent.bytes.clear();
    fresh.presenter->present(viewer(0));
    fresh.out->flush();
    const std::string& b = fresh.sent.bytes;
    EXPECT_EQ(b.find("\x1b)0"), b.find("\x1b(0") - 3) << round;
    EXPECT_EQ(b.find("\x1b)0", b.find("\x1b)0") + 1), std::string::npos) << round;
    fresh.presenter->present(lines);
    fresh.out->flush();
    EXPECT_EQ(fresh.sent.bytes.find("\x1b)0", b.find("\x1b)0") + 1), std::string::npos) << round;
    fresh.presenter->leave();
  }
}

// The give-back leaves the alternate set where it may be on, after the attributes and before the
// alternate screen, whose leaving may bring back the sets saved on entering it.
TEST(TerminalUpdate, GiveBackLeavesTheAlternateSet) {
  Xterm st("st-256color", "ANSI_X3.4-1968");
  std::string all;
  terminal::write_give_back(*st.caps, st.presenter->whole_region(),
                            terminal::GiveBack::all(true, true),
                            [&](std::string_view s) { all.append(s); });
  EXPECT_EQ(all, "\x1b[0m\x1b[39;49m\x1b(B\x1b[1;25r" + std::string((*st.caps)[st.caps->rmkx]) +
                     "\x1b[H\x1b[2J" + std::string((*st.caps)[st.caps->rmcup]) + "\x1b[?25h");
  expect_steps(st, {{"full draw", viewer(0), kCivis, true},
                    {"leave after an update: the set is off", {}, "", false, true}});
  st.presenter->resize(conio::kRows, conio::kCols);  // nothing known of the terminal now
  expect_steps(
      st, {{"leave with nothing known", {}, "\x1b[0m\x1b[39;49m\x1b(B\x1b[1;25r", false, true}});
}

// ---- The output buffer -------------------------------------------------------------------------

// A small update goes out in one send at the flush; a large one goes out as it is put, in
// several sends, none empty, whole and in order, whether put byte by byte or in pieces. Each
// Output sends to its own context.
TEST(TerminalUpdate, OutputSendsWholeAndInOrder) {
  std::string bytes;
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>('a' + i % 26);
  Sent small, large;
  auto to_small = output_to(small), to_large = output_to(large);
  to_small->put(std::string_view(bytes).substr(0, 100));
  for (std::size_t i = 0; i < 40000; ++i) to_large->put(bytes[i]);
  to_small->put('!');
  to_large->put(std::string_view(bytes).substr(40000));
  EXPECT_TRUE(small.sends.empty());
  EXPECT_FALSE(large.sends.empty());
  to_small->flush();
  to_large->flush();
  EXPECT_EQ(small.bytes, bytes.substr(0, 100) + "!");
  EXPECT_EQ(small.sends.size(), 1u);
  EXPECT_EQ(large.bytes, bytes);
  EXPECT_GT(large.sends.size(), 1u);
  EXPECT_EQ(std::count(large.sends.begin(), large.sends.end(), 0u), 0);

  // Flushing nothing sends nothing, and dropped bytes never go out.
  const std::size_t large_sends = large.sends.size();
  to_small->flush();
  to_large->flush();
  to_small->put("dropped");
  to_small->drop();
  to_small->flush();
  EXPECT_EQ(small.sends.size(), 1u);
  EXPECT_EQ(large.sends.size(), large_sends);
}

// ---- Capabilities ------------------------------------------------------------------------------

TEST(TerminalCaps, PaletteOfEachType) {
  const struct {
    const char* term;
    Palette palette;
  } cases[] = {
      {"xterm-256color", {true, true, true}}, {"tmux-256color", {true, true, true}},
      {"linux", {true, false, true}},         {"screen", {true, false, true}},
      {"vt100", {false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    const Palette p = terminal::palette_of(*caps_of(c.term));
    EXPECT_EQ(p.colour, c.palette.colour);
    EXPECT_EQ(p.bright, c.palette.bright);
    EXPECT_EQ(p.default_bg, c.palette.default_bg);
  }
  auto no_default = std::make_unique<Caps>(*caps_of("xterm-256color"));
  no_default->op = {};
  EXPECT_FALSE(terminal::palette_of(*no_default).default_bg);
}

TEST(TerminalCaps, LoadPreparesTheTypesStrings) {
  const auto caps = caps_of("xterm-256color");
  const Caps& c = *caps;
  EXPECT_EQ(c[c.cup(6, 0)], "\x1b[7;1H");
  EXPECT_EQ(c[c.cup(24, 79)], "\x1b[25;80H");
  EXPECT_EQ(c[c.csr(6, 22)], "\x1b[7;23r");
  EXPECT_EQ(c[c.hpa(8)], "\x1b[9G");
  EXPECT_EQ(c[c.ech(3)], "\x1b[3X");
  EXPECT_EQ(c[c.rep(5)], "\x1b[4b");  // after the glyph itself
  EXPECT_EQ(c[c.indn(16)], "\x1b[16S");
  EXPECT_EQ(c[c.setaf(12)], "\x1b[94m");
  EXPECT_TRUE(c.auto_wrap && c.deferred_wrap);
  EXPECT_EQ(c.colours, 256);
  EXPECT_EQ(c.term_rows, 24);
  // A presenter takes the type's own size until told otherwise: its first draw makes the 24 rows
  // the scroll region.
  Sent sent;
  auto out = output_to(sent);
  Presenter p(c, glyph_set(true), *out);
  p.present(viewer(0));
  out->flush();
  EXPECT_EQ(sent.bytes.substr(0, kCivis.size() + 7), kCivis + "\x1b[1;24r");

  const auto vt100 = caps_of("vt100");
  EXPECT_EQ(vt100->rep(5).len, 0u);
  EXPECT_EQ(vt100->ech(3).len, 0u);
  EXPECT_EQ(vt100->setaf(1).len, 0u);
  EXPECT_EQ((*vt100)[vt100->cup(0, 0)], "\x1b[1;1H");  // no padding on a terminal with xon
}

// viewdata moves the cursor with a line feed for each row and a tab for each column from home:
// up to 63 bytes a position, more than 64 kB for them all. The type loads, every position is
// the string the entry gives for it, and a presenter places the notice of its 40x24 where it
// belongs.
TEST(TerminalCaps, LongCursorAddressLoadsAndPlacesTheCursor) {
  const auto caps = caps_of("viewdata");
  const Caps& c = *caps;
  std::size_t all = 0;
  for (int r = 0; r < kRows; ++r)
    for (int col = 0; col < kCols; ++col) {
      char want[256];
      const int params[2] = {r, col};
      const std::size_t n = terminal::tparm(
          c.source[static_cast<int>(terminal::Param::cup)].c_str(), params, 2, want, sizeof want);
      ASSERT_EQ(c[c.cup(r, col)], std::string_view(want, n)) << r << "," << col;
      all += n;
    }
  EXPECT_GT(all, 0xFFFFu);
  EXPECT_EQ(c[c.cup(3, 9)], "\x1e\n\n\n\t\t\t\t\t\t\t\t\t");

  // What viewdata shows for the bytes: ^L clears and homes, ^^ homes, LF, VT, TAB and BS move
  // one cell, CR goes to the left edge; a glyph in the last column wraps (am, no xenl).
  constexpr int kViewRows = 24, kViewCols = 40;
  std::vector<std::string> shown(kViewRows, std::string(kViewCols, ' '));
  int row = 0, col = 0;
  auto play = [&](std::string_view bytes) {
    for (const char b : bytes) {
      if (b == '\f') shown.assign(kViewRows, std::string(kViewCols, ' '));
      if (b == '\f' || b == '\x1e') row = col = 0;
      if (b == '\n') ++row;
      if (b == '\v') --row;
      if (b == '\t') ++col;
      if (b == '\b') --col;
      if (b == '\r') col = 0;
      if (b < 0x20) continue;
      shown.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(col)) = b;
      if (++col == kViewCols) col = 0, ++row;
    }
  };
  // The presenter takes the type's own 40x24 until told otherwise, too small for the screen:
  // the notice stands in its middle rows, each line reached by cup, whatever the screen shows,
  // and once drawn stays without a byte more.
  Sent sent;
  auto out = output_to(sent);
  Presenter p(c, glyph_set(false), *out);
  // The notice of tests/golden/notice.txt, its blanks at the ends of rows as blanks.
  const support::Picture& notice =
      *support::fitted(viewer(0), kViewRows, kViewCols, true).notice_picture;
  std::vector<std::string> want;
  for (int y = 0; y < kViewRows; ++y) {
    want.push_back(notice.row_text(y));
    want.back().resize(kViewCols, ' ');
  }
  const std::vector<std::vector<Placed>> screens = {
      {{1, 1, "top left"}, {20, 9, "middle"}, {33, 23, "far end"}},
      {{4, 1, "moved"}, {37, 15, "edge"}}};
  for (const auto& screen : screens) {
    conio::reset_screen();
    Screen s = conio::screen();
    s.cursor_visible = false;
    for (const auto& t : screen) put_text(s, t.x, t.y, t.text, conio::kLightGrey);
    sent.bytes.clear();
    p.present(s);
    out->flush();
    play(sent.bytes);
    EXPECT_EQ(shown, want);
    if (&screen != &screens.front()) {
      EXPECT_EQ(sent.bytes, "");
    }
  }
  p.resize(kViewRows, kViewCols);
  sent.bytes.clear();
  p.present(conio::screen());
  out->flush();
  shown.assign(kViewRows, std::string(kViewCols, 'x'));
  play(sent.bytes);
  EXPECT_EQ(shown, want) << "drawn anew from a clear after a resize";
}

TEST(TerminalCaps, LoadRefusesTypesItCannotUse) {
  const std::string long_name(100, 'x'), longest_whole(64, 'x');
  const struct {
    const char* term;
    std::string error;
  } cases[] = {
      {nullptr, "TERM is not set; it must name the type of this terminal"},
      {"", "TERM is not set; it must name the type of this terminal"},
      {"no-such-terminal",
       "unknown terminal type \"no-such-terminal\" (TERM): no terminfo entry for it"},
      {"bad\x1b[2Jname", "unknown terminal type \"bad?[2Jname\" (TERM): no terminfo entry for it"},
      {long_name.c_str(), "unknown terminal type \"" + long_name.substr(0, 64) +
                              "\"... (TERM): no terminfo entry for it"},
      {longest_whole.c_str(),
       "unknown terminal type \"" + longest_whole + "\" (TERM): no terminfo entry for it"},
      {"dumb",
       "terminal type \"dumb\" (TERM) cannot move the cursor; a full-screen terminal is needed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term == nullptr ? "unset" : c.term);
    auto caps = std::make_unique<Caps>();
    terminal::Error error;
    EXPECT_FALSE(terminal::load_caps(c.term, *caps, error));
    EXPECT_EQ(error.reason, c.error);
  }
}

TEST(TerminalCaps, WholeRegionAtEverySize) {
  const auto caps = caps_of("xterm-256color");
  Sent sent;
  auto out = output_to(sent);
  Presenter p(*caps, glyph_set(true), *out);
  const struct {
    int rows, cols;
    std::string_view region;
  } sizes[] = {{20, 60, "\x1b[1;20r"},
               {25, 80, "\x1b[1;25r"},
               {40, 120, "\x1b[1;40r"},
               {300, 400, "\x1b[1;300r"},
               {1, 1, "\x1b[1;1r"}};
  for (const auto& s : sizes) {
    p.resize(s.rows, s.cols);
    EXPECT_EQ(p.whole_region(), s.region) << s.rows << "x" << s.cols;
  }
  char buf[16];
  ASSERT_EQ(terminal::region_string(*caps, 2, 99, buf, sizeof buf), 8u);
  EXPECT_EQ(std::string_view(buf, 8), "\x1b[3;100r");
  EXPECT_EQ(terminal::region_string(*caps, 2, 99, buf, 4), 8u);  // the room it needs

  const auto none = without_region("xterm-256color");
  EXPECT_EQ(terminal::region_string(*none, 0, 39, buf, sizeof buf), 0u);
  Presenter q(*none, glyph_set(true), *out);
  q.resize(40, 120);
  EXPECT_EQ(q.whole_region(), "");
}

// xterm-256color's capabilities with the string of parameter p made text, before any string of
// it is prepared.
std::unique_ptr<Caps> xterm_with(terminal::Param p, std::string text) {
  auto caps = caps_of("xterm-256color");
  caps->source[static_cast<int>(p)] = std::move(text);
  return caps;
}

// A string longer than any fixed room puts this before the work it does: the cursor saved and
// restored saves times over.
std::string saves_and_restores(int saves) {
  return repeat(
      "\x1b"
      "7\x1b"
      "8",
      saves);
}

// A csr string longer than any fixed room goes out whole at every size, in the line step that
// sets the pane's region and in the leave that takes it back.
TEST(TerminalCaps, LongRegionStringGoesOutWhole) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (const int saves : {20, 260}) {
    const std::string filler = saves_and_restores(saves);
    SCOPED_TRACE(std::to_string(filler.size()) + " bytes before the region");
    Xterm x(xterm_with(terminal::Param::csr, filler + "\x1b[%i%p1%d;%p2%dr"));
    x.presenter->resize(40, 120);
    EXPECT_EQ(x.presenter->whole_region(), filler + "\x1b[1;40r");
    x.presenter->resize(kRows, kCols);
    EXPECT_EQ(x.presenter->whole_region(), filler + "\x1b[1;25r");
    expect_steps(x, {{"full draw", viewer(0), "", true},
                     {"first Down", viewer(1), filler + "\x1b[7;23r\x1b[23;1H\n" + line(17)},
                     {"leave", {}, filler + "\x1b[1;25r", false, true}});
  }
  // Longer than 64 kB, beyond the prepared table: made whole all the same (such a region costs
  // more than the rows it would scroll, so no line step takes it).
  const std::string filler(68000, '\a');
  Xterm x(xterm_with(terminal::Param::csr, filler + "\x1b[%i%p1%d;%p2%dr"));
  x.presenter->resize(40, 120);
  EXPECT_EQ(x.presenter->whole_region(), filler + "\x1b[1;40r");
}

// A cup longer than any fixed room goes out whole also where it is made on the spot, beyond the
// 80x25 prepared: at the notice of a terminal wider than the screen but too short for it.
TEST(TerminalCaps, LongCursorAddressBeyondTheScreenGoesOutWhole) {
  for (const int saves : {20, 260}) {
    const std::string filler = saves_and_restores(saves);
    SCOPED_TRACE(std::to_string(filler.size()) + " bytes before the address");
    Xterm x(xterm_with(terminal::Param::cup, filler + "\x1b[%i%p1%d;%p2%dH"));
    x.presenter->resize(20, 200);
    const std::string sent = x.show(viewer(0));
    EXPECT_NE(sent.find(filler + "\x1b[10;91Htarnwick needs 80x23"), std::string::npos);
    EXPECT_NE(sent.find(filler + "\x1b[11;89Hthis terminal is 200x20"), std::string::npos);
  }
}

}  // namespace
