// The terminal session: takes the terminal with curses (raw mode, the alternate screen) and gives
// it back as it was, installs the console device, reads the terminal's keys, and acts on signals.
//
// Signals: SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGTSTP and SIGWINCH only set a flag, and are
// blocked except while the program waits for a key or sleeps, so each arrives at a wait and the
// wait acts on it at once. An end signal restores the terminal, then is raised again with its
// default action, so the parent sees the process killed by that signal (a shell reports status
// 128 + signal). SIGHUP is the terminal going away and ends like any other loss of the terminal
// (input that ends or fails), with exit status 1. SIGTSTP gives the terminal back and stops the
// process; once continued it takes the terminal again and repaints. SIGWINCH resizes curses and
// repaints. Signals that were ignored when the program started stay ignored.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/conio.h"
#include "console/terminal.h"
#include "console/terminal_curses.h"
#include "console/terminal_keys.h"
#include "console/terminal_update.h"

namespace terminal {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes that could be the start of a longer key are taken as they stand once this long passes
// without more: a lone Esc is reported within a few tens of milliseconds.
constexpr auto kEscDelay = std::chrono::milliseconds(25);

SCREEN* the_term = nullptr;
FILE* term_in = nullptr;  // the streams curses works on, our own copies of the descriptors
FILE* term_out = nullptr;
int in_fd = STDIN_FILENO;  // the terminal descriptors read, polled and asked for the size
int out_fd = STDOUT_FILENO;
bool utf8 = false;

std::vector<KeySequence> keys;  // this terminal's key sequences
std::string input;              // bytes read from the terminal, not yet taken as keys

// Defined at the end of the file, where term.h is included.
bool look_up_terminal_type(const char* term, bool& addressable);
void write_normal_cursor();

// ---- Signals -------------------------------------------------------------------------------

volatile sig_atomic_t pending_signal = 0;
volatile sig_atomic_t pending_stop = 0;
volatile sig_atomic_t pending_resize = 0;

void on_end_signal(int sig) {
  pending_signal = sig;
}
void on_stop(int) {
  pending_stop = 1;
}
void on_winch(int) {
  pending_resize = 1;
}

struct Handled {
  int sig;
  void (*handler)(int);
  bool keep_ignored;  // left alone when the program was started with it ignored
};

constexpr Handled kHandled[] = {
    {SIGTERM, on_end_signal, true}, {SIGHUP, on_end_signal, true}, {SIGQUIT, on_end_signal, true},
    {SIGINT, on_end_signal, true},  {SIGTSTP, on_stop, true},      {SIGWINCH, on_winch, false},
};
constexpr int kHandledCount = static_cast<int>(sizeof kHandled / sizeof kHandled[0]);

struct sigaction saved_action[kHandledCount];
bool caught[kHandledCount];
sigset_t wait_mask;  // the signal mask while waiting: the one the program was started with

struct sigaction action_of(void (*handler)(int)) {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = handler;  // no SA_RESTART: a signal ends the wait it arrives in
  return sa;
}

// Installs the flag-setting handlers and blocks their signals outside the waits. Done before
// curses starts, which then leaves all of these signals to us.
void install_handlers() {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int i = 0; i < kHandledCount; ++i) {
    const Handled& h = kHandled[i];
    sigaction(h.sig, nullptr, &saved_action[i]);
    caught[i] = !(h.keep_ignored && saved_action[i].sa_handler == SIG_IGN);
    if (!caught[i]) continue;
    struct sigaction sa = action_of(h.handler);
    sigaction(h.sig, &sa, nullptr);
    sigaddset(&blocked, h.sig);
  }
  sigprocmask(SIG_BLOCK, &blocked, &wait_mask);
}

