// Fuzz target for the terminal presenter: shows sequences of screens of arbitrary cells through
// the presenter on a pseudo-terminal of one of several terminal types, resizing the terminal
// between screens, plays everything that reaches the terminal into the libvterm emulator (for
// the xterm-like types it speaks) or into the model terminal that reads the output by the
// type's own terminfo strings (for any entry of the database), and traps as soon as the
// terminal does not show exactly the screen, or the output holds anything other than text and
// the terminal type's own cursor, colour and line strings.
//
// Input layout (any length; missing bytes read as 0):
//   byte 0     the terminal type: with bit 7 clear, bits 0-2 pick one of kTypes, read through
//              libvterm; with bit 7 set, bits 0-6 and the next byte pick an entry of the
//              database (every one with cup, but those that contradict themselves), read
//              through the model terminal
//   byte 1     the number S of screens after the blank one: 1 + byte % 6
//   then S steps, one for each screen, each of:
//     byte 0     bit 0 the cursor is shown; bit 1 every cell is taken afresh from the cycle (else
//                the cells of the screen before stay); bit 2 the terminal is resized to show
//                this screen; bits 3-5 the number N of operations (0-7); bit 6 the new size is
//                one the screen fits (else most are too small and show the notice of the size)
//     bytes 1-2  cursor column and row as signed bytes (the presenter clamps them)
//     bytes 3-4  with bit 2 only: the new size, one of those too small whose notice
//                tests/golden/notice.txt holds, up to 40x120 (byte 3 + 256 byte 4, modulo their
//                number; see notice_sizes), or with bit 6 too 23 + byte 3 % 18 rows, 80 + byte 4
//                % 41 columns
//     next 4N    operations on the screen, see operate
//   the rest   the cells: pairs of (code page 437 byte, PC attribute), taken cyclically, so a
//              short input repeats over the screen; without a whole pair every cell is a blank
//              in light grey
//
// Each input starts the presenter afresh on its terminal type, on an 80x25 terminal, and shows:
//   1. the blank screen of reset_screen;
//   2. one screen for each step: the screen before, its cells taken afresh if the step says so,
//      changed by the step's operations (lines inserted and deleted through the console's own
//      window, blocks of rows moved by any number of rows, runs of cells set), with the step's
//      cursor. A step that resizes sets the pseudo-terminal's size, raises SIGWINCH and waits
//      with delay(0), in which the presenter takes the new size and draws the screen anew.
//
// What is checked after each screen, once its output has been played (on the model terminal,
// the cells, attributes where the entry's strings tell them apart, with the colours an op made of
// a setaf and a setab writes taken for the terminal's own, and the cursor; a byte it cannot read
// by the entry's strings traps):
//   - on a terminal smaller than 80x23, the notice of the size needed alone, as notice.txt shows
//     it, the cursor hidden; else every cell of the screen that fits on the terminal (on 24 rows,
//     row 25 in place of row 24, as rows.txt shows it; on 23, also the upper rule or a row that
//     looks blank given up, see rows_on_23) shows the glyph of
//     its byte (the ASCII stand-in where the locale cannot draw the glyph in one column), one
//     column wide, in the colours, bold and reverse its attribute has by the
//     presenter's colour rule for the type's capabilities, with no underline, italic, blink or
//     strike; the part of a terminal larger than the screen is blank in the terminal's own
//     colours;
//   - the cursor is shown exactly when it should be (always, on a type that cannot hide it), and
//     when shown stands on the screen's cursor (clamped), where that fits on the terminal;
//   - the terminal stays on the alternate screen (a type without one stays off it); no title,
//     icon name, mouse, reverse-video or cursor-shape change; the cursor and keypad key modes
//     and bracketed paste stay as start-up left them; no bell, and nothing the presenter writes
//     asks the terminal for an answer;
//   - the output is valid UTF-8 with no C1 controls (U+0080-U+009F), no C0 control other than
//     ESC, BS, TAB, LF and CR (and those the type's own strings hold, see kTypes), and no string
//     sequence (OSC, DCS, APC, PM, SOS).
#include <errno.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "console/conio.h"
#include "console/conio_internal.h"
#include "console/terminal/caps.h"
#include "console/terminal/looks.h"
#include "console/terminal/looks_internal.h"
#include "console/terminal/session_internal.h"
#include "console/terminal/terminal.h"
#include "fuzz/check.h"
#include "tests/support/emulated_terminal.h"
#include "tests/support/fitted_screen.h"
#include "tests/support/terminfo_database.h"
#include "tests/support/terminfo_screen.h"

