// The update over the whole terminfo database: for every entry that can address the cursor, the
// program's own screens (the banner, the prompt of an empty directory, two messages with line,
// page and message steps, the sample area's code page 437 message with its box table, a resize,
// the end) are shown in-process through the presenter at 80x25, 80x24, 80x23, 132x43 and the too
// small 40x25, 60x20 and 100x20 in UTF-8, and at 80x25, 80x24, 80x23 and 60x20 in ASCII, and what
// it writes is read back by the entry's own strings (support/terminfo_screen.h). After each step
// the terminal must show the screen glyph by glyph as its rows fit it, blanks beyond it, or on a
// terminal too small the notice of the size needed alone, each as the golden pictures show them
// (support/fitted_screen.h, tests/golden/rows.txt and notice.txt), with the
// alternate character set off; and where the entry has el, no row may end in blanks written
// rather than erased. In ASCII every glyph the entry's alternate set reaches
// (support/alternate_set.h) by a byte that is no control is drawn in it, and nothing else is: no
// glyph in the set that its acsc does not name, no control byte, no blank, none before its
// enacs. On GNU screen's types no row the program drew goes to screen's history.
// The entries are sharded by the first character of their names, one test case each; those
// that contradict themselves (support/terminfo_database.cpp) are left out.
//
// TERMINAL_DATABASE_SUMMARY=1 prints a line for each entry and size that goes wrong and a count
// for each shard; TERMINAL_DATABASE_TRACE=NAME runs entry NAME alone (even one that contradicts
// itself) and prints what each step writes.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstring>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/conio.h"
#include "console/conio_internal.h"
#include "console/terminal/caps.h"
#include "console/terminal/looks.h"
#include "console/terminal/looks_internal.h"
#include "console/terminal/terminfo.h"
#include "console/terminal/update.h"
#include "msgbase/header.h"
#include "msgbase/loader.h"
#include "msgbase/scan.h"
#include "support/alternate_set.h"
#include "support/fitted_screen.h"
#include "support/message_image.h"
#include "support/sample_area.h"
#include "support/terminfo_database.h"
#include "support/terminfo_screen.h"
#include "support/terminfo_text.h"
#include "viewer/message_screen.h"

namespace {

using conio::Screen;
using support::TerminfoScreen;
using support::TerminfoStrings;
using terminal::Caps;
using terminal::Output;
using terminal::Presenter;
using terminal::Terminfo;

// ---- The screens -----------------------------------------------------------------------------

// The screens the program shows, each as the console device is asked to show it.
std::vector<Screen> shown;
std::deque<int> keys;

void record(const Screen& s) {
  shown.push_back(s);
}
int next_key() {
  if (keys.empty()) return 27;
  const int k = keys.front();
  keys.pop_front();
  return k;
}
const conio::Device kRecorder{record, next_key, nullptr, nullptr, nullptr, nullptr};

// The banner, then the prompt of a directory without messages, each shown as the program shows
// them (tests/golden/banner.txt and no_files.txt).
void banner() {
  conio::screen() = support::golden_banner();
  conio::show();
}
void no_files() {
  conio::screen() = support::golden_prompt();
  conio::show();
}

// Message n's header and text: lines of every length up to 79 (so that some reach the last
// column of a narrow terminal), box drawing, accented letters and a blank line now and then.
int fill_message(int n) {
  support::Header h{"Joe Sysop", "Jane Point", n == 0 ? "Boxes and lines" : "Re: Boxes and lines",
                    "01 Jan 90  12:00:00"};
  h.origNet = 250, h.origNode = 12, h.destNet = 250, h.destNode = 3, h.attribute = 0x0101;
  const std::string image = support::header_image(h);
  std::memcpy(&fido_msg, image.data(), sizeof fido_msg);
  const int lines = n == 0 ? 60 : 25;
  for (int i = 0; i < lines; ++i) {
    std::string s = "line " + std::to_string(i) + " of message " + std::to_string(n) + " ";
    if (i % 7 == 3) s = std::string(1, '\xC9').append(40, '\xCD') + "\xBB caf\x82 \x81" + "ber";
    const std::size_t length = i % 5 == 4 ? 0 : static_cast<std::size_t>(20 + (i * 13 + n) % 60);
    while (s.size() < length) s += static_cast<char>('a' + (s.size() + i) % 26);
    s.resize(std::min<std::size_t>(length, 79));
    std::memset(disp_text[i], 0, kSlotWidth);
    std::memcpy(disp_text[i], s.data(), s.size());
  }
  return lines;
}

// The sample area's message 1000, of accented letters and a table in box lines, loaded as the
// program loads it.
int load_sample_1000() {
  for (const sample::Message& m : sample::sample_messages()) {
    if (m.number != 1000) continue;
    const int fd = memfd_create("1000.msg", 0);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, m.bytes.data(), m.bytes.size()), static_cast<ssize_t>(m.bytes.size()));
    lseek(fd, 0, SEEK_SET);
    return load_message(fd);
  }
  ADD_FAILURE() << "the sample area has no message 1000";
  return 0;
}

