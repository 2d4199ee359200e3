// The terminal presenter: shows the emulated PC console on the user's terminal through ncursesw
// and turns the terminal's keys into PC key codes. The only file of the program that uses curses.
//
// Signals: SIGTERM, SIGHUP, SIGQUIT and SIGINT only set a flag. The key wait and the delay act
// on it: they restore the terminal, then re-raise the signal with its default action, so the
// parent sees the process killed by that signal (a shell reports status 128 + signal). SIGHUP
// is the terminal going away and ends like any other loss of the terminal. Signals that were
// ignored when the program started stay ignored. SIGWINCH also only sets a flag; the
// waits then resize curses and repaint the last screen. Input that ends without a signal (the
// terminal went away) restores the terminal and ends with exit status 1.
#include "console/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "console/conio.h"
#include "console/glyphs.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

namespace terminal {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kKeyPollMs = 200;  // key waits wake this often to notice signals
constexpr int kSleepSliceMs = 50;
constexpr int kFastErrorMs = 100;  // an empty read sooner than this means no timeout ran out
constexpr int kFastErrorLimit = 5;

SCREEN* the_term = nullptr;
FILE* term_in = nullptr;  // the streams curses works on, our own copies of the descriptors
FILE* term_out = nullptr;
int in_fd = STDIN_FILENO;  // the terminal descriptors polled and asked for the size
int out_fd = STDOUT_FILENO;
bool utf8 = false;
wchar_t glyph[256];  // what each code page 437 byte is drawn as on this terminal

conio::Screen last_screen;  // repainted after a resize
bool have_last = false;
int cursor_state = -1;  // last curs_set value, -1 before the first

volatile sig_atomic_t pending_signal = 0;
volatile sig_atomic_t pending_resize = 0;

// The signals that end the program, and the dispositions they had before start.
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};
struct sigaction saved_end[4];
bool caught_end[4];
struct sigaction saved_winch, saved_tstp;

// ---- Keys ------------------------------------------------------------------------------------

struct KeyMap {
  int curses_key;
  int pc_key;  // 0-255, or kSpecialKey + scan code
};

constexpr int S = conio::kSpecialKey;  // short, to keep the table readable
constexpr KeyMap kKeys[] = {
    {KEY_UP, S + 0x48},   {KEY_PPAGE, S + 0x49}, {KEY_DOWN, S + 0x50},  {KEY_NPAGE, S + 0x51},
    {KEY_LEFT, S + 0x4B}, {KEY_RIGHT, S + 0x4D}, {KEY_HOME, S + 0x47},  {KEY_END, S + 0x4F},
    {KEY_IC, S + 0x52},   {KEY_DC, S + 0x53},    {KEY_A1, S + 0x47},    {KEY_A3, S + 0x49},
    {KEY_B2, S + 0x4C},   {KEY_C1, S + 0x4F},    {KEY_C3, S + 0x51},    {KEY_BTAB, S + 0x0F},
    {KEY_F(1), S + 0x3B}, {KEY_F(2), S + 0x3C},  {KEY_F(3), S + 0x3D},  {KEY_F(4), S + 0x3E},
    {KEY_F(5), S + 0x3F}, {KEY_F(6), S + 0x40},  {KEY_F(7), S + 0x41},  {KEY_F(8), S + 0x42},
    {KEY_F(9), S + 0x43}, {KEY_F(10), S + 0x44}, {KEY_F(11), S + 0x85}, {KEY_F(12), S + 0x86},
    {KEY_BACKSPACE, 8},   {KEY_ENTER, 13},       {0, S + 0x03},  // Ctrl-@ (Ctrl-Space): on the PC a
                                                                 // special key, never a lone 0
};

// Key sequences terminals send in their normal (not keypad-transmit) mode, or in the other
// mode from the one terminfo describes; taught to curses unless the terminfo entry has them.
struct ExtraSequence {
  const char* bytes;
  int curses_key;
};