namespace {

using conio::kCols;
using conio::kRows;

// Written to the terminal after each screen; once it comes out of the other side, everything the
// presenter wrote before it has too. Bytes no valid UTF-8 output can hold.
constexpr std::string_view kSentinel = "\xFF\xFE\xFD\xFC\xFF";

// ---- Terminal types ----------------------------------------------------------------------------

// The types an input can pick. libvterm is an xterm-like emulator that defers the wrap after the
// last column and knows every string these types' entries hold for what the presenter writes.
struct TermType {
  const char* name;
  // C0 controls the type's own strings hold beyond ESC, BS, TAB, LF and CR, allowed in its
  // output only: SI (\017), which selects the ordinary character set, ends the sgr0 of
  // screen, tmux, the Linux console, the VT100 and Tera Term; the VT100's strings have delays,
  // which terminfo pads with NULs. libvterm takes both as they are meant.
  std::string_view extra_controls;
};

constexpr TermType kTypes[8] = {
    {"xterm-256color", ""},  // 256 colours, rep, ech, scroll region, alternate screen
    {"xterm", ""},           // 8 colours: bright foregrounds in bold
    {"screen", "\x0F"},      // 8 colours, no ech and no rep
    {"tmux-256color", "\x0F"},
    // No alternate screen, the cursor-type strings of its own in civis and cnorm.
    {"linux", "\x0F"},
    // No colour, no line insert or delete, no alternate screen, cannot hide the cursor.
    {"vt100", {"\x0F\0", 2}},
    // No scroll region (lines are inserted and deleted instead), auto wrap without the deferred
    // wrap and no way to turn it off, no alternate screen, cannot hide the cursor; rep, ech.
    {"ansi", ""},
    // Auto wrap without the deferred wrap, which can be turned off; no alternate screen.
    {"teraterm", "\x0F"},
};

// What the checks expect of a type, from its capabilities.
struct Expected {
  terminal::Palette palette;
  bool hides_cursor = false;  // civis and cnorm
  bool alternate = false;     // smcup and rmcup
  // Whether a glyph can stand in the terminal's bottom-right cell: a type that wraps at once after
  // the last column would scroll, unless it can turn the wrap off.
  bool corner = false;
  bool corner_scrolls = false;  // a glyph in the bottom-right cell scrolls: the notice stops short
};

Expected expected[std::size(kTypes)];

// Reads each type's capabilities as the presenter will, before any session starts.
void load_expectations() {
  static terminal::Caps caps;  // large: not on the stack
  for (std::size_t i = 0; i < std::size(kTypes); ++i) {
    terminal::Error error;
    if (!terminal::load_caps(kTypes[i].name, caps, error)) {
      // The types beyond ncurses-base (teraterm) come with Debian's ncurses-term.
      std::fprintf(stderr, "fuzz_presenter: %s (is ncurses-term installed?)\n",
                   error.reason.c_str());
      std::exit(1);
    }
    Expected& e = expected[i];
    e.palette = terminal::palette_of(caps);
    e.hides_cursor = caps.civis.len > 0 && caps.cnorm.len > 0;
    e.alternate = caps.smcup.len > 0 && caps.rmcup.len > 0;
    e.corner = !caps.auto_wrap || caps.deferred_wrap || (caps.rmam.len > 0 && caps.smam.len > 0);
    e.corner_scrolls = caps.auto_wrap && !caps.deferred_wrap;
  }
}

// ---- The model terminal, for any entry of the database ---------------------------------------

std::vector<std::string> database;  // the entries an input can pick, those that contradict
                                    // themselves left out
terminal::Caps model_caps;          // the capabilities of the present modelled type
Expected model_expected;
bool model_attributes = false;  // its attributes can be read back
support::OwnColours model_own;  // its own colours, where its op tells them
std::unique_ptr<support::TerminfoScreen> model;

// The model's strings of the types modelled last, the most recent first. Making them is most of
// what an input of a type not met lately costs (a few milliseconds), and the inputs libFuzzer
// makes from one mostly keep its type. Memory stays bounded: at most kCachedTypes are kept, the
// least lately used going first, each about 1 MB at 43x132 (1.2 MB for the largest entry,
// xterm-direct) and 2.3 MB with the sanitizers' redzones, so under 80 MB in all.
struct ModelStrings {
  std::string type;
  std::unique_ptr<support::TerminfoStrings> strings;
};
constexpr std::size_t kCachedTypes = 32;
std::vector<ModelStrings> model_strings;

// The model's strings for database type name, made now unless they are kept.
const support::TerminfoStrings& strings_of(const std::string& name) {
  auto kept = std::find_if(model_strings.begin(), model_strings.end(),
                           [&](const ModelStrings& m) { return m.type == name; });
  if (kept == model_strings.end()) {
    terminal::Terminfo entry;
    terminal::Error problem;
    CHECK(terminal::read_terminfo(name, entry, problem));
    if (model_strings.size() == kCachedTypes) model_strings.pop_back();
    // Room for every size a step can resize to (up to 40 x 120) and the 80x25 start.
    model_strings.insert(model_strings.begin(),
                         {name, std::make_unique<support::TerminfoStrings>(entry, 43, 132)});
  } else {
    std::rotate(model_strings.begin(), kept, kept + 1);
  }
  return *model_strings.front().strings;
}

void load_database() {
  for (const std::string& name : support::database_entries()) {
    terminal::Terminfo entry;
    terminal::Error problem;
    if (terminal::read_terminfo(name, entry, problem) && support::contradiction(entry) == nullptr)
      database.push_back(name);
  }
  CHECK(!database.empty());
}

// Reads what the checks expect of database type name, and its strings for the model terminal.
// False when the presenter refuses the type, which the update test over the database reports.
bool prepare_model(const std::string& name) {
  terminal::Error error;
  const bool loaded = terminal::load_caps(name.c_str(), model_caps, error);
  if (!loaded) return false;
  const terminal::Caps& caps = model_caps;
  model_expected.palette = terminal::palette_of(caps);
  model_expected.hides_cursor = caps.civis.len > 0 && caps.cnorm.len > 0;
  model_expected.alternate = caps.smcup.len > 0 && caps.rmcup.len > 0;
  model_expected.corner =
      !caps.auto_wrap || caps.deferred_wrap || (caps.rmam.len > 0 && caps.smam.len > 0);
  model_expected.corner_scrolls = caps.auto_wrap && !caps.deferred_wrap;
  model_attributes = support::attributes_apart(caps);
  model_own = support::own_colours(caps);
  strings_of(name);
  return true;
}

// ---- The pseudo-terminal and its reader ------------------------------------------------------

int master = -1, slave = -1;

// The terminal side is read on a thread of its own: one screen of output can be more than the
// pseudo-terminal holds, and the presenter writes it all before show returns.
struct Reader {
  std::mutex mutex;
  std::condition_variable arrived;
  std::string bytes;
} reader;

void read_terminal() {
  char buf[65536];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    CHECK(n > 0);
    std::lock_guard<std::mutex> lock(reader.mutex);
    reader.bytes.append(buf, static_cast<std::size_t>(n));
    reader.arrived.notify_one();
  }
}

