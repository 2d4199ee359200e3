// The terminal session: takes the terminal (raw modes, the alternate screen, keypad-transmit
// mode) and gives it back exactly as it was found, however the program ends; installs the
// console device; reads the terminal's keys; acts on signals.
//
// Giving back is prepared before it can be needed: the bytes that undo what taking the terminal
// did (attributes, scroll region, cursor, keypad mode, alternate screen) and the modes found at
// start are kept in static storage, so the give-back allocates nothing, takes no lock and uses
// only write, tcflush and tcsetattr. It can therefore run wherever an end comes: in the handler
// of a signal that interrupted a write waiting for a slow terminal or a read of a file that
// blocks, and on an allocation failure. The bytes are rebuilt when the terminal's size changes,
// into the slot the handler is not reading, which is then switched in with one store.
//
// Signals: every signal whose default action ends the process is handled at once, wherever it
// arrives: the handler gives the terminal back, puts the old action back and raises the signal
// again, so the parent sees the process ended by it. A fault (a segmentation fault, a bus error,
// ...) raised by the program itself is given back to its old action by returning, so it comes
// again where it happened. Signals ignored when the program started stay ignored. SIGTSTP and
// SIGWINCH only set a flag and are blocked except while the program waits for a key or sleeps:
// the wait gives the terminal back and stops the process, or takes the new size and repaints.
//
// Keys that came in together are shown together: while a whole key is already read and waiting,
// a screen is not shown but kept, and the latest one is shown before the program next waits.
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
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
#include "console/terminal/keys.h"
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

bool started = false;
int in_fd = STDIN_FILENO;  // the terminal descriptors: keys are read from in_fd
int out_fd = STDOUT_FILENO;
bool alternate = false;  // the terminal has an alternate screen

Caps caps;                                // this terminal's strings
std::vector<KeySequence> keys;            // this terminal's key sequences
Output out(send_all, nullptr);            // what goes to the terminal next
std::optional<Presenter> presenter;       // what the terminal shows
const conio::Screen* deferred = nullptr;  // a screen not shown yet, since keys were waiting
bool stopping = false;                    // giving the terminal back: a failed write ends nothing

// Bytes read from the terminal, not yet taken as keys: input[in_begin, in_end).
char input[4096];
std::size_t in_begin = 0, in_end = 0;

// What the give-back needs, prepared beforehand. taken: 0 nothing is ours, 1 the modes, 2 the
// modes and the screen.
volatile sig_atomic_t taken = 0;
char restore_bytes[2][1024];
volatile sig_atomic_t restore_len[2] = {0, 0};
volatile sig_atomic_t restore_slot = 0;
struct Modes {
  int fd;
  termios found;  // as the terminal was found, or as the shell left it before a continue
};
Modes modes[2];
volatile sig_atomic_t mode_count = 0;

volatile sig_atomic_t pending_stop = 0;
volatile sig_atomic_t pending_resize = 0;

// ---- Giving back ---------------------------------------------------------------------------