constexpr ExtraSequence kExtraSequences[] = {
    {"\033[A", KEY_UP},      {"\033[B", KEY_DOWN},    {"\033[C", KEY_RIGHT},
    {"\033[D", KEY_LEFT},    {"\033OA", KEY_UP},      {"\033OB", KEY_DOWN},
    {"\033OC", KEY_RIGHT},   {"\033OD", KEY_LEFT},    {"\033[H", KEY_HOME},
    {"\033[F", KEY_END},     {"\033OH", KEY_HOME},    {"\033OF", KEY_END},
    {"\033[1~", KEY_HOME},   {"\033[4~", KEY_END},    {"\033[7~", KEY_HOME},
    {"\033[8~", KEY_END},    {"\033[2~", KEY_IC},     {"\033[3~", KEY_DC},
    {"\033[5~", KEY_PPAGE},  {"\033[6~", KEY_NPAGE},  {"\033OP", KEY_F(1)},
    {"\033OQ", KEY_F(2)},    {"\033OR", KEY_F(3)},    {"\033OS", KEY_F(4)},
    {"\033[11~", KEY_F(1)},  {"\033[12~", KEY_F(2)},  {"\033[13~", KEY_F(3)},
    {"\033[14~", KEY_F(4)},  {"\033[[A", KEY_F(1)},   {"\033[[B", KEY_F(2)},
    {"\033[[C", KEY_F(3)},   {"\033[[D", KEY_F(4)},   {"\033[[E", KEY_F(5)},
    {"\033[15~", KEY_F(5)},  {"\033[17~", KEY_F(6)},  {"\033[18~", KEY_F(7)},
    {"\033[19~", KEY_F(8)},  {"\033[20~", KEY_F(9)},  {"\033[21~", KEY_F(10)},
    {"\033[23~", KEY_F(11)}, {"\033[24~", KEY_F(12)},
};

void teach_extra_sequences() {
  for (const ExtraSequence& e : kExtraSequences)
    if (key_defined(e.bytes) == 0) define_key(e.bytes, e.curses_key);
}

// A key the PC keyboard has no code of ours for: a special key with scan code 0, which the
// message screen ignores and which still ends a wait for any key.
constexpr int kUnknownKey = S + 0x00;

// The PC code of a curses key.
int pc_key_of(int ch) {
  for (const KeyMap& k : kKeys)
    if (k.curses_key == ch) return k.pc_key;
  return ch >= 0 && ch <= 255 ? ch : kUnknownKey;
}

// Called after curses returned Esc. More bytes at once behind it make it no lone Esc but the
// start of a key curses does not know (a modified cursor key, Alt and a letter): its bytes are
// taken as one unknown key. True when it was such a key.
bool took_unknown_key() {
  wtimeout(stdscr, 0);
  int next = wgetch(stdscr);
  if (next == '[' || next == 'O') {
    // A control sequence: parameter and intermediate bytes up to one final byte.
    for (int c = wgetch(stdscr); c != ERR && !(c >= 0x40 && c <= 0x7E); c = wgetch(stdscr)) {
    }
  }
  wtimeout(stdscr, kKeyPollMs);
  return next != ERR;
}

// ---- Colours ---------------------------------------------------------------------------------

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to curses colours.
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

struct Look {
  attr_t attrs = A_NORMAL;
  short pair = 0;
};

bool colour = false;
bool default_bg = false;  // background 0 is the terminal's own background
Look looks[128];          // by attribute without the blink bit
bool look_known[128];
short pair_of[16][9];  // curses foreground, background + 1 (0 is the default background)
short next_pair = 1;

// The pair for a curses colour combination, made on first use; pair 0 once the terminal has
// no pairs left, so an odd colour never stops the drawing.
short pair_for(short fg, short bg) {
  short& p = pair_of[fg][bg + 1];
  if (p == 0 && next_pair < COLOR_PAIRS && init_pair(next_pair, fg, bg) == OK) p = next_pair++;
  return p;
}