// Everything the presenter has written so far.
std::string take_output() {
  ssize_t n;
  do n = write(slave, kSentinel.data(), kSentinel.size());
  while (n < 0 && errno == EINTR);
  CHECK(n == static_cast<ssize_t>(kSentinel.size()));
  std::unique_lock<std::mutex> lock(reader.mutex);
  bool done = reader.arrived.wait_for(lock, std::chrono::seconds(20), [] {
    return reader.bytes.size() >= kSentinel.size() &&
           std::string_view(reader.bytes).substr(reader.bytes.size() - kSentinel.size()) ==
               kSentinel;
  });
  CHECK(done);  // the output never came through
  std::string out = reader.bytes.substr(0, reader.bytes.size() - kSentinel.size());
  reader.bytes.clear();
  CHECK(out.find(kSentinel) == std::string::npos);
  return out;
}

// Sets the pseudo-terminal's size, as a terminal window does when it is resized.
void set_pty_size(int rows, int cols) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  CHECK(ioctl(master, TIOCSWINSZ, &size) == 0);
}

// ---- The emulated terminal -------------------------------------------------------------------

std::string answers;  // what the terminal sent back: replies to queries, the probe keys

// The terminal the presenter's output is played into; a fresh one for each session.
std::unique_ptr<support::EmulatedTerminal> emulated;

support::EmulatedTerminal& term() {
  return *emulated;
}

// What the terminal's keys send, which tells its cursor-key and keypad modes and whether
// bracketed paste is on; none of them may change after start-up.
std::string probe_modes() {
  answers.clear();
  term().key(VTERM_KEY_UP);
  answers += '|';
  term().key(VTERM_KEY_KP_0);
  answers += '|';
  term().empty_paste();
  std::string modes;
  modes.swap(answers);
  return modes;
}

std::size_t type_index = 0;  // the type of the present session, among kTypes when not modelled
bool modelled = false;       // the present session is read back through the model terminal
std::string type_name;       // the type of the present session

// What the checks expect of the present session's type.
const Expected& current() {
  return modelled ? model_expected : expected[type_index];
}
support::TermProps started_props;
std::string started_modes;

// ---- Checks of the output bytes --------------------------------------------------------------

bool allowed_control(unsigned char b) {
  return b == 0x1B || b == 0x08 || b == 0x09 || b == 0x0A || b == 0x0D ||
         kTypes[type_index].extra_controls.find(static_cast<char>(b)) != std::string_view::npos;
}

// Length of the UTF-8 sequence at text[i] if it is valid and not a C1 control, else 0.
std::size_t utf8_length(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  std::size_t n = b < 0x80             ? 1
                  : (b & 0xE0) == 0xC0 ? 2
                  : (b & 0xF0) == 0xE0 ? 3
                  : (b & 0xF8) == 0xF0 ? 4
                                       : 0;
  if (n == 0 || i + n > text.size()) return 0;
  char32_t c = n == 1 ? b : b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto t = static_cast<unsigned char>(text[i + k]);
    if ((t & 0xC0) != 0x80) return 0;
    c = (c << 6) | (t & 0x3F);
  }
  constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};  // shorter forms are invalid
  if (c < kLeast[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  if (c >= 0x80 && c <= 0x9F) return 0;
  return n;
}

void check_stream(std::string_view out) {
  for (std::size_t i = 0; i < out.size();) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b < 0x20 || b == 0x7F) {
      CHECK(allowed_control(b));
      if (b == 0x1B && i + 1 < out.size()) {
        // OSC, DCS, APC, PM and SOS carry strings: titles, queries, nothing a screen needs.
        CHECK(std::string_view("]P_^X").find(out[i + 1]) == std::string_view::npos);
      }
    }
    const std::size_t n = utf8_length(out, i);
    CHECK(n > 0);
    i += n;
  }
}

// ---- Checks of the terminal's screen ---------------------------------------------------------

// Whether a cell of the screen looks blank on the terminal: a blank glyph, not in reverse, on
// the terminal's own background or black.
bool looks_blank(const conio::Cell& cell) {
  const char32_t glyph = static_cast<char32_t>(terminal::glyph_of(cell.ch, true));
  const terminal::Style style = terminal::style_of(cell.attr, current().palette);
  return (glyph == U' ' || glyph == U'\u00A0') && style.bg <= 0 && !style.reverse;
}

// The 1-based row that the cursor of s stands on when the terminal shows screen rows from: the
// row that shows the cursor's row, or the one that took its place where it was given up.
int cursor_on(const conio::Screen& s, const std::vector<int>& from) {
  const int y = std::clamp(s.y, 1, kRows) - 1;
  for (std::size_t r = 0; r < from.size(); ++r)
    if (from[r] >= y) return static_cast<int>(r) + 1;
  return static_cast<int>(from.size());
}

