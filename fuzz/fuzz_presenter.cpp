// Fuzz target for the terminal presenter: shows screens of arbitrary cells through the presenter
// on a pseudo-terminal, plays everything that reaches the terminal into the libvterm emulator,
// and traps as soon as the emulated terminal does not show exactly the screen, or the output
// holds anything other than text and the presenter's own cursor, colour and line sequences.
//
// Input layout (any length; missing bytes read as 0):
//   byte 0     flags: bit 0 the cursor is shown on screen A, bit 1 on screen B, bits 2-4 the
//              number N of scroll operations (0-7)
//   bytes 1-2  cursor column and row of screen A as signed bytes (the presenter clamps them)
//   next 4N    scroll operations, see scroll
//   the rest   the cells: pairs of (code page 437 byte, PC attribute), taken cyclically, so a
//              short input repeats over the screen; without a whole pair every cell is a blank
//              in light grey
//
// Each input shows three screens, each checked in full once its output has been played:
//   1. the blank screen of reset_screen, so every input starts from the same terminal state;
//   2. screen A: cell k is pair k of the cycle, cursor from bytes 1-2;
//   3. screen B: A changed by the scroll operations through the console's own window, insline
//      and delline, so the presenter's update may move lines with the terminal's scrolling.
//
// What is checked after each screen:
//   - every cell shows the glyph of its byte (the ASCII stand-in where the locale cannot draw
//     the glyph in one column), one column wide, in the colours, bold and reverse its attribute
//     has by the presenter's colour rule, with no underline, italic, blink or strike;
//   - the cursor stands on the screen's cursor (clamped) and is shown exactly when it should;
//   - the terminal stays on the alternate screen; no title, icon name, mouse, reverse-video or
//     cursor-shape change; the cursor and keypad key modes and bracketed paste stay as start-up
//     left them; no bell, and nothing the presenter writes asks the terminal for an answer;
//   - the output is valid UTF-8 with no C1 controls (U+0080-U+009F), no C0 control other than
//     ESC, BS, TAB, LF and CR, and no string sequence (OSC, DCS, APC, PM, SOS).
#include <errno.h>
#include <poll.h>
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
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "console/conio.h"
#include "console/terminal.h"
#include "console/terminal_looks.h"
#include "fuzz/check.h"
#include "tests/support/emulated_terminal.h"

