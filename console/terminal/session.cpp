// The terminal session: takes the terminal (raw modes, the alternate screen, keypad-transmit
// mode) and gives it back exactly as it was found, however the program ends; installs the
// console device; reads the terminal's keys; acts on the stop, continue and resize signals
// between keys.
//
// The terminal is taken only from the foreground: started in the background, or continued
// there, the program waits, stopped, until a shell brings it to the foreground, and reads the
// modes to give back then, the ones the shell gave it there. Every continue checks that the
// terminal is still as the program holds it, since a stop it could not see (SIGSTOP) lets the
// shell take the terminal meanwhile; if not, it takes it again and draws the same screen.
//
// Giving back is prepared before it can be needed: the bytes that undo what taking the terminal
// did and any update may have done, and the modes found at start, are kept where a signal
// handler finds them (signals.h), so that a give-back can run wherever an end comes: in the
// handler of a signal that interrupted a write waiting for a slow terminal or a read of a file
// that blocks, and on an allocation failure. The bytes are made anew when the terminal's size
// changes. An orderly give-back (the end, a stop) undoes only what the updates changed.
//
// Keys that came in together are shown together: while a whole key is already read and waiting,
// a screen is not shown but kept, and the latest one is shown before the program next waits.
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "console/conio.h"
#include "console/terminal/caps.h"
#include "console/terminal/give_back.h"
#include "console/terminal/keys.h"
#include "console/terminal/session_internal.h"
#include "console/terminal/signals.h"
#include "console/terminal/terminal.h"
#include "console/terminal/update.h"