// What a terminal of rows x cols is to show of screen s: on a terminal too small the notice of
// tests/golden/notice.txt; on 24 rows or 25 and more the rows that rows.txt shows
// (support/fitted_screen.h). On 23 rows, the lower rule (row 24) given up and one row g of 6 to
// 23 more, which the screen decides: the upper rule on the message screen, a blank row on the
// banner, as rows.txt shows. On the screens made here the target does not tell which, but takes
// the rows of a g for which the terminal shows the screen without rows g and 24 (shows(r, from):
// whether terminal row r shows screen row from, 0-based), and traps unless g is row 6 or a row
// that looks blank: no text is lost but that of the upper rule. Where rows alike make several g
// show the same, the cursor may stand on the row of any of them.
struct Fitted {
  Fitted(const conio::Screen& s, int rows, int cols, bool corner_scrolls,
         const std::function<bool(int, int)>& shows)
      : golden(rows == support::kNeededRows && cols >= support::kNeededCols
                   ? support::Fitted{}
                   : support::fitted(s, rows, cols, corner_scrolls)),
        notice(golden.notice) {
    if (notice) return;
    if (golden.from != nullptr) {
      from = *golden.from;
      cursors.push_back(golden.cursor);
      return;
    }
    constexpr int kFirst = 5, kLast = 22;  // 0-based rows 6 and 23
    // same[r]: terminal row r shows screen row r; moved[r]: row r + 1.
    bool same[kLast + 1] = {}, moved[kLast + 1] = {};
    for (int r = kFirst; r < kLast; ++r) {
      same[r] = shows(r, r);
      moved[r] = shows(r, r + 1);
    }
    int text_lost = -1;  // a row that holds text and fits
    for (int g = kFirst; g <= kLast; ++g) {
      bool fits = true;
      for (int r = kFirst; r < kLast && fits; ++r) fits = r < g ? same[r] : moved[r];
      if (!fits) continue;
      if (g != kFirst && !std::all_of(s.cells[g], s.cells[g] + kCols, looks_blank)) {
        text_lost = g;
        continue;
      }
      const std::vector<int> shown = rows_without(g);
      if (from.empty()) from = shown;
      cursors.push_back(cursor_on(s, shown));
    }
    if (from.empty() && text_lost >= 0) {
      std::fprintf(stderr, "fuzz_presenter: %s, 23 rows: row %d, which holds text, given up\n",
                   type_name.c_str(), text_lost + 1);
      CHECK(false);
    }
    if (from.empty()) {  // shown wrong whichever: the cell checks name a cell
      from = rows_without(kFirst);
      cursors.push_back(cursor_on(s, from));
    }
  }
  // The 0-based screen row that row r shows; -1 for none.
  int row(int r) const { return notice ? -1 : from[static_cast<std::size_t>(r)]; }
  // The notice's glyph at row r, column c.
  char glyph(int r, int c) const { return static_cast<char>(golden.notice_glyph(r, c)); }
  // Whether the cursor may stand on 1-based row y.
  bool cursor_row_ok(int y) const {
    return std::find(cursors.begin(), cursors.end(), y) != cursors.end();
  }

  support::Fitted golden;
  bool notice;
  std::vector<int> from;
  std::vector<int> cursors;

 private:
  // Every screen row but g and the lower rule.
  static std::vector<int> rows_without(int g) {
    std::vector<int> rows;
    for (int r = 0; r < kRows; ++r)
      if (r != g && r != kRows - 2) rows.push_back(r);
    return rows;
  }
};

// The cell being checked, named on stderr when a check of it breaks.
struct CellAt {
  int rows = 0, cols = 0;  // the terminal's size
  int row = 0, col = 0;    // 1-based
  bool beyond = false;     // beyond the screen: wants a blank in the terminal's own colours
  conio::Cell want;
  VTermScreenCell got{};
} at;

void describe(const char* what, const terminal::Style& s) {
  std::fprintf(stderr, "%s fg %d bg %d%s%s", what, s.fg, s.bg, s.bold ? " bold" : "",
               s.reverse ? " reverse" : "");
}

void describe_cell() {
  const VTermScreenCell& g = at.got;
  std::fprintf(stderr, "fuzz_presenter: %s, %dx%d terminal, row %d column %d: ", type_name.c_str(),
               at.rows, at.cols, at.row, at.col);
  if (at.beyond) {
    std::fprintf(stderr, "beyond the screen");
  } else {
    std::fprintf(stderr, "byte 0x%02X attribute 0x%02X: U+%04X", at.want.ch, at.want.attr,
                 static_cast<unsigned>(terminal::glyph_of(at.want.ch, true)));
    describe("", terminal::style_of(at.want.attr, current().palette));
  }
  terminal::Style shown;
  shown.fg = VTERM_COLOR_IS_DEFAULT_FG(&g.fg) ? -1
             : VTERM_COLOR_IS_INDEXED(&g.fg)  ? g.fg.indexed.idx
                                              : -2;
  shown.bg = VTERM_COLOR_IS_DEFAULT_BG(&g.bg) ? -1
             : VTERM_COLOR_IS_INDEXED(&g.bg)  ? g.bg.indexed.idx
                                              : -2;
  shown.bold = g.attrs.bold;
  shown.reverse = g.attrs.reverse;
  std::fprintf(stderr, "; shows U+%04X width %d", static_cast<unsigned>(g.chars[0]), g.width);
  describe("", shown);
  std::fprintf(stderr, "\n");
}

// Traps as CHECK does, first naming the cell and what it shows.
#define CHECK_CELL(cond)          \
  do {                            \
    if (!(cond)) describe_cell(); \
    CHECK(cond);                  \
  } while (0)

