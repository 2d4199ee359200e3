// Tests of the built-in strings for a terminal type without an entry: which names they stand in
// for, that they stand in for a missing entry only, and that what the presenter writes through
// them is what a terminal reading them shows, over a whole session (the model terminal of
// support/terminfo_screen.h), with the keys such a terminal sends.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "console/conio.h"
#include "console/conio_internal.h"
#include "console/terminal/builtin.h"
#include "console/terminal/caps.h"
#include "console/terminal/keys.h"
#include "console/terminal/looks.h"
#include "console/terminal/looks_internal.h"
#include "console/terminal/terminfo.h"
#include "console/terminal/update.h"
#include "support/terminfo_database.h"
#include "support/terminfo_screen.h"

namespace {

// ---- Which names it stands in for ----

struct Name {
  const char* term;
  bool stands_in;
};

class Families : public testing::TestWithParam<Name> {};

TEST_P(Families, NameAloneDecides) {
  EXPECT_EQ(terminal::speaks_ecma48(GetParam().term), GetParam().stands_in);
}

INSTANTIATE_TEST_SUITE_P(
    Names, Families,
    testing::Values(Name{"xterm", true}, Name{"xterm-ghostty", true}, Name{"xterm-kitty", true},
                    Name{"screen.xterm-256color", true}, Name{"nsterm-256color", true},
                    Name{"foot-direct", true}, Name{"tmux-256color", true},
                    Name{"rxvt-unicode-256color", true}, Name{"kitty", true},
                    Name{"alacritty", true}, Name{"foot", true}, Name{"ghostty", true},
                    Name{"wezterm", true}, Name{"contour", true}, Name{"konsole-16color", true},
                    Name{"vte-2018", true}, Name{"gnome-256color", true}, Name{"putty-sco", true},
                    Name{"ms-terminal", true}, Name{"syncterm", true}, Name{"ansi-bbs", true},
                    // Others, however close: unknown, or named for what is not ECMA-48 alone.
                    Name{"", false}, Name{"dumb", false}, Name{"vt52", false}, Name{"ansi", false},
                    Name{"pcansi", false}, Name{"linux", false}, Name{"no-such-terminal", false},
                    Name{"-256color", false}, Name{"Xterm", false}, Name{"myxterm", false},
                    Name{"ghostty-x", false}, Name{"syncterm2", false}, Name{"ansi-bbs-x", false},
                    Name{"alacritty2", false}),
    [](const testing::TestParamInfo<Name>& info) {
      std::string name = info.param.term[0] ? "" : "empty";
      for (const char* c = info.param.term; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

// ---- When it is taken ----

// A missing entry of such a name gets the built-in strings and the line that tells it. An entry
// of the name's own always wins, and one that exists but cannot be read is reported, not stood
// in for; a missing entry of another name is refused.
TEST(BuiltinEntry, StandsInOnlyForAMissingEntryOfSuchAName) {
  auto caps = std::make_unique<terminal::Caps>();
  terminal::Error error;
  ASSERT_TRUE(terminal::load_caps("xterm-without-an-entry", *caps, error)) << error.reason;
  EXPECT_EQ(caps->stand_in,
            "no terminfo entry for \"xterm-without-an-entry\" (TERM); built-in xterm-like strings "
            "stood in");

  ASSERT_TRUE(terminal::load_caps("xterm", *caps, error)) << error.reason;
  EXPECT_EQ(caps->stand_in, "");
  EXPECT_TRUE(caps->deferred_wrap) << "the database's own xterm";

  const std::string dir = std::filesystem::temp_directory_path() /
                          ("terminal_builtin_test." + std::to_string(::getpid()));
  std::filesystem::create_directories(dir + "/x");
  std::ofstream(dir + "/x/xterm-broken") << "not a compiled entry";
  const char* old = std::getenv("TERMINFO");
  const std::string kept = old != nullptr ? old : "";
  ::setenv("TERMINFO", dir.c_str(), 1);
  const bool broken = terminal::load_caps("xterm-broken", *caps, error);
  old != nullptr ? ::setenv("TERMINFO", kept.c_str(), 1) : ::unsetenv("TERMINFO");
  std::filesystem::remove_all(dir);
  EXPECT_FALSE(broken);
  EXPECT_EQ(
      error.reason.rfind("terminal type \"xterm-broken\" (TERM): " + dir + "/x/xterm-broken: ", 0),
      0u)
      << error.reason;
  EXPECT_EQ(caps->stand_in, "");

  EXPECT_FALSE(terminal::load_caps("vt-without-an-entry", *caps, error));
  EXPECT_EQ(error.reason,
            "unknown terminal type \"vt-without-an-entry\" (TERM): no terminfo entry for it");
  EXPECT_EQ(caps->stand_in, "");
  EXPECT_FALSE(terminal::load_caps("xterm/../xterm", *caps, error)) << "not a name at all";
}

// The keys a BBS terminal sends for Home, End, PgUp and PgDn (SyncTERM's ANSI-BBS forms), which
// only the built-in strings name, decode as those keys; the cursor keys as everywhere.
TEST(BuiltinEntry, KnowsTheKeysSuchATerminalSends) {
  auto caps = std::make_unique<terminal::Caps>();
  terminal::Error error;
  ASSERT_TRUE(terminal::load_caps("xterm-without-an-entry", *caps, error)) << error.reason;
  const std::vector<terminal::KeySequence> keys = terminal::terminal_keys(caps->entry);
  const struct {
    const char* bytes;
    int scan;
  } cases[] = {{"\x1b[H", 0x47},
               {"\x1b[K", 0x4F},
               {"\x1b[V", conio::kScanPgUp},
               {"\x1b[U", conio::kScanPgDn},
               {"\x1b[A", conio::kScanUp},
               {"\x1b[B", conio::kScanDown}};
  for (const auto& c : cases) {
    const terminal::Decoded d = terminal::decode_key(c.bytes, false, keys);
    EXPECT_EQ(d.used, 3u) << c.bytes + 1;
    EXPECT_EQ(d.pc_key, conio::kSpecialKey + c.scan) << c.bytes + 1;
  }
}

// ---- What a terminal shows through it ----

// The screens of a session, as the program draws them on the console.
struct Session {
  std::vector<conio::Screen> screens;

  void keep() { screens.push_back(conio::screen()); }
};

// The message screen's layout: header rows 1-5, a rule, the pane on rows 7-23, a rule, the key
// line.
constexpr int kPaneTop = 7, kPaneBottom = 23;

std::string pane_line(int message, int n) {
  std::string s = "message " + std::to_string(message) + " line " + std::to_string(n) + " ";
  if (n % 7 == 3) s = "\xC9\xCD\xCD\xCD\xBB caf\x82 " + s;  // box drawing and a Latin letter
  const std::size_t length = n % 6 == 5 ? 0 : 20 + static_cast<std::size_t>(n * 17 % 60);
  while (s.size() < length) s += static_cast<char>('a' + (s.size() + n) % 26);
  s.resize(std::min<std::size_t>(length, 79));
  return s;
}

// Draws the pane of message from line first on.
void draw_pane(int message, int first) {
  conio::window(1, kPaneTop, conio::kCols, kPaneBottom);
  conio::screen().attr = conio::kLightGrey;
  conio::clrscr();
  for (int row = 0; row <= kPaneBottom - kPaneTop; ++row) {
    conio::gotoxy(1, row + 1);
    conio::cputs(pane_line(message, first + row));
  }
}

// Draws message whole: its header in colour, the rules, the pane and the key line.
void draw_message(int message) {
  conio::window(1, 1, conio::kCols, conio::kRows);
  conio::screen().attr = 0x1F;  // white on blue
  conio::clrscr();
  conio::screen().attr = 0x1E;  // yellow on blue
  for (int row = 1; row <= 5; ++row) {
    conio::gotoxy(2, row);
    conio::tty_puts("From: Sysop " + std::to_string(message) + " row " + std::to_string(row));
  }
  conio::screen().attr = conio::kLightGrey;
  for (const int row : {6, 24}) {
    conio::gotoxy(1, row);
    conio::tty_puts(std::string(79, '\xC4'));
  }
  conio::gotoxy(1, 25);
  conio::tty_put_glyphs(" +/- step  arrows scroll  Esc leaves");
  for (conio::Cell& cell : conio::screen().cells[conio::kRows - 1]) cell.attr = 0x70;
  draw_pane(message, 0);
}

// Scrolls the pane of message by one line, down (to later lines) or up, as the viewer does.
void scroll_pane(int message, int first, bool down) {
  conio::window(1, kPaneTop, conio::kCols, kPaneBottom);
  conio::gotoxy(1, 1);
  down ? conio::delline() : conio::insline();
  const int row = down ? kPaneBottom - kPaneTop + 1 : 1;
  conio::gotoxy(1, row);
  conio::cputs(pane_line(message, first + row - 1));
}

Session whole_session() {
  Session s;
  conio::reset_screen();
  conio::_setcursortype(0);
  conio::clrscr();
  for (int row = 8; row <= 12; row += 2) {
    conio::gotoxy(20, row);
    conio::tty_puts("Tarnwick, a banner line " + std::to_string(row));
  }
  s.keep();  // the banner
  draw_message(1);
  s.keep();
  scroll_pane(1, 1, true);
  s.keep();
  scroll_pane(1, 2, true);
  s.keep();
  scroll_pane(1, 1, false);
  s.keep();
  draw_pane(1, 17);  // a page down
  s.keep();
  draw_message(2);  // a step to the next message
  s.keep();
  conio::window(1, 1, conio::kCols, conio::kRows);  // the end
  conio::clrscr();
  conio::_setcursortype(2);
  s.keep();
  return s;
}

// Keeps what the presenter sends in the string its context names.
void keep_sent(void* sent, const char* bytes, std::size_t n) {
  static_cast<std::string*>(sent)->append(bytes, n);
}

// How the model terminal differs from screen in the part of it that fits; empty when it shows
// it, blanks beyond it.
std::string differences(const support::TerminfoScreen& term, const terminal::Caps& caps,
                        const conio::Screen& screen) {
  const terminal::Palette palette = terminal::palette_of(caps);
  std::string report;
  for (int r = 0; r < term.rows(); ++r)
    for (int c = 0; c < term.cols(); ++c) {
      const bool inside = r < conio::kRows && c < conio::kCols;
      const conio::Cell cell = inside ? screen.cells[r][c] : conio::Cell{};
      const terminal::Style want = support::showable(caps, terminal::style_of(cell.attr, palette));
      const support::ModelCell& got = term.cell(r, c);
      if (got.glyph == static_cast<char32_t>(terminal::glyph_of(cell.ch, true)) &&
          got.fg == want.fg && got.bg == want.bg && got.bold == want.bold &&
          got.reverse == want.reverse)
        continue;
      char at[48];
      std::snprintf(at, sizeof at, "(%d,%d) differs; ", c + 1, r + 1);
      if (report.size() < 200) report += at;
    }
  if (screen.cursor_visible != term.cursor_visible()) report += "the cursor's visibility; ";
  if (screen.cursor_visible &&
      (term.cursor_row() != screen.y - 1 || term.cursor_col() != screen.x - 1))
    report += "the cursor's place; ";
  return report;
}

// The whole session through the built-in strings at 80x25, with a resize to 132x43 and back
// after the step and the end given back: the model terminal, reading every byte by those
// strings, shows each screen, and is left with the whole screen as its scroll region and the
// cursor shown.
TEST(BuiltinEntry, ShowsAWholeSessionRight) {
  auto caps = std::make_unique<terminal::Caps>();
  terminal::Error error;
  ASSERT_TRUE(terminal::load_caps("xterm-without-an-entry", *caps, error)) << error.reason;
  ASSERT_TRUE(support::attributes_apart(*caps));
  const support::TerminfoStrings strings(terminal::builtin_entry(), 43, 132);
  support::TerminfoScreen term(strings, conio::kRows, conio::kCols, true, U'\uFFFD');
  std::string sent;
  auto out = std::make_unique<terminal::Output>(keep_sent, &sent);
  terminal::Presenter presenter(*caps, terminal::GlyphSet("UTF-8"), *out);
  const Session session = whole_session();
  std::string model_error;  // what the model terminal could not read
  struct Step {
    std::size_t screen;
    int rows = 0, cols = 0;  // a resize first
  };
  std::vector<Step> steps;
  for (std::size_t i = 0; i < session.screens.size(); ++i) steps.push_back({i});
  const std::size_t step_to_2 = session.screens.size() - 2;
  steps.insert(steps.end() - 1, {{step_to_2, 43, 132}, {step_to_2, 25, 80}});
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    if (step.rows > 0) {
      presenter.resize(step.rows, step.cols);
      term.resize(step.rows, step.cols);
    }
    sent.clear();
    presenter.present(session.screens[step.screen]);
    out->flush();
    ASSERT_TRUE(term.write(sent, model_error)) << "step " << i << ": " << model_error;
    EXPECT_EQ(differences(term, *caps, session.screens[step.screen]), "") << "step " << i << ":\n"
                                                                          << term.text();
  }
  sent.clear();
  presenter.leave();
  out->flush();
  ASSERT_TRUE(term.write(sent, model_error)) << "the end: " << model_error;
  EXPECT_EQ(term.region_top(), 0);
  EXPECT_EQ(term.region_bottom(), conio::kRows - 1);
  EXPECT_TRUE(term.cursor_visible());
}

}  // namespace