// How a PC attribute (low nibble foreground, bits 4-6 background) looks on this terminal.
Look look_of(unsigned char attr) {
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  Look look;
  bool bright = fg >= 8;
  if (!colour) {
    if (bright) look.attrs |= A_BOLD;
    if (bg != 0) look.attrs |= A_REVERSE;
    return look;
  }
  short cfg = kPcToCurses[fg & 7];
  if (bright && COLORS >= 16)
    cfg = static_cast<short>(cfg + 8);
  else if (bright)
    look.attrs |= A_BOLD;
  short cbg = bg == 0 && default_bg ? -1 : kPcToCurses[bg];
  look.pair = pair_for(cfg, cbg);
  return look;
}

const Look& cached_look(unsigned char attr) {
  int i = attr & 0x7F;  // blink is not shown
  if (!look_known[i]) {
    looks[i] = look_of(static_cast<unsigned char>(i));
    look_known[i] = true;
  }
  return looks[i];
}

void start_colours() {
  colour = has_colors() && start_color() == OK;
  if (!colour) return;
  default_bg = use_default_colors() == OK;
  std::memset(pair_of, 0, sizeof pair_of);
  std::memset(look_known, 0, sizeof look_known);
  next_pair = 1;
}

// ---- Glyphs ----------------------------------------------------------------------------------

// The character drawn for a byte: its code page 437 glyph when the locale can show it in one
// column, else the ASCII stand-in. Never a control character.
wchar_t glyph_of(unsigned char byte) {
  if (utf8) {
    auto u = static_cast<wchar_t>(conio::kCp437Unicode[byte]);
    bool control = u < 0x20 || (u >= 0x7F && u < 0xA0);
    if (!control && wcwidth(u) == 1) return u;
  }
  char a = conio::kCp437Ascii[byte];
  return a >= 0x20 && a <= 0x7E ? static_cast<wchar_t>(a) : L' ';
}

bool locale_is_utf8() {
  std::string set = nl_langinfo(CODESET);
  for (char& c : set) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return set == "utf-8" || set == "utf8";
}

// ---- Drawing ---------------------------------------------------------------------------------

// Copies the part of the screen that fits the terminal into stdscr and updates the terminal.
void draw(const conio::Screen& s) {
  int rows = std::min(LINES, conio::kRows), cols = std::min(COLS, conio::kCols);
  cchar_t line[conio::kCols];
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const conio::Cell& cell = s.cells[r][c];
      const Look& look = cached_look(cell.attr);
      wchar_t text[2] = {glyph[cell.ch], 0};
      setcchar(&line[c], text, look.attrs, look.pair, nullptr);
    }
    // The n-string call leaves the cursor alone, so the bottom-right cell needs no care here.
    mvwadd_wchnstr(stdscr, r, 0, line, cols);
  }
  int want = s.cursor_visible ? 1 : 0;
  if (want != cursor_state) {
    curs_set(want);
    cursor_state = want;
  }
  if (rows > 0 && cols > 0)
    wmove(stdscr, std::clamp(s.y, 1, rows) - 1, std::clamp(s.x, 1, cols) - 1);
  wnoutrefresh(stdscr);
  doupdate();
}

void show_screen(const conio::Screen& s) {
  last_screen = s;
  have_last = true;
  draw(s);
}

// Clears the terminal and draws the last screen again from the top-left.
void repaint() {
  clearok(curscr, TRUE);
  if (have_last)
    draw(last_screen);
  else
    doupdate();
}