void check_style(const terminal::Style& style, const VTermScreenCell& got) {
  if (style.fg < 0) {
    CHECK_CELL(VTERM_COLOR_IS_DEFAULT_FG(&got.fg));
  } else {
    CHECK_CELL(VTERM_COLOR_IS_INDEXED(&got.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&got.fg));
    CHECK_CELL(got.fg.indexed.idx == style.fg);
  }
  if (style.bg < 0) {
    CHECK_CELL(VTERM_COLOR_IS_DEFAULT_BG(&got.bg));
  } else {
    CHECK_CELL(VTERM_COLOR_IS_INDEXED(&got.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&got.bg));
    CHECK_CELL(got.bg.indexed.idx == style.bg);
  }
  const VTermScreenCellAttrs& a = got.attrs;
  CHECK_CELL(a.bold == style.bold && a.reverse == style.reverse);
  CHECK_CELL(!a.underline && !a.italic && !a.blink && !a.strike);
  CHECK_CELL(a.font == 0 && !a.dwl && !a.dhl);
}

// Whether style is how got is drawn, and nothing more.
bool style_matches(const terminal::Style& style, const VTermScreenCell& got) {
  const bool fg = style.fg < 0
                      ? VTERM_COLOR_IS_DEFAULT_FG(&got.fg)
                      : VTERM_COLOR_IS_INDEXED(&got.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&got.fg) &&
                            got.fg.indexed.idx == style.fg;
  const bool bg = style.bg < 0
                      ? VTERM_COLOR_IS_DEFAULT_BG(&got.bg)
                      : VTERM_COLOR_IS_INDEXED(&got.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&got.bg) &&
                            got.bg.indexed.idx == style.bg;
  const VTermScreenCellAttrs& a = got.attrs;
  return fg && bg && a.bold == style.bold && a.reverse == style.reverse && !a.underline &&
         !a.italic && !a.blink && !a.strike && a.font == 0 && !a.dwl && !a.dhl;
}

// Whether got shows want, as check_cell checks it.
bool cell_matches(const conio::Cell& want, const VTermScreenCell& got) {
  const char32_t ch = static_cast<char32_t>(terminal::glyph_of(want.ch, true));
  const bool glyph = ch == U' ' ? got.chars[0] == 0 || got.chars[0] == U' ' : got.chars[0] == ch;
  return glyph && got.chars[1] == 0 && got.width == 1 &&
         style_matches(terminal::style_of(want.attr, current().palette), got);
}

void check_cell(const conio::Cell& want, const VTermScreenCell& got) {
  const char32_t ch = static_cast<char32_t>(terminal::glyph_of(want.ch, true));
  if (ch == U' ')
    CHECK_CELL(got.chars[0] == 0 || got.chars[0] == U' ');
  else
    CHECK_CELL(got.chars[0] == ch);
  CHECK_CELL(got.chars[1] == 0 && got.width == 1);
  check_style(terminal::style_of(want.attr, current().palette), got);
}

// A cell of the terminal beyond the screen: blank in the terminal's own colours.
void check_beyond(const VTermScreenCell& got) {
  CHECK_CELL(got.chars[0] == 0 || got.chars[0] == U' ');
  CHECK_CELL(got.chars[1] == 0 && got.width == 1);
  check_style(terminal::Style{}, got);
}

// With FUZZ_PRESENTER_TRACE set in the environment, what each screen wrote goes to stderr, its
// control bytes escaped: the way to read what the presenter did for a failing input.
bool tracing = false;

void trace(std::string_view out) {
  std::string text;
  for (char ch : out) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == 0x1B)
      text += "\\E";
    else if (b < 0x20 || b == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\%03o", b);
      text += esc;
    } else
      text += ch;
  }
  std::fprintf(stderr, "fuzz_presenter: %zu bytes: %s\n", out.size(), text.c_str());
}

// Traps, first naming the cell at r, c (0-based) of the model terminal, what it should show and
// what it shows.
void model_cell_wrong(int r, int c, char32_t glyph, const terminal::Style& s) {
  const support::ModelCell& got = model->cell(r, c);
  std::fprintf(stderr,
               "fuzz_presenter: %s, %dx%d terminal, row %d column %d: U+%04X fg %d bg %d%s%s; "
               "shows U+%04X fg %d bg %d%s%s\n",
               type_name.c_str(), model->rows(), model->cols(), r + 1, c + 1,
               static_cast<unsigned>(glyph), s.fg, s.bg, s.bold ? " bold" : "",
               s.reverse ? " reverse" : "", static_cast<unsigned>(got.glyph), got.fg, got.bg,
               got.bold ? " bold" : "", got.reverse ? " reverse" : "");
  CHECK(false);
}