// Unblocks the signals while our handlers still only set flags, then restores the dispositions.
void restore_handlers() {
  sigprocmask(SIG_SETMASK, &wait_mask, nullptr);
  for (int i = 0; i < kHandledCount; ++i)
    if (caught[i]) sigaction(kHandled[i].sig, &saved_action[i], nullptr);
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

// Gives the terminal back as it was found; curses takes it again at the next update.
void give_back_terminal() {
  endwin();  // leaves the alternate screen and puts the tty modes back
  write_normal_cursor();
}

// Runs an update. The update after an endwin takes the terminal again, but not its keypad mode,
// which endwin switched off: that is switched on here once more.
template <typename Update>
void update(Update run) {
  const bool taking_back = isendwin();
  run();
  if (taking_back) keypad(stdscr, TRUE);
}

void show_screen(const conio::Screen& s) {
  update([&] { present(s); });
}

void repaint() {
  update(present_again);
}

// Takes the terminal's size into curses and repaints. resize_term, unlike resizeterm, queues no
// KEY_RESIZE, which would only repaint a second time.
void follow_resize() {
  winsize ws{};
  if (ioctl(out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resize_term(ws.ws_row, ws.ws_col);
  repaint();
}

// Stops the process as SIGTSTP would, with the terminal as it was found meanwhile.
void suspend() {
  if (!isendwin()) give_back_terminal();
  struct sigaction dfl = action_of(SIG_DFL);
  sigaction(SIGTSTP, &dfl, nullptr);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  raise(SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);  // the process stops here until it is continued
  sigprocmask(SIG_BLOCK, &tstp, nullptr);
  struct sigaction sa = action_of(on_stop);
  sigaction(SIGTSTP, &sa, nullptr);
  def_shell_mode();  // modes the user set meanwhile are the ones to give back at the end
  follow_resize();   // the size may have changed; the repaint takes the terminal again
}

// Acts on the signals that arrived during the last wait.
void attend() {
  if (int sig = pending_signal) {
    if (sig == SIGHUP) end_by_hangup();
    end_by_signal(sig);
  }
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

// Waits with the handled signals let through, until timeout passes (null: no limit), a signal
// arrives, or, when reading, input comes, which is then read. A terminal that hung up, or whose
// input ended or failed, ends the program.
Woken wait_on_terminal(const timespec* timeout, bool reading) {
  pollfd p{in_fd, static_cast<short>(reading ? POLLIN : 0), 0};
  int n = ppoll(&p, 1, timeout, &wait_mask);
  if (n < 0 && errno == EINTR) return Woken::kSignal;
  if (n == 0) return Woken::kTimeout;
  if (n > 0 && (p.revents & POLLIN) != 0) {
    char bytes[512];
    ssize_t got = read(in_fd, bytes, sizeof bytes);
    if (got > 0) {
      input.append(bytes, static_cast<std::size_t>(got));
      return Woken::kInput;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return Woken::kSignal;
  }
  end_by_hangup();
}

timespec timespec_of(Clock::duration d) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

int read_one_key() {
  for (;;) {
    attend();
    if (input.empty()) {
      wait_on_terminal(nullptr, true);
      continue;
    }
    Decoded key = decode_key(input, true, keys);
    if (key.used == 0) {
      const timespec delay = timespec_of(kEscDelay);
      if (wait_on_terminal(&delay, true) != Woken::kTimeout) continue;
      key = decode_key(input, false, keys);
    }
    input.erase(0, key.used);
    return key.pc_key;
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
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    attend();
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) return;
    const timespec t = timespec_of(left);
    wait_on_terminal(&t, false);
  }
}

const conio::Device kDevice = {show_screen, read_one_key, ring_bell, sound_tone, pause_for};

// ---- Start ---------------------------------------------------------------------------------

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

bool locale_is_utf8() {
  std::string set = nl_langinfo(CODESET);
  for (char& c : set) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return set == "utf-8" || set == "utf8";
}

// Sets up the new curses screen, then gives the terminal back at once, before anything is drawn:
// the first update takes it again. ncurses 6.4 writes its output out at every cursor move until
// it has come back from an endwin, and after that once per update. The alternate screen is
// entered and left in one write here, so the terminal shows nothing of it.
void configure_screen() {
  raw();  // Ctrl-C, Ctrl-Z and Ctrl-\ arrive as ordinary keys
  noecho();
  nonl();  // Enter arrives as 13
  intrflush(stdscr, FALSE);
  typeahead(-1);        // input is ours to read: curses need not look for it during an update
  idlok(stdscr, TRUE);  // the update may also use the terminal's insert and delete line
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  start_presenting(utf8);
  keys = terminal_keys();
  input.clear();
  endwin();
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

bool start_on(int input_fd, int output_fd, const char* term, bool utf8_locale, std::string& error) {
  if (the_term != nullptr) return true;
  if (!isatty(input_fd) || !isatty(output_fd)) {
    error = "needs a terminal (the given input and output must be a terminal)";
    return false;
  }
  utf8 = utf8_locale;
  in_fd = input_fd;
  out_fd = output_fd;
  if (!usable_terminal_type(term, error)) {
    close_streams();
    return false;
  }
  term_in = stream_on(input_fd, "r");
  term_out = stream_on(output_fd, "w");
  if (term_in == nullptr || term_out == nullptr) {
    close_streams();
    error = std::string("cannot open the terminal: ") + std::strerror(errno);
    return false;
  }
  pending_signal = 0;
  pending_stop = 0;
  pending_resize = 0;
  install_handlers();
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
  if (!isendwin()) give_back_terminal();
  delscreen(the_term);
  the_term = nullptr;
  close_streams();
  restore_handlers();
}

}  // namespace terminal

// term.h turns every terminfo capability name into a macro, so it is included last, for these
// two functions only.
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

std::string normal_cursor;  // the cnorm string with its padding done, as tputs writes it

int add_to_normal_cursor(int c) {
  normal_cursor += static_cast<char>(c);
  return c;
}

// Leaving the alternate screen restores the cursor saved last; some terminals keep its
// visibility with it, and curses saved it while hidden around its line moves. So the normal
// cursor is asked for again, on the terminal's own descriptor, after curses gave it back.
void write_normal_cursor() {
  char* cnorm = tigetstr("cnorm");
  if (cnorm == nullptr || cnorm == reinterpret_cast<char*>(-1)) return;
  normal_cursor.clear();
  tputs(cnorm, 1, add_to_normal_cursor);
  for (std::size_t done = 0; done < normal_cursor.size();) {
    ssize_t n = write(out_fd, normal_cursor.data() + done, normal_cursor.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace
}  // namespace terminal
