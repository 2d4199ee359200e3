// The terminal session: takes the terminal (raw modes, the alternate screen, keypad-transmit
// mode) and gives it back exactly as it was found, however the program ends; installs the
// console device; reads the terminal's keys; acts on the stop, continue and resize signals
// between keys. This file holds its state, its ends, the give-back and the start; the taking of
// the terminal and the signals between keys are in session_take.cpp, the waits and reads in
// session_wait.cpp.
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
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/conio.h"
#include "console/terminal/give_back.h"
#include "console/terminal/session_internal.h"
#include "console/terminal/session_parts.h"
#include "console/terminal/terminal.h"

namespace terminal {

// ---- State ---------------------------------------------------------------------------------

Session session;

// ---- Ends ----------------------------------------------------------------------------------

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
  conio::set_device(&kSessionDevice);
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