namespace {

using conio::kCols;
using conio::kRows;

// Written to the terminal after each screen; once it comes out of the other side, everything the
// presenter wrote before it has too. Bytes no valid UTF-8 output can hold.
constexpr std::string_view kSentinel = "\xFF\xFE\xFD\xFC\xFF";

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

// ---- The emulated terminal -------------------------------------------------------------------

std::string answers;  // what the terminal sent back: replies to queries, the probe keys

// The terminal the presenter's output is played into, made on first use.
fake::EmulatedTerminal& term() {
  static fake::EmulatedTerminal t(kRows, kCols, [](std::string_view b) { answers.append(b); });
  return t;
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

fake::TermProps started_props;
std::string started_modes;

// ---- Checks of the output bytes --------------------------------------------------------------

bool allowed_control(unsigned char b) {
  return b == 0x1B || b == 0x08 || b == 0x09 || b == 0x0A || b == 0x0D;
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

// What the presenter asks of xterm-256color: 256 colours, its own background available.
const terminal::Palette kPalette{true, true, true};

void check_cell(const conio::Cell& want, const VTermScreenCell& got) {
  const char32_t ch = static_cast<char32_t>(terminal::glyph_of(want.ch, true));
  if (ch == U' ')
    CHECK(got.chars[0] == 0 || got.chars[0] == U' ');
  else
    CHECK(got.chars[0] == ch);
  CHECK(got.chars[1] == 0 && got.width == 1);
  const terminal::Style style = terminal::style_of(want.attr, kPalette);
  if (style.fg < 0) {
    CHECK(VTERM_COLOR_IS_DEFAULT_FG(&got.fg));
  } else {
    CHECK(VTERM_COLOR_IS_INDEXED(&got.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&got.fg));
    CHECK(got.fg.indexed.idx == style.fg);
  }
  if (style.bg < 0) {
    CHECK(VTERM_COLOR_IS_DEFAULT_BG(&got.bg));
  } else {
    CHECK(VTERM_COLOR_IS_INDEXED(&got.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&got.bg));
    CHECK(got.bg.indexed.idx == style.bg);
  }
  const VTermScreenCellAttrs& a = got.attrs;
  CHECK(a.bold == style.bold && a.reverse == style.reverse);
  CHECK(!a.underline && !a.italic && !a.blink && !a.strike);
  CHECK(a.font == 0 && !a.dwl && !a.dhl);
}

// Shows the console screen and checks that the terminal shows it too.
void show_and_check() {
  const conio::Screen want = conio::screen();
  conio::show();
  const std::string out = take_output();
  check_stream(out);
  answers.clear();
  term().write(out);
  CHECK(answers.empty());  // the presenter asked the terminal something
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      VTermScreenCell got{};
      CHECK(term().screen_cell(c + 1, r + 1, got));
      check_cell(want.cells[r][c], got);
    }
  CHECK(term().cursor_y() == std::clamp(want.y, 1, kRows));
  CHECK(term().cursor_x() == std::clamp(want.x, 1, kCols));
  fake::TermProps expected = started_props;
  expected.cursor_visible = want.cursor_visible;
  CHECK(term().props() == expected);
  CHECK(probe_modes() == started_modes);
}

// ---- Start -----------------------------------------------------------------------------------

// The signals the presenter takes over, given back to libFuzzer once it has started, since this
// process never waits for a key where the presenter would act on them.
constexpr int kTakenSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGWINCH, SIGTSTP};

void start_presenter() {
  CHECK(std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr);
  unsetenv("LINES");  // curses would take these over the terminal's own size
  unsetenv("COLUMNS");
  winsize size{};
  size.ws_row = kRows;
  size.ws_col = kCols;
  CHECK(openpty(&master, &slave, nullptr, nullptr, &size) == 0);
  std::thread(read_terminal).detach();
  term();

  struct sigaction saved[std::size(kTakenSignals)];
  for (std::size_t i = 0; i < std::size(kTakenSignals); ++i)
    sigaction(kTakenSignals[i], nullptr, &saved[i]);
  sigset_t saved_mask;
  sigprocmask(SIG_SETMASK, nullptr, &saved_mask);
  std::string error;
  if (!terminal::start_on(slave, slave, "xterm-256color", true, error)) {
    std::fprintf(stderr, "fuzz_presenter: %s\n", error.c_str());
    std::exit(1);
  }
  for (std::size_t i = 0; i < std::size(kTakenSignals); ++i)
    sigaction(kTakenSignals[i], &saved[i], nullptr);
  sigprocmask(SIG_SETMASK, &saved_mask, nullptr);

  // The presenter takes the terminal with its first screen.
  conio::reset_screen();
  conio::show();
  const std::string out = take_output();
  check_stream(out);
  term().write(out);
  CHECK(term().props().alt);  // the presenter works on the alternate screen
  CHECK(term().props().bells == 0 && term().props().titles == 0);
  started_props = term().props();
  started_modes = probe_modes();
}

// ---- Inputs ----------------------------------------------------------------------------------

struct Input {
  const uint8_t* data;
  std::size_t size;
  uint8_t at(std::size_t i) const { return i < size ? data[i] : 0; }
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

// One scroll operation, 4 bytes:
//   byte 0  bit 0 delline (set) or insline; bits 1-2 how many times less one; bit 3 fill the
//           row that came in from the cells; bits 4-7 the text colour the new rows are blanked in
//   byte 1  window top row, byte 2 window bottom row (each 1 + byte % 25; swapped if reversed)
//   byte 3  the cursor's row in the window (1 + byte % the window's height)
void scroll(const uint8_t* op, Cells& cells) {
  int top = 1 + op[1] % kRows, bottom = 1 + op[2] % kRows;
  if (top > bottom) std::swap(top, bottom);
  conio::window(1, top, kCols, bottom);
  conio::textcolor(op[0] >> 4);
  const int row = 1 + op[3] % (bottom - top + 1);
  const bool del = op[0] & 1;
  for (int n = 0; n <= ((op[0] >> 1) & 3); ++n) {
    conio::gotoxy(1, row);
    if (del)
      conio::delline();
    else
      conio::insline();
    if (op[0] & 8) {
      conio::Cell* line = conio::screen().cells[(del ? bottom : top + row - 1) - 1];
      for (int c = 0; c < kCols; ++c) line[c] = cells.take();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static bool started = false;
  if (!started) {
    start_presenter();
    started = true;
  }
  const Input in{data, size};
  const std::size_t ops = (in.at(0) >> 2) & 7;
  const std::size_t cells_at = std::min(size, 3 + 4 * ops);
  Cells cells{data + cells_at, (size - cells_at) / 2};

  conio::reset_screen();
  show_and_check();

  conio::Screen& s = conio::screen();
  for (auto& row : s.cells)
    for (conio::Cell& cell : row) cell = cells.take();
  s.x = static_cast<int8_t>(in.at(1));
  s.y = static_cast<int8_t>(in.at(2));
  s.cursor_visible = in.at(0) & 1;
  show_and_check();

  uint8_t op[4];
  for (std::size_t i = 0; i < ops; ++i) {
    for (int k = 0; k < 4; ++k) op[k] = in.at(3 + 4 * i + k);
    scroll(op, cells);
  }
  s.cursor_visible = in.at(0) & 2;
  show_and_check();
  return 0;
}