std::vector<Screen> program_screens() {
  static TextLine text[kMaxLines];
  disp_text = text;
  msg_numbers = {1, 2, 1000};
  conio::reset_screen();
  conio::set_device(&kRecorder);
  banner();
  no_files();
  const int down = conio::kSpecialKey + conio::kScanDown, up = conio::kSpecialKey + conio::kScanUp;
  const int pgdn = conio::kSpecialKey + conio::kScanPgDn;
  const int pgup = conio::kSpecialKey + conio::kScanPgUp;
  keys = {down, down, up, pgdn, pgup, down, '+'};
  ShowMessage(0, fill_message(0));
  keys = {down, pgdn, '+'};
  ShowMessage(1, fill_message(1));
  keys = {'-'};
  ShowMessage(2, load_sample_1000());
  keys = {27};
  ShowMessage(0, fill_message(0));
  // The end: the cursor shown on a cleared screen.
  conio::_setcursortype(2);
  conio::window(1, 1, conio::kCols, conio::kRows);
  conio::clrscr();
  conio::show();
  conio::set_device(nullptr);
  disp_text = nullptr;
  return std::move(shown);
}

// ---- One entry at one size ---------------------------------------------------------------------

bool tracing = false;  // what each step writes goes to stdout, escaped

// An Output's Send that appends to the string it is given as context.
void keep(void* sent, const char* bytes, std::size_t n) {
  static_cast<std::string*>(sent)->append(bytes, n);
}

struct Size {
  int rows, cols;
  bool utf8;
  int other_rows = 25, other_cols = 80;  // the size of the resize
};
constexpr Size kSizes[] = {{25, 80, true, 43, 132}, {24, 80, true},  {23, 80, true},
                           {25, 40, true},          {20, 60, true},  {20, 100, true},
                           {43, 132, true},         {25, 80, false}, {24, 80, false},
                           {23, 80, false},         {20, 60, false}};

std::string size_name(const Size& s) {
  return std::to_string(s.cols) + "x" + std::to_string(s.rows) + (s.utf8 ? "" : " ASCII");
}

// What each byte shows on one entry: in UTF-8 its glyph; in ASCII the form of its glyph that the
// entry's alternate character set reaches, else its stand-in.
struct Glyphs {
  std::array<char32_t, 256> of{};
  bool utf8 = true;
};

// The triangles ▲ ▼ ► ◄, drawn as the arrows ↑ ↓ → ← that they point like.
constexpr std::pair<unsigned char, unsigned char> kTriangles[] = {
    {0x1E, 0x18}, {0x1F, 0x19}, {0x10, 0x1A}, {0x11, 0x1B}};

// The entry's string capability name with its padding left out; empty when it has none.
std::string plain_text(const Terminfo& entry, const char* name) {
  const char* text = entry.text(name);
  return text == nullptr ? std::string() : support::without_padding(text);
}

Glyphs glyphs_on(const Terminfo& entry, bool utf8) {
  Glyphs g;
  g.utf8 = utf8;
  for (int b = 0; b < 256; ++b)
    g.of[b] = static_cast<char32_t>(terminal::glyph_of(static_cast<unsigned char>(b), utf8));
  const std::string on = plain_text(entry, "smacs"), off = plain_text(entry, "rmacs");
  // No set to draw in: not entered and left by two strings, or entered by every sgr0.
  if (utf8 || on.empty() || off.empty() || on == off || on == plain_text(entry, "sgr0")) return g;
  // Only the pairs whose byte cannot reach the terminal as a control: printable ASCII but the
  // space, and 0xA0 to 0xFF (the PC consoles' sets send the code page's own bytes).
  const support::AcsMap acs(entry);
  std::string printable;
  for (const support::AcsGlyph& glyph : support::acs_glyphs()) {
    const int b = acs.byte_of(glyph.letter);
    if ((b > 0x20 && b < 0x7F) || b >= 0xA0) printable.append({glyph.letter, static_cast<char>(b)});
  }
  std::array<support::AcsForm, 256> reach = support::acs_reach(support::AcsMap(printable));
  for (const auto& [triangle, arrow] : kTriangles) reach[triangle] = reach[arrow];
  for (int b = 0; b < 256; ++b)
    if (reach[b].letter != 0) g.of[b] = reach[b].shown;
  return g;
}

