// The terminal session's taking of the terminal: its raw modes and screen, only from the
// foreground, with the modes found there to give back; and, between keys, the stop, continue and
// resize signals: a stop gives the terminal back, every continue checks that it is still the
// program's, a resize repaints what fits.
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/terminal/session_parts.h"

namespace terminal {

// ---- Taking the terminal -------------------------------------------------------------------

namespace {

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

}  // namespace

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

namespace {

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
// what its alternate set is, is then not known: it is forgotten, nothing undoes the updates'
// state, and what was gathered for the screen it no longer shows is dropped, since the screen is
// drawn whole from a clear.
void check_after_continue() {
  if (still_taken()) return;
  {
    HoldSignals hold(session.signals);
    at_signal.taken = Taken::kNothing;
  }
  session.deferred = nullptr;
  session.presenter->given_away();
  session.out.drop();
  take_terminal_again();
}
}  // namespace

void act_on_signals() {
  if (!session.signal_seen) return;
  session.signal_seen = false;
  if (stop_waiting(session.signals)) suspend();
  if (take_continue()) check_after_continue();
  if (take_resize()) follow_resize();
}

}  // namespace terminal