// Plays output into the model terminal and checks that it shows screen want: every byte read by
// the type's strings, every cell's glyph, its attributes where the type tells them apart, and
// the cursor.
void check_model(const conio::Screen& want, const std::string& out) {
  std::string error;
  if (!model->write(out, error)) {
    std::fprintf(stderr, "fuzz_presenter: %s: %s\n", type_name.c_str(), error.c_str());
    CHECK(false);
  }
  const int rows = model->rows(), cols = model->cols();
  // The glyph and style cell shows, or a blank in the terminal's own colours beyond the screen.
  auto wanted = [&](const conio::Cell* cell, char32_t& glyph, terminal::Style& style) {
    glyph = cell == nullptr ? U' ' : static_cast<char32_t>(terminal::glyph_of(cell->ch, true));
    style = support::showable(
        model_caps, cell == nullptr ? terminal::Style{}
                                    : terminal::style_of(cell->attr, model_expected.palette));
  };
  auto matches = [&](int r, int c, char32_t glyph, const terminal::Style& style) {
    const support::ModelCell& got = model->cell(r, c);
    const terminal::Style shown{got.fg, got.bg, got.bold, got.reverse};
    return got.glyph == glyph &&
           (!model_attributes || support::with_own_colours(shown, model_own) ==
                                     support::with_own_colours(style, model_own));
  };
  auto corner = [&](int r, int c) {  // a cell the type cannot draw
    return !model_expected.corner && r == rows - 1 && c == cols - 1 && r < kRows && c < kCols;
  };
  const Fitted fitted(want, rows, cols, model_expected.corner_scrolls, [&](int r, int from) {
    for (int c = 0; c < std::min(cols, kCols); ++c) {
      char32_t glyph;
      terminal::Style style;
      wanted(&want.cells[from][c], glyph, style);
      if (!corner(r, c) && !matches(r, c, glyph, style)) return false;
    }
    return true;
  });
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const int from = fitted.row(r);
      const bool beyond = from < 0 || c >= kCols;
      if (corner(r, c)) continue;
      char32_t glyph;
      terminal::Style style;
      wanted(beyond ? nullptr : &want.cells[from][c], glyph, style);
      if (fitted.notice) glyph = static_cast<char32_t>(fitted.glyph(r, c));
      if (!matches(r, c, glyph, style)) model_cell_wrong(r, c, glyph, style);
    }
  if (want.cursor_visible && !fitted.notice) {
    const int x = std::clamp(want.x, 1, kCols);
    CHECK(fitted.cursor_row_ok(model->cursor_row() + 1));
    if (x <= cols) CHECK(model->cursor_col() == x - 1);
  }
  if (model_expected.hides_cursor)
    CHECK(model->cursor_visible() == (want.cursor_visible && !fitted.notice));
}

// Plays the output of the last show into the terminal and checks that it shows screen want.
void play_and_check(const conio::Screen& want) {
  const std::string out = take_output();
  if (tracing) trace(out);
  if (modelled) {
    check_model(want, out);
    return;
  }
  check_stream(out);
  answers.clear();
  term().write(out);
  CHECK(answers.empty());  // the presenter asked the terminal something
  const Expected& type = expected[type_index];
  const int rows = term().rows(), cols = term().cols();
  const Fitted fitted(want, rows, cols, type.corner_scrolls, [&](int r, int from) {
    for (int c = 0; c < std::min(cols, kCols); ++c) {
      if (!type.corner && r == rows - 1 && c == cols - 1) continue;
      VTermScreenCell got{};
      if (!term().screen_cell(c + 1, r + 1, got) || !cell_matches(want.cells[from][c], got))
        return false;
    }
    return true;
  });
  at.rows = rows;
  at.cols = cols;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      // A type that wraps at once and cannot turn that off never draws the bottom-right cell.
      if (!type.corner && r == rows - 1 && c == cols - 1 && r < kRows && c < kCols) continue;
      at.row = r + 1;
      at.col = c + 1;
      const int from = fitted.row(r);
      at.beyond = !fitted.notice && (from < 0 || c >= kCols);
      at.got = VTermScreenCell{};
      CHECK(term().screen_cell(c + 1, r + 1, at.got));
      if (at.beyond) {
        check_beyond(at.got);
      } else {
        at.want = fitted.notice ? conio::Cell{static_cast<unsigned char>(fitted.glyph(r, c))}
                                : want.cells[from][c];
        check_cell(at.want, at.got);
      }
    }
  const bool visible = want.cursor_visible && !fitted.notice;
  const bool shown = visible || !type.hides_cursor;
  if (visible) {
    const int x = std::clamp(want.x, 1, kCols);
    CHECK(fitted.cursor_row_ok(term().cursor_y()));
    if (x <= cols) CHECK(term().cursor_x() == x);
  }
  support::TermProps props = started_props;
  props.cursor_visible = shown;
  CHECK(term().props() == props);
  CHECK(probe_modes() == started_modes);
}

// Shows the console screen and checks that the terminal shows it too.
void show_and_check() {
  conio::show();
  play_and_check(conio::screen());
}

// Shows the console screen on a terminal resized to rows x cols, and checks it.
void resize_and_check(int rows, int cols) {
  // The model terminal takes nothing written for the old size once it has the new one (where
  // terminals put the cursor then differs): the screen is shown at the old size first.
  if (modelled) show_and_check();
  set_pty_size(rows, cols);
  // The emulated terminal works around libvterm's resize faults itself; where its cursor stands
  // after a resize does not matter to what is checked: the presenter draws the new size from a
  // cleared screen with the cursor placed anew.
  if (modelled)
    model->resize(rows, cols);
  else
    term().resize(rows, cols);
  raise(SIGWINCH);
  conio::delay(0);  // the presenter takes the new size in its wait
  play_and_check(conio::screen());
}

// ---- Start -----------------------------------------------------------------------------------