void write_all(int fd, const char* bytes, std::size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    bytes += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Puts the modes back; async-signal-safe.
void put_modes_back() {
  for (int i = 0; i < mode_count; ++i) tcsetattr(modes[i].fd, TCSANOW, &modes[i].found);
}

// Gives the terminal back from the prepared state, wherever the program is: output still queued
// for a slow terminal is dropped first, so that the give-back is not held up behind it.
// Async-signal-safe; does nothing once done.
void give_back_now() {
  const int was = taken;
  taken = 0;
  if (was == 2) {
    tcflush(out_fd, TCOFLUSH);
    const int slot = restore_slot;
    write_all(out_fd, restore_bytes[slot], static_cast<std::size_t>(restore_len[slot]));
  }
  if (was >= 1) put_modes_back();
}

void append(char* buf, std::size_t& len, std::string_view s) {
  if (len + s.size() > sizeof restore_bytes[0]) return;
  std::memcpy(buf + len, s.data(), s.size());
  len += s.size();
}

// Prepares the bytes that give the screen back from any state an update can leave, for the
// terminal's present size.
void prepare_restore() {
  const int slot = 1 - restore_slot;
  char* buf = restore_bytes[slot];
  std::size_t len = 0;
  append(buf, len, caps[caps.sgr0]);
  append(buf, len, caps[caps.op]);
  append(buf, len, presenter->whole_region());
  append(buf, len, caps[caps.rmkx]);
  // Cleared on the alternate screen too, for a terminal that ignores it (GNU screen by default,
  // xterm with titeInhibit) would keep the last screen with the cursor anywhere in it.
  append(buf, len, caps[caps.clear]);
  if (alternate) append(buf, len, caps[caps.rmcup]);
  // Last, since leaving the alternate screen may restore the visibility saved on entering it.
  append(buf, len, caps[caps.cnorm]);
  restore_len[slot] = static_cast<sig_atomic_t>(len);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  restore_slot = slot;
}

// ---- Signals -------------------------------------------------------------------------------

struct sigaction saved_action[NSIG];
bool caught[NSIG];
sigset_t start_mask;  // the signal mask the program was started with; the one waits use
sigset_t all_handled;

// Whether sig, by default, ends the process.
bool ends_process(int sig) {
  static constexpr int kEnding[] = {
      SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
      SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
      SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
  };
  for (int s : kEnding)
    if (s == sig) return true;
  return sig >= SIGRTMIN && sig <= SIGRTMAX;
}

bool is_fault(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE;
}

void on_end_signal(int sig, siginfo_t* info, void*) {
  give_back_now();
  sigaction(sig, &saved_action[sig], nullptr);
  // A fault of the program's own comes again when the handler returns, now to its old action.
  if (is_fault(sig) && info != nullptr && info->si_code > 0) return;
  raise(sig);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  _exit(128 + sig);  // reached only when the old action did not end the process
}

void on_stop(int) {
  pending_stop = 1;
}

void on_winch(int) {
  pending_resize = 1;
}

void catch_signal(int sig, void (*handler)(int), void (*action)(int, siginfo_t*, void*)) {
  sigaction(sig, nullptr, &saved_action[sig]);
  caught[sig] = saved_action[sig].sa_handler != SIG_IGN || sig == SIGWINCH;
  if (!caught[sig]) return;
  struct sigaction sa {};
  sa.sa_mask = all_handled;  // one handler at a time
  if (action != nullptr) {
    sa.sa_sigaction = action;
    sa.sa_flags = SA_SIGINFO;
  } else {
    sa.sa_handler = handler;  // no SA_RESTART: the signal ends the wait it arrives in
  }
  sigaction(sig, &sa, nullptr);
}

// Installs the handlers; SIGTSTP and SIGWINCH are blocked outside the waits from now on.
void install_handlers() {
  sigemptyset(&all_handled);
  for (int sig = 1; sig < NSIG; ++sig)
    if (ends_process(sig) || sig == SIGTSTP || sig == SIGWINCH) sigaddset(&all_handled, sig);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTSTP);
  sigaddset(&blocked, SIGWINCH);
  sigprocmask(SIG_BLOCK, &blocked, &start_mask);
  for (int sig = 1; sig < NSIG; ++sig)
    if (ends_process(sig)) catch_signal(sig, nullptr, on_end_signal);
  catch_signal(SIGTSTP, on_stop, nullptr);
  catch_signal(SIGWINCH, on_winch, nullptr);
}

void restore_handlers() {
  for (int sig = 1; sig < NSIG; ++sig)
    if (caught[sig]) sigaction(sig, &saved_action[sig], nullptr), caught[sig] = false;
  sigprocmask(SIG_SETMASK, &start_mask, nullptr);
}

// Holds every handled signal back while the session changes what a handler relies on; a signal
// that comes meanwhile is acted on once let through again.
struct HoldSignals {
  sigset_t before;
  HoldSignals() { sigprocmask(SIG_BLOCK, &all_handled, &before); }
  ~HoldSignals() { sigprocmask(SIG_SETMASK, &before, nullptr); }
};

// ---- Ends ----------------------------------------------------------------------------------

// Ends the program because the terminal cannot be used any more, without acting on anything
// else that was read.
[[noreturn]] void terminal_gone(const char* what, int error) {
  sigprocmask(SIG_BLOCK, &all_handled, nullptr);  // held until the exit: this is the end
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
    ssize_t w = write(out_fd, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      pollfd p{out_fd, POLLOUT, 0};
      poll(&p, 1, -1);
      continue;
    }
    if (w <= 0) {
      if (stopping) return;
      terminal_gone("write", w < 0 ? errno : 0);
    }
    bytes += w;
    n -= static_cast<std::size_t>(w);
  }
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
  struct stat sa {
  }, sb{};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

// Reads the modes the terminal has now as the ones to give back; false with errno on failure.
bool save_modes() {
  int n = 0;
  for (int fd : {in_fd, out_fd}) {
    if (n == 1 && same_terminal(in_fd, out_fd)) break;
    modes[n].fd = fd;
    if (tcgetattr(fd, &modes[n].found) != 0) return false;
    ++n;
  }
  mode_count = n;
  return true;
}