// Takes the terminal's new size into curses and repaints. resize_term, unlike resizeterm,
// queues no KEY_RESIZE, which would only repaint a second time.
void follow_resize() {
  winsize ws{};
  if (ioctl(out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resize_term(ws.ws_row, ws.ws_col);
  repaint();
}

// ---- Signals and the end ---------------------------------------------------------------------

void on_end_signal(int sig) {
  pending_signal = sig;
}
void on_winch(int) {
  pending_resize = 1;
}

// Installs flag-setting handlers. No SA_RESTART: a signal cuts a sleep or a read short.
void install_handlers() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_end_signal;
  for (int i = 0; i < 4; ++i) {
    sigaction(kEndSignals[i], nullptr, &saved_end[i]);
    caught_end[i] = saved_end[i].sa_handler != SIG_IGN;
    if (caught_end[i]) sigaction(kEndSignals[i], &sa, nullptr);
  }
  sa.sa_handler = on_winch;
  sigaction(SIGWINCH, &sa, &saved_winch);
  // curses puts its own suspend handler in place; the old one comes back at stop.
  sigaction(SIGTSTP, nullptr, &saved_tstp);
}

void restore_handlers() {
  for (int i = 0; i < 4; ++i)
    if (caught_end[i]) sigaction(kEndSignals[i], &saved_end[i], nullptr);
  sigaction(SIGWINCH, &saved_winch, nullptr);
  sigaction(SIGTSTP, &saved_tstp, nullptr);
}

[[noreturn]] void end_by_signal(int sig) {
  stop();
  signal(sig, SIG_DFL);
  raise(sig);
  _exit(128 + sig);  // raise returns only while the signal is blocked
}

[[noreturn]] void end_by_hangup() {
  stop();
  std::fputs("tarnwick: the terminal hung up\n", stderr);
  std::exit(1);
}

// Acts on a signal or resize that arrived since the last look.
void attend() {
  if (int sig = pending_signal) {
    if (sig == SIGHUP) end_by_hangup();
    end_by_signal(sig);
  }
  if (pending_resize) {
    pending_resize = 0;
    follow_resize();
  }
}

// Waits up to ms for the terminal's input to hang up, without reading it: asking for no events
// leaves queued keys alone, yet a hangup or error is always reported. True when it hung up.
bool input_closed(int ms = 0) {
  pollfd p{in_fd, 0, 0};
  int n = poll(&p, 1, ms);
  return n > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// ---- Device ----------------------------------------------------------------------------------

int read_one_key() {
  int fast_errors = 0;
  for (;;) {
    attend();
    auto began = Clock::now();
    int ch = wgetch(stdscr);
    if (ch == ERR) {
      // A timeout runs the whole kKeyPollMs; an empty answer much sooner is a dead terminal,
      // unless a signal cut the wait short (attend acts on those first).
      auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
      bool fast = took.count() < kFastErrorMs && !pending_signal && !pending_resize;
      fast_errors = fast ? fast_errors + 1 : 0;
      if (fast && (input_closed() || fast_errors >= kFastErrorLimit)) end_by_hangup();
      if (fast) napms(20);  // never spin on a failing read
      continue;
    }
    fast_errors = 0;
    if (ch == KEY_RESIZE) {  // curses has taken the new size already
      repaint();
      continue;
    }
    if (ch == 27 && took_unknown_key()) return kUnknownKey;
    return pc_key_of(ch);
  }
}

void ring_bell() {
  beep();
}

void sound_tone(int hz) {
  if (hz > 0) beep();
}

// Sleeps without reading input, so typed keys stay queued for the next key wait.
void pause_for(int ms) {
  auto until = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    attend();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return;
    if (input_closed(static_cast<int>(std::min<long>(left.count(), kSleepSliceMs))))
      end_by_hangup();
  }
}

const conio::Device kDevice = {show_screen, read_one_key, ring_bell, sound_tone, pause_for};

// ---- Start -----------------------------------------------------------------------------------

// Whether terminfo knows the type; addressable tells if it can move the cursor. Defined at the
// end of the file.
bool look_up_terminal_type(const char* term, bool& addressable);
void write_normal_cursor();

// The TERM value made safe to print on one line.
std::string printable(const char* text) {
  std::string out;
  for (const char* p = text; *p && out.size() < 64; ++p)
    out += (*p >= 0x20 && *p <= 0x7E) ? *p : '?';
  return out;
}

// Checks the terminal type before curses touches the terminal; false with the reason.
bool usable_terminal_type(const char* term, std::string& error) {
  if (term == nullptr || *term == '\0') {
    error = "TERM is not set; it must name the type of this terminal";
    return false;
  }
  std::string name = "\"" + printable(term) + "\"";
  bool addressable = false;
  if (!look_up_terminal_type(term, addressable)) {
    error = "unknown terminal type " + name + " (TERM): no terminfo entry for it";
    return false;
  }
  if (!addressable) {
    error = "terminal type " + name +
            " (TERM) cannot move the cursor; a full-screen terminal is needed";
    return false;
  }
  return true;
}

void configure_screen() {
  raw();  // Ctrl-C, Ctrl-Z and Ctrl-\ arrive as ordinary keys
  noecho();
  nonl();  // Enter arrives as 13
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  teach_extra_sequences();
  set_escdelay(25);  // a lone Esc is reported within a few tens of milliseconds
  wtimeout(stdscr, kKeyPollMs);
  idlok(stdscr, TRUE);  // the update may also use the terminal's insert and delete line
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  start_colours();
  for (int b = 0; b < 256; ++b) glyph[b] = glyph_of(static_cast<unsigned char>(b));
  cursor_state = -1;
  have_last = false;
}

// A stream of its own on a copy of the descriptor, so that closing it at stop leaves the
// caller's descriptor open; null on failure.
FILE* stream_on(int fd, const char* mode) {
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) return nullptr;
  FILE* f = fdopen(copy, mode);
  if (f == nullptr) close(copy);
  return f;
}