// Starts the presenter on the pseudo-terminal as type kTypes[t] on a fresh emulated terminal of
// 80x25, or (with model) as database type name on a fresh model terminal, every cell of it
// showing U+FFFD until the presenter draws it, and shows the blank screen. Every signal handler the
// presenter installs is given back to libFuzzer and the sanitizers, since this process never waits
// for a key where the presenter would act on them; SIGWINCH stays blocked and watched by the
// presenter, as in the program. The signals that come from outside (libFuzzer's
// timeout alarm, which any of its threads may take, among them) are ignored while the presenter
// starts, so that it leaves them alone: its handler would end the process, by its own exit status
// 128 + signal once libFuzzer's handler returned.
void start_session(std::size_t t, const std::string& name, bool with_model) {
  type_index = t;
  modelled = with_model;
  type_name = modelled ? name : kTypes[t].name;
  set_pty_size(kRows, kCols);
  if (modelled)
    model = std::make_unique<support::TerminfoScreen>(*model_strings.front().strings, kRows, kCols,
                                                      true, U'\uFFFD');
  else
    emulated = std::make_unique<support::EmulatedTerminal>(
        kRows, kCols, [](std::string_view b) { answers.append(b); });

  static struct sigaction saved[NSIG];
  for (int sig = 1; sig < NSIG; ++sig) {
    sigaction(sig, nullptr, &saved[sig]);
    const bool own_fault = sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE ||
                           sig == SIGTRAP || sig == SIGABRT || sig == SIGSYS;
    if (!own_fault && sig != SIGWINCH) signal(sig, SIG_IGN);
  }
  terminal::Error error;
  if (!terminal::start_on(slave, slave, type_name.c_str(), "UTF-8", error)) {
    std::fprintf(stderr, "fuzz_presenter: %s\n", error.reason.c_str());
    std::exit(1);
  }
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGWINCH) sigaction(sig, &saved[sig], nullptr);

  // The presenter takes the terminal with its first screen.
  conio::reset_screen();
  conio::show();
  if (modelled) {
    check_model(conio::screen(), take_output());
    return;
  }
  const std::string out = take_output();
  check_stream(out);
  term().write(out);
  CHECK(term().props().alt == expected[t].alternate);
  CHECK(term().props().bells == 0 && term().props().titles == 0);
  started_props = term().props();
  started_modes = probe_modes();
}

// Gives the terminal back; what that writes is not looked at.
void stop_session() {
  terminal::stop();
  take_output();
  emulated.reset();
  model.reset();
}

// Once a process: the pseudo-terminal, its reader and what each type's capabilities expect.
void start_target() {
  CHECK(std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr);
  winsize size{};
  size.ws_row = kRows;
  size.ws_col = kCols;
  CHECK(openpty(&master, &slave, nullptr, nullptr, &size) == 0);
  // The reader takes no signal: every one is for the thread that drives the presenter.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  std::thread(read_terminal).detach();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  load_expectations();
  load_database();
  tracing = std::getenv("FUZZ_PRESENTER_TRACE") != nullptr;
}

// ---- Inputs ----------------------------------------------------------------------------------

// The bytes of an input, read in order; missing bytes read as 0.
struct Input {
  const uint8_t* data;
  std::size_t size;
  std::size_t next = 0;
  uint8_t at(std::size_t i) const { return i < size ? data[i] : 0; }
  uint8_t take() { return at(next++); }
};

// The cells of an input, handed out in order from the cycle of pairs.
struct Cells {
  const uint8_t* pairs = nullptr;
  std::size_t count = 0;  // whole pairs
  std::size_t next = 0;
  conio::Cell take() {
    if (count == 0) return conio::Cell{};
    const uint8_t* p = pairs + 2 * (next++ % count);
    return conio::Cell{p[0], p[1]};
  }
};

// One step: what makes the next screen from the one before.
struct Step {
  uint8_t flags = 0;
  int8_t x = 0, y = 0;
  int rows = kRows, cols = kCols;  // the terminal's size, with kResize
  uint8_t ops[7][4] = {};
  int op_count = 0;
};

constexpr uint8_t kCursorShown = 1, kFreshCells = 2, kResize = 4, kFittingSize = 64;

// The sizes too small for the screen a step may resize to: those of notice.txt from 10x20 up to
// 40x120, the largest the model terminal's strings are made for.
const std::vector<std::pair<int, int>>& notice_sizes() {
  static const std::vector<std::pair<int, int>> sizes = [] {
    std::vector<std::pair<int, int>> in_reach = support::notice_sizes_in_reach();
    CHECK(!in_reach.empty());
    return in_reach;
  }();
  return sizes;
}
constexpr int kMaxSteps = 6;

// Reads a step from the input.
Step read_step(Input& in) {
  Step s;
  s.flags = in.take();
  s.x = static_cast<int8_t>(in.take());
  s.y = static_cast<int8_t>(in.take());
  if (s.flags & kResize) {
    const int a = in.take(), b = in.take();
    if (s.flags & kFittingSize) {
      s.rows = 23 + a % 18;
      s.cols = 80 + b % 41;
    } else {
      const std::vector<std::pair<int, int>>& sizes = notice_sizes();
      std::tie(s.rows, s.cols) = sizes[static_cast<std::size_t>(a | b << 8) % sizes.size()];
    }
  }
  s.op_count = (s.flags >> 3) & 7;
  for (int i = 0; i < s.op_count; ++i)
    for (uint8_t& b : s.ops[i]) b = in.take();
  return s;
}

// The rows top..bottom an operation names in its bytes 1 and 2 (each 1 + byte % 25; swapped if
// reversed).
void rows_of(const uint8_t* op, int& top, int& bottom) {
  top = 1 + op[1] % kRows;
  bottom = 1 + op[2] % kRows;
  if (top > bottom) std::swap(top, bottom);
}