// A code point as U+XXXX.
std::string code(char32_t c) {
  char out[16];
  std::snprintf(out, sizeof out, "U+%04X", static_cast<unsigned>(c));
  return out;
}

// How the model terminal differs from screen s, as a terminal of its size is to show it, its
// bytes drawn as glyphs (without cursor, after the end: the screen as it stands): empty when it
// shows it.
std::string differences(const TerminfoScreen& term, const Caps& caps, const Screen& s,
                        const Glyphs& glyphs, bool cursor = true) {
  const bool corner_scrolls = caps.auto_wrap && !caps.deferred_wrap;
  const bool corner_drawn = !corner_scrolls || (caps.rmam.len > 0 && caps.smam.len > 0);
  const terminal::Palette palette = terminal::palette_of(caps);
  const bool styles_told = support::attributes_apart(caps);
  const support::OwnColours own = support::own_colours(caps);
  // After the end the terminal shows the blank screen as it stands, whatever its size.
  const support::Fitted fitted =
      cursor ? support::fitted(s, term.rows(), term.cols(), corner_scrolls) : support::Fitted{};
  const bool notice = fitted.notice;
  std::string report;
  int count = 0;
  for (int r = 0; r < term.rows(); ++r)
    for (int c = 0; c < term.cols(); ++c) {
      const int from = !cursor ? (r < conio::kRows ? r : -1) : fitted.row(r);
      const bool inside = from >= 0 && c < conio::kCols;
      if (inside && !corner_drawn && r == term.rows() - 1 && c == term.cols() - 1) continue;
      const conio::Cell& cell = s.cells[inside ? from : 0][inside ? c : 0];
      const char32_t want = inside ? glyphs.of[cell.ch] : notice ? fitted.notice_glyph(r, c) : U' ';
      const support::ModelCell& got = term.cell(r, c);
      if (got.acs && glyphs.utf8 && got.glyph != U' ') {
        // Appended piece by piece: GCC 12 sees a false overlap in a literal + std::string&&.
        report += '(';
        report += std::to_string(c + 1) + "," + std::to_string(r + 1) +
                  ") drawn in the alternate set in UTF-8; ";
        ++count;
        continue;
      }
      // What the entry cannot show is not asked of it.
      const terminal::Style style = support::showable(
          caps, inside ? terminal::style_of(cell.attr, palette) : terminal::Style{});
      const terminal::Style shown{got.fg, got.bg, got.bold, got.reverse};
      const bool style_ok = !styles_told || support::with_own_colours(style, own) ==
                                                support::with_own_colours(shown, own);
      if (want == got.glyph && style_ok) continue;
      if (++count <= 3) {
        report += "(";
        report += std::to_string(c + 1) + "," + std::to_string(r + 1) + ") want " + code(want) +
                  " shows " + code(got.glyph) + (want == got.glyph ? " in another style" : "") +
                  "; ";
      }
    }
  if (count > 3) report += std::to_string(count) + " cells differ; ";
  // A mouse selection of a row copies the blanks written at its end; only el can avoid them.
  for (int r = 0; r < term.rows() && caps.el.len > 0; ++r)
    if (const int n = term.trailing_written_blanks(r); n > 0)
      report +=
          "row " + std::to_string(r + 1) + " ends in " + std::to_string(n) + " written blanks; ";
  const bool visible = s.cursor_visible && !notice;
  if (cursor && visible) {
    const int y = fitted.cursor - 1;
    const int x = std::clamp(s.x, 1, std::min(term.cols(), conio::kCols)) - 1;
    if (term.cursor_row() != y || term.cursor_col() != x)
      report += "cursor at (" + std::to_string(term.cursor_col() + 1) + "," +
                std::to_string(term.cursor_row() + 1) + "); ";
  }
  if (cursor && caps.civis.len > 0 && caps.cnorm.len > 0 && term.cursor_visible() != visible)
    report += visible ? "cursor hidden; " : "cursor shown; ";
  return report;
}

// Whether entry name is one of GNU screen's types. Without an alternate screen (as Debian's
// /etc/screenrc leaves it) screen keeps in its history the rows a scroll takes off the top of
// its scroll region and those a clear erases; nothing the program draws may go there.
bool keeps_history(std::string_view name) {
  return name.rfind("screen", 0) == 0;
}