// Takes the raw modes; false with errno when the terminal refuses them or takes them only in
// part.
bool take_modes() {
  taken = 1;
  for (int i = 0; i < mode_count; ++i) {
    const termios want = raw_of(modes[i].found);
    termios now{};
    if (tcsetattr(modes[i].fd, TCSANOW, &want) != 0) return false;
    if (tcgetattr(modes[i].fd, &now) != 0) return false;
    if ((now.c_lflag & (ICANON | ECHO | ISIG)) != 0 || (now.c_oflag & OPOST) != 0) {
      errno = EINVAL;
      return false;
    }
  }
  return true;
}

// The terminal's size: what it reports, else its type's own, else 80x25.
void query_size(int& rows, int& cols) {
  winsize ws{};
  if ((ioctl(out_fd, TIOCGWINSZ, &ws) == 0 || ioctl(in_fd, TIOCGWINSZ, &ws) == 0) &&
      ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
    return;
  }
  rows = caps.term_rows > 0 ? caps.term_rows : conio::kRows;
  cols = caps.term_cols > 0 ? caps.term_cols : conio::kCols;
}

// Takes the terminal's modes and screen, with the give-back prepared first; false with the
// reason, and the terminal as it was, when the raw modes are refused.
bool take_terminal(std::string& error) {
  HoldSignals hold;
  if (!save_modes()) {
    error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
    return false;
  }
  int rows = 0, cols = 0;
  query_size(rows, cols);
  presenter->resize(rows, cols);
  prepare_restore();
  if (!take_modes()) {
    const int why = errno;
    taken = 0;
    put_modes_back();
    error = std::string("cannot set the terminal's raw mode: ") + std::strerror(why);
    return false;
  }
  stopping = true;  // a terminal that fails this first write is reported by the next one
  out.put(caps[caps.smcup]);
  out.put(caps[caps.smkx]);
  out.flush();
  stopping = false;
  taken = 2;
  return true;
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
  HoldSignals hold;
  if (taken == 2) {
    stopping = true;
    // What the console shows last stays on a terminal without an alternate screen to leave, and
    // on one that ignores it (GNU screen by default, xterm with titeInhibit), which would else
    // keep the last screen drawn with the cursor anywhere in it. The cleared console of an
    // orderly end takes one clear there.
    const conio::Screen& last = conio::screen();
    const bool clear_last = alternate && cleared(last);
    if (!clear_last) presenter->present(last);
    presenter->leave();
    out.put(caps[caps.rmkx]);
    if (clear_last) out.put(caps[caps.clear]);
    if (alternate) out.put(caps[caps.rmcup]);
    // Last, since leaving the alternate screen may restore the visibility saved on entering it.
    out.put(caps[caps.cnorm]);
    out.flush();
    stopping = false;
  }
  out.drop();
  if (taken >= 1) put_modes_back();
  taken = 0;
}

// ---- Stop and resize -----------------------------------------------------------------------

void show_deferred() {
  if (deferred == nullptr) return;
  const conio::Screen* s = deferred;
  deferred = nullptr;
  presenter->present(*s);
}

// Takes the terminal's size and repaints what fits.
void follow_resize() {
  int rows = 0, cols = 0;
  query_size(rows, cols);
  {
    HoldSignals hold;
    presenter->resize(rows, cols);
    prepare_restore();
  }
  deferred = nullptr;
  presenter->present(conio::screen());
  out.flush();
}

// Stops the process as SIGTSTP would, with the terminal as it was found meanwhile; once
// continued, takes it again with the modes the shell left as the ones to give back.
void suspend() {
  deferred = nullptr;
  give_back_terminal();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGTSTP, &dfl, nullptr);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  raise(SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);  // the process stops here until it is continued
  sigprocmask(SIG_BLOCK, &tstp, nullptr);
  catch_signal(SIGTSTP, on_stop, nullptr);
  std::string error;
  if (!take_terminal(error)) {
    conio::set_device(nullptr);
    std::fprintf(stderr, "tarnwick: %s\n", error.c_str());
    _exit(1);
  }
  follow_resize();
}

// Acts on the signals that arrived during the last wait.
void attend() {
  if (pending_stop) {
    pending_stop = 0;
    suspend();
  }
  if (pending_resize) {
    pending_resize = 0;
    follow_resize();
  }
}

// ---- Waiting and reading -------------------------------------------------------------------

enum class Woken { kInput, kTimeout, kSignal };

std::string_view waiting_input() {
  return {input + in_begin, in_end - in_begin};
}

void take_input(std::size_t n) {
  in_begin += n;
  if (in_begin >= in_end) in_begin = in_end = 0;
}

// Whether a whole key is already read and waiting.
bool key_waiting() {
  return in_end > in_begin && decode_key(waiting_input(), true, keys).used > 0;
}