namespace terminal {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes that could be the start of a longer key are taken as they stand once this long passes
// without more: a lone Esc is reported within a few tens of milliseconds.
constexpr auto kEscDelay = std::chrono::milliseconds(25);

// ---- State ---------------------------------------------------------------------------------

void send_all(void*, const char* bytes, std::size_t n);

// What the session keeps, but for what the signal handlers see (at_signal, which holds a copy
// of out_fd among what the give-back needs).
struct Session {
  bool started = false;
  int in_fd = STDIN_FILENO;            // the terminal's keys come from here
  int out_fd = STDOUT_FILENO;          // and what it shows goes here
  bool alternate = false;              // the terminal has an alternate screen
  Caps caps;                           // this terminal's strings, its entry, the note of a stand-in
  Signals signals;                     // the signals the session changed and watches
  std::vector<KeySequence> keys;       // this terminal's key sequences
  Output out{send_all, nullptr};       // what goes to the terminal next
  std::optional<Presenter> presenter;  // what the terminal shows
  const conio::Screen* deferred = nullptr;  // a screen not shown yet, since keys were waiting
  // A failed write ends the program, but not while the terminal is given back.
  bool failed_write_ends = true;
  bool signal_seen = false;  // a wait found a stop, continue or resize signal to act on
  // Bytes read from the terminal, not yet taken as keys: input[in_begin, in_end). Aligned, so
  // that its start never lies in the last bytes of a page, where the C library compares keys
  // with it the slow way.
  alignas(64) char input[4096];
  std::size_t in_begin = 0, in_end = 0;
};
Session session;

int out_fd() {
  return session.out_fd;
}

// ---- Ends ----------------------------------------------------------------------------------

// Ends the program because the terminal cannot be used any more, without acting on anything
// else that was read.
[[noreturn]] void terminal_gone(const char* what, int error) {
  hold_signals_for_good(session.signals);
  give_back_now();
  conio::set_device(nullptr);
  char line[160];
  std::snprintf(line, sizeof line, "tarnwick: the terminal is gone (%s%s%s)\n", what,
                error ? ": " : "", error ? std::strerror(error) : "");
  write_all(STDERR_FILENO, line, std::strlen(line));
  _exit(1);
}

void send_all(void*, const char* bytes, std::size_t n) {
  while (n > 0) {
    ssize_t w = write(out_fd(), bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      pollfd p{out_fd(), POLLOUT, 0};
      poll(&p, 1, -1);
      continue;
    }
    if (w <= 0) {
      if (!session.failed_write_ends) return;
      terminal_gone("write", w < 0 ? errno : 0);
    }
    bytes += w;
    n -= static_cast<std::size_t>(w);
  }
}

// ---- Giving back ---------------------------------------------------------------------------

// Prepares the bytes that give the screen back from any state an update can leave, for the
// terminal's present size.
void prepare_give_back() {
  std::string& bytes = spare_screen_bytes(session.signals);
  bytes.clear();
  const Presenter& presenter = *session.presenter;
  write_give_back(session.caps, presenter.whole_region(),
                  GiveBack::all(session.alternate, presenter.uses_alternate_set()),
                  [&](std::string_view s) { bytes.append(s); });
  switch_screen_bytes(session.signals);
}

// Whether every cell of s is a space on the black background, as clrscr leaves it.
bool cleared(const conio::Screen& s) {
  for (const auto& row : s.cells)
    for (const conio::Cell& c : row)
      if (c.ch != ' ' || (c.attr & 0x70) != 0) return false;
  return true;
}

// Gives the terminal back in order: only what the updates changed is undone.
void give_back_terminal() {
  HoldSignals hold(session.signals);
  if (at_signal.taken == Taken::kModesAndScreen) {
    session.failed_write_ends = false;
    // What the console shows last stays on a terminal without an alternate screen to leave, and
    // on one that ignores it, which would else keep the last screen drawn with the cursor
    // anywhere in it. The cleared console of an orderly end takes one clear there.
    const conio::Screen& last = conio::screen();
    const bool clear_last = session.alternate && cleared(last);
    if (!clear_last) session.presenter->present(last);
    // The attributes and the scroll region, where the updates changed them; then the rest.
    session.presenter->leave();
    GiveBack rest;
    rest.keypad = rest.cursor = true;
    rest.clear = clear_last;
    rest.screen = session.alternate;
    write_give_back(session.caps, session.presenter->whole_region(), rest,
                    [](std::string_view s) { session.out.put(s); });
    session.out.flush();
    session.failed_write_ends = true;
  }
  session.out.drop();
  if (at_signal.taken != Taken::kNothing) put_modes_back();
  at_signal.taken = Taken::kNothing;
}

// ---- Taking the terminal -------------------------------------------------------------------

// The modes the program works in: no echo, no line editing, keys raise no signals, no output
// processing (CR and LF are sent as needed), one byte at a time. The character size and parity
// of the line stay as they are.
termios raw_of(termios t) {
  t.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

bool same_terminal(int a, int b) {
  struct stat sa = {}, sb = {};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

// Reads the modes the terminal has now as the ones to give back; false with errno on failure.
// Called in the foreground, where the shell has set the modes it gives the program.
bool save_modes() {
  int n = 0;
  for (int fd : {session.in_fd, out_fd()}) {
    if (n == 1 && same_terminal(session.in_fd, out_fd())) break;
    termios found{};
    if (tcgetattr(fd, &found) != 0) return false;
    at_signal.modes[n].fd = fd;
    at_signal.modes[n].found.store(found);
    ++n;
  }
  at_signal.mode_count = n;
  return true;
}

// Takes the raw modes; false with errno when the terminal refuses them or takes them only in
// part.
bool take_modes() {
  at_signal.taken = Taken::kModes;
  for (int i = 0; i < at_signal.mode_count; ++i) {
    const AtSignal::Modes& m = at_signal.modes[i];
    const termios want = raw_of(m.found.load());
    termios now{};
    if (tcsetattr(m.fd, TCSANOW, &want) != 0) return false;
    if (tcgetattr(m.fd, &now) != 0) return false;
    if ((now.c_lflag & (ICANON | ECHO | ISIG)) != 0 || (now.c_oflag & OPOST) != 0) {
      errno = EINVAL;
      return false;
    }
    at_signal.modes[i].taken.store(now);
  }
  return true;
}

// Whether the terminal still is as the program holds it: in the foreground, in its raw modes.
bool still_taken() {
  for (int i = 0; i < at_signal.mode_count; ++i) {
    const AtSignal::Modes& m = at_signal.modes[i];
    const termios taken = m.taken.load();
    termios now{};
    if (!in_foreground(m.fd) || tcgetattr(m.fd, &now) != 0) return false;
    if (now.c_iflag != taken.c_iflag || now.c_oflag != taken.c_oflag ||
        now.c_cflag != taken.c_cflag || now.c_lflag != taken.c_lflag ||
        std::memcmp(now.c_cc, taken.c_cc, sizeof now.c_cc) != 0)
      return false;
  }
  return true;
}

// The terminal's size: what it reports, else its type's own, else 80x25.
void query_size(int& rows, int& cols) {
  winsize ws{};
  if ((ioctl(out_fd(), TIOCGWINSZ, &ws) == 0 || ioctl(session.in_fd, TIOCGWINSZ, &ws) == 0) &&
      ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
    return;
  }
  const Caps& caps = session.caps;
  rows = caps.term_rows > 0 ? caps.term_rows : conio::kRows;
  cols = caps.term_cols > 0 ? caps.term_cols : conio::kCols;
}

// Takes the terminal's modes and screen once the program is in the foreground, with the
// give-back prepared first; false with the reason, and the terminal as it was, when the raw
// modes are refused. While it waits for the foreground, nothing is taken and no signal held: an
// ending signal ends it at once, changing nothing on the terminal.
bool take_terminal(Error& error) {
  for (int fd : {session.in_fd, out_fd()}) {
    if (!wait_for_foreground(fd)) {
      error = {Error::Kind::failed,
               "started in the background, and no shell is left to bring it to the foreground"};
      return false;
    }
  }
  HoldSignals hold(session.signals);
  if (!save_modes()) {
    error = {Error::Kind::failed,
             std::string("cannot read the terminal's modes: ") + std::strerror(errno)};
    return false;
  }
  int rows = 0, cols = 0;
  query_size(rows, cols);
  session.presenter->resize(rows, cols);
  prepare_give_back();
  if (!take_modes()) {
    const int why = errno;
    at_signal.taken = Taken::kNothing;
    put_modes_back();
    error = {Error::Kind::failed,
             std::string("cannot set the terminal's raw mode: ") + std::strerror(why)};
    return false;
  }
  // A terminal that fails this first write is reported by the next one.
  session.failed_write_ends = false;
  session.out.put(session.caps[session.caps.smcup]);
  session.out.put(session.caps[session.caps.smkx]);
  session.out.flush();
  session.failed_write_ends = true;
  at_signal.taken = Taken::kModesAndScreen;
  return true;
}

// ---- Stop, continue and resize -------------------------------------------------------------

void show_deferred() {
  if (session.deferred == nullptr) return;
  const conio::Screen* s = session.deferred;
  session.deferred = nullptr;
  session.presenter->present(*s);
}

// Takes the terminal's size and repaints what fits.
void follow_resize() {
  int rows = 0, cols = 0;
  query_size(rows, cols);
  {
    HoldSignals hold(session.signals);
    session.presenter->resize(rows, cols);
    prepare_give_back();
  }
  session.deferred = nullptr;
  session.presenter->present(conio::screen());
  session.out.flush();
}

// Takes the terminal, given away meanwhile, again, with the modes the shell left as the ones to
// give back, and draws the screen whole; a terminal that refuses ends the program.
void take_terminal_again() {
  Error error;
  if (!take_terminal(error)) {
    conio::set_device(nullptr);
    std::fprintf(stderr, "tarnwick: %s\n", error.reason.c_str());
    _exit(1);
  }
  follow_resize();
}

// Stops the process by the stop signal that waits, with the terminal as it was found meanwhile;
// once continued, takes it again. When a continue follows the stop before the process could
// stop, it goes on at once (signals.cpp).
void suspend() {
  session.deferred = nullptr;
  give_back_terminal();
  let_stop_through(session.signals);
  take_terminal_again();
}

// After a continue: a stop the program could not see (SIGSTOP, from a user or a debugger) lets
// the shell take the terminal, set modes of its own and write over the screen, and the continue
// may leave the program in the background ("bg"). If the terminal is not as the program holds
// it, it is the shell's: it is taken again from the foreground. What the terminal shows, and
// what its alternate set is, is then not known: the bytes that would undo the updates' state
// are dropped, since the screen is drawn whole from a clear.
void check_after_continue() {
  if (still_taken()) return;
  {
    HoldSignals hold(session.signals);
    at_signal.taken = Taken::kNothing;
  }
  session.deferred = nullptr;
  session.presenter->leave();
  session.out.drop();
  take_terminal_again();
}

// Acts on the stop, continue and resize signals that a wait found waiting.
void act_on_signals() {
  if (!session.signal_seen) return;
  session.signal_seen = false;
  if (stop_waiting(session.signals)) suspend();
  if (take_continue()) check_after_continue();
  if (take_resize()) follow_resize();
}

// ---- Waiting and reading -------------------------------------------------------------------

std::string_view waiting_input() {
  return {session.input + session.in_begin, session.in_end - session.in_begin};
}

void take_input(std::size_t n) {
  session.in_begin += n;
  if (session.in_begin >= session.in_end) session.in_begin = session.in_end = 0;
}

// Whether a whole key is already read and waiting.
bool key_waiting() {
  return session.in_end > session.in_begin &&
         decode_key(waiting_input(), true, session.keys).used > 0;
}

// Reads what the terminal has ready into the input; a terminal whose input ended or failed ends
// the program.
void read_input() {
  if (session.in_begin > 0) {
    std::memmove(session.input, session.input + session.in_begin,
                 session.in_end - session.in_begin);
    session.in_end -= session.in_begin;
    session.in_begin = 0;
  }
  const ssize_t got =
      read(session.in_fd, session.input + session.in_end, sizeof session.input - session.in_end);
  if (got > 0) session.in_end += static_cast<std::size_t>(got);
  if (got > 0 || (got < 0 && (errno == EINTR || errno == EAGAIN))) return;
  terminal_gone(got == 0 ? "its input ended" : "read", got == 0 ? 0 : errno);
}

// Waits until timeout passes (null: no limit), a stop, continue or resize signal waits to be
// acted on, or, when reading, input comes, which is then read; true when the timeout passed. A
// terminal that hung up, or whose input ended or failed, ends the program.
bool wait_on_terminal(const timespec* timeout, bool reading) {
  pollfd p[2] = {{session.in_fd, static_cast<short>(reading ? POLLIN : 0), 0},
                 {session.signals.watch_fd, POLLIN, 0}};
  const int n = ppoll(p, 2, timeout, nullptr);
  if (n < 0 && errno == EINTR) return false;
  if (n < 0) terminal_gone("poll", errno);
  if (n == 0) return true;
  if ((p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) terminal_gone("it hung up", 0);
  if ((p[1].revents & POLLIN) != 0) session.signal_seen = true;
  if ((p[0].revents & POLLIN) != 0) read_input();
  return false;
}

timespec timespec_of(Clock::duration d) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  if (ns < 0) ns = 0;
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// Shows what is still to be shown and sends what is gathered, before the program waits.
void before_waiting() {
  show_deferred();
  session.out.flush();
}

int read_one_key() {
  for (;;) {
    act_on_signals();
    if (session.in_end > session.in_begin) {
      Decoded key = decode_key(waiting_input(), true, session.keys);
      if (key.used == 0) {
        before_waiting();
        const timespec delay = timespec_of(kEscDelay);
        if (!wait_on_terminal(&delay, true)) continue;
        key = decode_key(waiting_input(), false, session.keys);
      }
      take_input(key.used);
      return key.pc_key;
    }
    before_waiting();
    wait_on_terminal(nullptr, true);
  }
}

// Whether a key waits: bytes already read, or bytes the terminal has ready, read now without
// waiting. Any byte read makes at least one key.
bool key_ready() {
  if (session.in_end > session.in_begin) return true;
  const timespec now{0, 0};
  wait_on_terminal(&now, true);
  return session.in_end > session.in_begin;
}

// Shows the screen unless a whole key is waiting: that key may change it again at once.
void show_screen(const conio::Screen& s) {
  session.deferred = &s;
  if (key_waiting()) return;
  before_waiting();
}

void ring_bell() {
  session.out.put(session.caps[session.caps.bel]);
}

// The tone is the terminal's bell, sent at once: the program may go on without a wait (keys
// typed ahead), and a terminal gone is then found before the next key is acted on.
void sound_tone(int hz) {
  if (hz <= 0) return;
  ring_bell();
  session.out.flush();
}

// Sleeps without reading input, so typed keys stay queued for the next key wait; a signal that
// came meanwhile is acted on, even for a sleep of no time.
void pause_for(int ms) {
  before_waiting();
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    act_on_signals();
    const timespec t = timespec_of(until - Clock::now());
    if (wait_on_terminal(&t, false) && Clock::now() >= until) {
      act_on_signals();
      return;
    }
  }
}

const conio::Device kDevice = {show_screen, read_one_key, ring_bell,
                               sound_tone,  pause_for,    key_ready};

}  // namespace

// ---- Start ---------------------------------------------------------------------------------

bool start(Error& error) {
  if (session.started) return true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    error = {Error::Kind::failed,
             "needs a terminal (standard input and output must be a terminal)"};
    return false;
  }
  // Only the character type: number formatting stays in the C locale.
  std::setlocale(LC_CTYPE, "");
  return start_on(STDIN_FILENO, STDOUT_FILENO, std::getenv("TERM"), nl_langinfo(CODESET), error);
}

bool start_on(int input_fd, int output_fd, const char* term, const char* codeset, Error& error) {
  if (session.started) return true;
  if (!isatty(input_fd) || !isatty(output_fd)) {
    error = {Error::Kind::failed,
             "needs a terminal (the given input and output must be a terminal)"};
    return false;
  }
  session.in_fd = input_fd;
  session.out_fd = output_fd;
  at_signal.out_fd = output_fd;
  Caps& caps = session.caps;
  if (!load_caps(term, caps, error)) return false;
  session.alternate = caps.smcup.len > 0 && caps.rmcup.len > 0;
  session.keys = terminal_keys(caps.entry);
  session.in_begin = session.in_end = 0;
  session.deferred = nullptr;
  session.signal_seen = false;
  session.presenter.emplace(caps, GlyphSet(codeset), session.out);
  if (!install_signals(session.signals, error)) {
    session.presenter.reset();
    return false;
  }
  if (!take_terminal(error)) {
    restore_signals(session.signals);
    session.presenter.reset();
    return false;
  }
  conio::set_device(&kDevice);
  session.started = true;
  return true;
}

void stop() {
  if (!session.started) return;
  conio::set_device(nullptr);
  give_back_terminal();
  session.deferred = nullptr;
  restore_signals(session.signals);
  session.presenter.reset();
  // Told after the end, where it stays to be read.
  if (!session.caps.stand_in.empty())
    std::fprintf(stderr, "tarnwick: %s\n", session.caps.stand_in.c_str());
  session.started = false;
}

[[noreturn]] void out_of_memory() {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, nullptr);
  give_back_now();
  static const char kLine[] = "tarnwick: out of memory\n";
  write_all(STDERR_FILENO, kLine, sizeof kLine - 1);
  _exit(1);
}

}  // namespace terminal