// Runs the program's screens on one entry at one size, with a resize to another size and back
// before the end: the first step that goes wrong, or empty. With history, no row the program
// drew may reach GNU screen's history (what the terminal showed before the first clear may).
std::string run(const Caps& caps, const TerminfoStrings& strings, const Size& size,
                const std::vector<Screen>& screens, const Glyphs& glyphs, bool history = false) {
  std::string sent;
  auto out = std::make_unique<Output>(keep, &sent);
  auto presenter = std::make_unique<Presenter>(
      caps, terminal::GlyphSet(size.utf8 ? "UTF-8" : "ANSI_X3.4-1968"), *out);
  presenter->resize(size.rows, size.cols);
  TerminfoScreen term(strings, size.rows, size.cols, size.utf8, U'\uFFFD');
  struct Step {
    const Screen* screen;
    int rows = 0, cols = 0;  // a resize first
    bool leave = false;
  };
  std::vector<Step> steps;
  for (std::size_t i = 0; i + 1 < screens.size(); ++i) steps.push_back({&screens[i]});
  steps.push_back({&screens[screens.size() - 2], size.other_rows, size.other_cols});
  steps.push_back({&screens[screens.size() - 2], size.rows, size.cols});
  steps.push_back({&screens.back()});
  steps.push_back({&screens.back(), 0, 0, true});
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    if (step.rows > 0) {
      presenter->resize(step.rows, step.cols);
      term.resize(step.rows, step.cols);
    }
    sent.clear();
    if (step.leave)
      presenter->leave();
    else
      presenter->present(*step.screen);
    out->flush();
    if (tracing) std::printf("step %zu: %s\n", i, support::printable(sent).c_str());
    std::string error;
    const std::string where = "step " + std::to_string(i) + ": ";
    if (!term.write(sent, error)) return where + error;
    if (tracing) std::printf("%s", term.text().c_str());
    std::string wrong = differences(term, caps, *step.screen, glyphs, !step.leave);
    if (step.leave && (term.region_top() != 0 || term.region_bottom() != term.rows() - 1))
      wrong += "the scroll region is left set; ";
    if (term.acs_on()) wrong += "the alternate character set is left on; ";
    if (term.acs_unnamed() > 0)
      wrong += "a glyph in the alternate set that acsc does not name, " + term.first_acs_unnamed() +
               "; ";
    if (term.acs_before_enacs() > 0) wrong += "glyphs in the alternate set before enacs; ";
    if (term.acs_controls() > 0) wrong += "a control byte drawn in the alternate set; ";
    if (term.acs_blanks() > 0)
      wrong += std::to_string(term.acs_blanks()) + " blanks written in the alternate set; ";
    if (history && term.rows_to_history() > 0)
      wrong += std::to_string(term.rows_to_history()) + " rows in GNU screen's history; ";
    if (!wrong.empty()) return where + wrong;
  }
  return "";
}

// ---- The test --------------------------------------------------------------------------------

// The shards: entries whose names begin with a digit, then one for each letter.
std::vector<std::string> shards() {
  std::vector<std::string> s{"digit"};
  for (char c = 'a'; c <= 'z'; ++c) s.push_back(std::string(1, c));
  return s;
}

bool in_shard(std::string_view name, const std::string& shard) {
  if (shard == "digit") return !(name[0] >= 'a' && name[0] <= 'z');
  return name[0] == shard[0];
}

class EveryEntry : public testing::TestWithParam<std::string> {};