void close_streams() {
  for (FILE** f : {&term_in, &term_out}) {
    if (*f != nullptr) std::fclose(*f);
    *f = nullptr;
  }
  in_fd = STDIN_FILENO;
  out_fd = STDOUT_FILENO;
}

}  // namespace

bool start(std::string& error) {
  if (the_term != nullptr) return true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    error = "needs a terminal (standard input and output must be a terminal)";
    return false;
  }
  // Only the character type: number formatting stays in the C locale.
  std::setlocale(LC_CTYPE, "");
  return start_on(STDIN_FILENO, STDOUT_FILENO, std::getenv("TERM"), locale_is_utf8(), error);
}

bool start_on(int input, int output, const char* term, bool utf8_locale, std::string& error) {
  if (the_term != nullptr) return true;
  if (!isatty(input) || !isatty(output)) {
    error = "needs a terminal (the given input and output must be a terminal)";
    return false;
  }
  utf8 = utf8_locale;
  in_fd = input;
  out_fd = output;
  if (!usable_terminal_type(term, error)) {
    close_streams();
    return false;
  }
  term_in = stream_on(input, "r");
  term_out = stream_on(output, "w");
  if (term_in == nullptr || term_out == nullptr) {
    close_streams();
    error = std::string("cannot open the terminal: ") + std::strerror(errno);
    return false;
  }
  pending_signal = 0;
  pending_resize = 0;
  install_handlers();  // before curses, which then leaves these signals to us
  the_term = newterm(term, term_out, term_in);
  if (the_term == nullptr) {
    restore_handlers();
    close_streams();
    error = "cannot start the terminal of type \"" + printable(term) + "\" (TERM)";
    return false;
  }
  set_term(the_term);
  configure_screen();
  conio::set_device(&kDevice);
  return true;
}

void stop() {
  if (the_term == nullptr) return;
  conio::set_device(nullptr);
  curs_set(1);
  endwin();  // leaves the alternate screen and puts the tty modes back, flushing all output
  // Leaving the alternate screen restores the cursor saved last; some terminals keep its
  // visibility with it, and curses saved it while hidden around its line moves.
  write_normal_cursor();
  delscreen(the_term);
  the_term = nullptr;
  close_streams();
  restore_handlers();
}

}  // namespace terminal

// term.h turns every terminfo capability name into a macro, so it is included last, for this
// one function only.
#include <term.h>

namespace terminal {
namespace {

bool look_up_terminal_type(const char* term, bool& addressable) {
  int status = 0;
  if (setupterm(term, out_fd, &status) != OK) return false;
  char* cup = tigetstr("cup");
  addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  return true;
}

void write_normal_cursor() {
  char* cnorm = tigetstr("cnorm");
  if (cnorm == nullptr || cnorm == reinterpret_cast<char*>(-1)) return;
  putp(cnorm);
  std::fflush(term_out);
}

}  // namespace
}  // namespace terminal