// Waits with SIGTSTP and SIGWINCH let through, until timeout passes (null: no limit), one of
// them arrives, or, when reading, input comes, which is then read. A terminal that hung up, or
// whose input ended or failed, ends the program.
Woken wait_on_terminal(const timespec* timeout, bool reading) {
  pollfd p{in_fd, static_cast<short>(reading ? POLLIN : 0), 0};
  const int n = ppoll(&p, 1, timeout, &start_mask);
  if (n < 0 && errno == EINTR) return Woken::kSignal;
  if (n < 0) terminal_gone("poll", errno);
  if (n == 0) return Woken::kTimeout;
  if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) terminal_gone("it hung up", 0);
  if (in_begin > 0) {
    std::memmove(input, input + in_begin, in_end - in_begin);
    in_end -= in_begin;
    in_begin = 0;
  }
  const ssize_t got = read(in_fd, input + in_end, sizeof input - in_end);
  if (got > 0) {
    in_end += static_cast<std::size_t>(got);
    return Woken::kInput;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return Woken::kSignal;
  terminal_gone(got == 0 ? "its input ended" : "read", got == 0 ? 0 : errno);
}

timespec timespec_of(Clock::duration d) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  if (ns < 0) ns = 0;
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// Shows what is still to be shown and sends what is gathered, before the program waits.
void before_waiting() {
  show_deferred();
  out.flush();
}

int read_one_key() {
  for (;;) {
    attend();
    if (in_end > in_begin) {
      Decoded key = decode_key(waiting_input(), true, keys);
      if (key.used == 0) {
        before_waiting();
        const timespec delay = timespec_of(kEscDelay);
        if (wait_on_terminal(&delay, true) != Woken::kTimeout) continue;
        key = decode_key(waiting_input(), false, keys);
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
  if (in_end > in_begin) return true;
  const timespec now{0, 0};
  wait_on_terminal(&now, true);
  return in_end > in_begin;
}

// Shows the screen unless a whole key is waiting: that key may change it again at once.
void show_screen(const conio::Screen& s) {
  deferred = &s;
  if (key_waiting()) return;
  before_waiting();
}

void ring_bell() {
  out.put(caps[caps.bel]);
}

// The tone is the terminal's bell, sent at once: the program may go on without a wait (keys
// typed ahead), and a terminal gone is then found before the next key is acted on.
void sound_tone(int hz) {
  if (hz <= 0) return;
  ring_bell();
  out.flush();
}

// Sleeps without reading input, so typed keys stay queued for the next key wait; a signal that
// came meanwhile is acted on, even for a sleep of no time.
void pause_for(int ms) {
  before_waiting();
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    attend();
    const timespec t = timespec_of(until - Clock::now());
    if (wait_on_terminal(&t, false) == Woken::kTimeout && Clock::now() >= until) {
      attend();
      return;
    }
  }
}

const conio::Device kDevice = {show_screen, read_one_key, ring_bell,
                               sound_tone,  pause_for,    key_ready};

}  // namespace

// ---- Start ---------------------------------------------------------------------------------

bool start(std::string& error) {
  if (started) return true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    error = "needs a terminal (standard input and output must be a terminal)";
    return false;
  }
  // Only the character type: number formatting stays in the C locale.
  std::setlocale(LC_CTYPE, "");
  return start_on(STDIN_FILENO, STDOUT_FILENO, std::getenv("TERM"), nl_langinfo(CODESET), error);
}

bool start_on(int input_fd, int output_fd, const char* term, bool utf8, std::string& error) {
  return start_on(input_fd, output_fd, term, utf8 ? "UTF-8" : "ANSI_X3.4-1968", error);
}

bool start_on(int input_fd, int output_fd, const char* term, const char* codeset,
              std::string& error) {
  if (started) return true;
  if (!isatty(input_fd) || !isatty(output_fd)) {
    error = "needs a terminal (the given input and output must be a terminal)";
    return false;
  }
  in_fd = input_fd;
  out_fd = output_fd;
  if (!load_caps(term, caps, error)) {
    if (errno == ENOMEM) out_of_memory();
    return false;
  }
  alternate = caps.smcup.len > 0 && caps.rmcup.len > 0;
  keys = terminal_keys();
  in_begin = in_end = 0;
  deferred = nullptr;
  pending_stop = 0;
  pending_resize = 0;
  presenter.emplace(caps, GlyphSet(codeset), out);
  install_handlers();
  if (!take_terminal(error)) {
    restore_handlers();
    presenter.reset();
    release_caps();
    return false;
  }
  conio::set_device(&kDevice);
  started = true;
  return true;
}

void stop() {
  if (!started) return;
  conio::set_device(nullptr);
  give_back_terminal();
  deferred = nullptr;
  restore_handlers();
  presenter.reset();
  // Told after the end, where it stays to be read.
  if (!stand_in_note().empty()) std::fprintf(stderr, "tarnwick: %s\n", stand_in_note().c_str());
  release_caps();
  started = false;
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