TEST_P(EveryEntry, ShowsEveryScreenRight) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  static const std::vector<Screen> screens = program_screens();
  ASSERT_GT(screens.size(), 10u);
  const bool summary = std::getenv("TERMINAL_DATABASE_SUMMARY") != nullptr;
  const char* only = std::getenv("TERMINAL_DATABASE_TRACE");
  tracing = only != nullptr;
  int tried = 0, wrong = 0;
  auto caps = std::make_unique<Caps>();
  static const std::vector<std::string> entries = support::database_entries();
  for (const std::string& name : entries) {
    if (!in_shard(name, GetParam())) continue;
    if (only != nullptr && name != only) continue;
    Terminfo entry;
    terminal::Error problem;
    ASSERT_TRUE(terminal::read_terminfo(name, entry, problem)) << name << ": " << problem.reason;
    // An entry that contradicts itself only beyond its own size runs at that size alone.
    const bool beyond_own = support::contradiction(entry, true) == nullptr;
    const bool whole = support::contradiction(entry) == nullptr || (only != nullptr && !beyond_own);
    if (!whole && !beyond_own) continue;
    ++tried;
    terminal::Error error;
    if (!terminal::load_caps(name.c_str(), *caps, error)) {
      ++wrong;
      if (summary) std::printf("WRONG %s refused %s\n", name.c_str(), error.reason.c_str());
      ADD_FAILURE() << name << ": refused: " << error.reason;
      continue;
    }
    const TerminfoStrings strings(entry, 43, 132);
    const Glyphs glyphs[2] = {glyphs_on(entry, false), glyphs_on(entry, true)};  // by utf8
    const int lines = entry.number("lines"), cols = entry.number("cols");
    const Size own[] = {{lines, cols, true, lines - 4, cols / 2}};
    for (const Size& size : whole ? std::span<const Size>(kSizes) : std::span<const Size>(own)) {
      const std::string what =
          run(*caps, strings, size, screens, glyphs[size.utf8], keeps_history(name));
      if (what.empty()) continue;
      if (summary)
        std::printf("WRONG %s %s %s\n", name.c_str(), size_name(size).c_str(), what.c_str());
      ADD_FAILURE() << name << " at " << size_name(size) << ", " << what;
      ++wrong;
    }
  }
  if (summary) std::printf("SHARD %s tried %d wrong %d\n", GetParam().c_str(), tried, wrong);
  if (GetParam() == "a") {
    EXPECT_GT(tried, 10);
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, EveryEntry, testing::ValuesIn(shards()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

// tw52's op writes setaf(0) then setab(7): text in black on light grey is written in the same
// bytes as the terminal's own colours, and is read back as them. The check takes the one for the
// other, and still tells the other colours apart.
TEST(OwnColours, AnOpOfSetafAndSetabStandsForThoseColours) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  Terminfo entry;
  terminal::Error problem;
  if (!terminal::read_terminfo("tw52", entry, problem)) GTEST_SKIP() << "no entry for tw52";
  auto caps = std::make_unique<Caps>();
  terminal::Error error;
  ASSERT_TRUE(terminal::load_caps("tw52", *caps, error)) << error.reason;
  const support::OwnColours own = support::own_colours(*caps);
  EXPECT_EQ(own.fg, 0);
  EXPECT_EQ(own.bg, 7);
  conio::reset_screen();
  Screen s = conio::screen();
  const unsigned char attrs[] = {0x70, 0x07, 0x1F, 0x70, 0x4E, 0x70};
  for (int y = 0; y < conio::kRows; ++y)
    for (int x = 0; x < conio::kCols; ++x)
      s.cells[y][x] = conio::Cell{static_cast<unsigned char>('A' + x % 26), attrs[(x / 7 + y) % 6]};
  s.cursor_visible = false;
  conio::reset_screen();
  const std::vector<Screen> screens = {s, s, conio::screen()};
  EXPECT_EQ(run(*caps, TerminfoStrings(entry, 43, 132), kSizes[0], screens, glyphs_on(entry, true)),
            "");
}

}  // namespace

// wy370-tek's cuf1 is a space, as are those of wy160-tek and wy99gt-tek: a move right by it would
// blank the glyphs it passes over (the "00" of "003"). A cursor placed two cells right of another
// on the same row goes there by another move.
TEST(MovesThatPrint, AreNeverUsed) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (const char* name : {"wy370-tek", "wy160-tek", "wy99gt-tek"}) {
    SCOPED_TRACE(name);
    Terminfo entry;
    terminal::Error problem;
    if (!terminal::read_terminfo(name, entry, problem)) GTEST_SKIP() << "no entry for " << name;
    auto caps = std::make_unique<Caps>();
    terminal::Error error;
    ASSERT_TRUE(terminal::load_caps(name, *caps, error)) << error.reason;
    ASSERT_EQ((*caps)[caps->cuf1], " ");
    conio::reset_screen();
    Screen s = conio::screen();
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 3; ++x) s.cells[y][x].ch = static_cast<unsigned char>("003"[x]);
    std::vector<Screen> screens;
    for (int x : {1, 3, 2, 4, 1}) {
      s.x = x;
      s.y = 10;
      screens.push_back(s);
    }
    conio::reset_screen();
    screens.push_back(conio::screen());
    EXPECT_EQ(
        run(*caps, TerminfoStrings(entry, 43, 132), kSizes[0], screens, glyphs_on(entry, true)),
        "");
  }
}