// Lines inserted or deleted through the console's window:
//   byte 0  bit 2 delline (set) or insline; bits 3-4 how many times less one; bit 5 fill the row
//           that came in from the cells; bits 6-7 the text colour the new rows are blanked in
//           (light grey, white, black, blue)
//   byte 1  window top row, byte 2 window bottom row (see rows_of)
//   byte 3  the cursor's row in the window (1 + byte % the window's height)
void window_lines(const uint8_t* op, Cells& cells) {
  static constexpr int kColours[4] = {conio::kLightGrey, conio::kWhite, 0, 1};
  int top, bottom;
  rows_of(op, top, bottom);
  conio::window(1, top, kCols, bottom);
  conio::textcolor(kColours[op[0] >> 6]);
  const int row = 1 + op[3] % (bottom - top + 1);
  const bool del = op[0] & 4;
  for (int n = 0; n <= ((op[0] >> 3) & 3); ++n) {
    conio::gotoxy(1, row);
    if (del)
      conio::delline();
    else
      conio::insline();
    if (op[0] & 0x20) {
      conio::Cell* line = conio::screen().cells[(del ? bottom : top + row - 1) - 1];
      for (int c = 0; c < kCols; ++c) line[c] = cells.take();
    }
  }
}

// A block of rows moved, as a pane scrolled by several lines moves:
//   byte 0  bit 2 down (set) or up; bits 3-4 what the rows the block left show: what they did
//           (0), blanks (1), cells from the cycle (2), blanks in the attribute of the next cell
//           of the cycle (3)
//   bytes 1-2  the block's top and bottom row (see rows_of)
//   byte 3  the distance: 1 + byte % 24 rows; rows moved off the screen are lost
void move_block(const uint8_t* op, Cells& cells) {
  int top, bottom;
  rows_of(op, top, bottom);
  const int n = (op[0] & 4 ? 1 : -1) * (1 + op[3] % (kRows - 1));
  conio::Screen& s = conio::screen();
  conio::Cell block[kRows][kCols];
  for (int r = top; r <= bottom; ++r) std::copy_n(s.cells[r - 1], kCols, block[r - top]);
  for (int r = top; r <= bottom; ++r) {
    const int to = r + n;
    if (to >= 1 && to <= kRows) std::copy(block[r - top], block[r - top] + kCols, s.cells[to - 1]);
  }
  // The rows of the block that no row of it moved to.
  const int left_top = n > 0 ? top : std::max(top, bottom + n + 1);
  const int left_bottom = n > 0 ? std::min(bottom, top + n - 1) : bottom;
  const int fill = (op[0] >> 3) & 3;
  for (int r = left_top; r <= left_bottom; ++r) {
    if (fill == 0) continue;
    const conio::Cell blank{' ', fill == 3 ? cells.take().attr : conio::kLightGrey};
    for (conio::Cell& cell : s.cells[r - 1]) cell = fill == 2 ? cells.take() : blank;
  }
}

// A run of cells set directly:
//   byte 0  bit 2 every cell of the run the same: the next cell of the cycle (bit 3 clear) or a
//           blank in its attribute (bit 3 set); else the cells of the cycle in turn
//   byte 1  the run's row (1 + byte % 25), byte 2 its column (1 + byte % 80)
//   byte 3  its length, 1 + byte cells, on into the rows below up to the end of the screen
void set_run(const uint8_t* op, Cells& cells) {
  const int start = (op[1] % kRows) * kCols + op[2] % kCols;
  const int end = std::min(start + 1 + op[3], kRows * kCols);
  conio::Cell same = cells.take();
  if (op[0] & 8) same.ch = ' ';
  conio::Screen& s = conio::screen();
  for (int i = start; i < end; ++i) s.cells[i / kCols][i % kCols] = op[0] & 4 ? same : cells.take();
}

// One operation, 4 bytes: bits 0-1 of byte 0 its kind: window_lines (0), move_block (1),
// set_run (2 and 3); the rest as the kind says.
void operate(const uint8_t* op, Cells& cells) {
  switch (op[0] & 3) {
    case 0:
      window_lines(op, cells);
      break;
    case 1:
      move_block(op, cells);
      break;
    default:
      set_run(op, cells);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static bool started = false;
  if (!started) {
    start_target();
    started = true;
  } else {
    stop_session();
  }
  Input in{data, size};
  const uint8_t pick = in.take();
  const std::size_t type = pick % std::size(kTypes);
  const bool with_model = pick & 0x80;
  std::string name;
  if (with_model) {
    name = database[((pick & 0x7Fu) << 8 | in.take()) % database.size()];
    if (!prepare_model(name)) return 0;
  }
  const int step_count = 1 + in.take() % kMaxSteps;
  Step steps[kMaxSteps];
  for (int i = 0; i < step_count; ++i) steps[i] = read_step(in);
  const std::size_t cells_at = std::min(size, in.next);
  Cells cells{data + cells_at, (size - cells_at) / 2};

  start_session(type, name, with_model);
  show_and_check();  // the blank screen again: nothing to do

  conio::Screen& s = conio::screen();
  for (int i = 0; i < step_count; ++i) {
    const Step& step = steps[i];
    if (step.flags & kFreshCells)
      for (auto& row : s.cells)
        for (conio::Cell& cell : row) cell = cells.take();
    for (int k = 0; k < step.op_count; ++k) operate(step.ops[k], cells);
    s.x = step.x;
    s.y = step.y;
    s.cursor_visible = step.flags & kCursorShown;
    if (step.flags & kResize)
      resize_and_check(step.rows, step.cols);
    else
      show_and_check();
  }
  return 0;
}
