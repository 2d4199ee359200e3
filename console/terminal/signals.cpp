// The session's signals.
//
// Every signal whose default action ends the process is handled at once, wherever it arrives,
// whatever signal mask the program was started with: the handler gives the terminal back from
// the prepared state, puts the old action back and raises the signal again, so the parent sees
// the process ended by it. A fault (a segmentation fault, a bus error, ...) raised by the program
// itself is given back to its old action by returning, so it comes again where it happened.
// Signals ignored when the program started stay ignored.
//
// SIGTSTP, SIGCONT and SIGWINCH are never caught. They stay blocked for the whole session, with
// their default actions, whatever mask the program was started with, and a signalfd that is
// never read wakes the waits while one is pending; the session acts on them between keys. A
// blocked SIGCONT continues the process all the same: blocking it only keeps it pending, to tell
// the session that the process may have been stopped by a signal it could not see. A resize and
// a continue are taken off the pending set with sigtimedwait. A stop is never taken off: the very
// SIGTSTP that came stops the process once the terminal is given back, let through by unblocking
// it. POSIX has generating SIGCONT discard pending stop signals, and generating a stop signal
// discard a pending SIGCONT, so the pending set always tells which of the two came last, up to the
// moment the stop is let through: a continue that came after the stop, however close, has discarded
// it, and letting it through then does nothing; a stop after that continue is pending again. The
// program itself raises no stop signal, since one raised after a continue it did not see would
// stop it for good.
#include "console/terminal/signals.h"

#include <sys/signalfd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace terminal {

AtSignal at_signal;

namespace {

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

// Whether sig is pending, taking it off the pending set.
bool take_pending(int sig) {
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  const timespec now{0, 0};
  return sigtimedwait(&one, nullptr, &now) == sig;
}

bool is_fault(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE;
}

void on_end_signal(int sig, siginfo_t* info, void*) {
  give_back_now();
  const struct sigaction old = at_signal.saved_action[sig].load();
  sigaction(sig, &old, nullptr);
  // A fault of the program's own comes again when the handler returns, now to its old action.
  if (is_fault(sig) && info != nullptr && info->si_code > 0) return;
  raise(sig);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  _exit(128 + sig);  // reached only when the old action did not end the process
}

// Sets sig's action to act, keeping the one found to be put back; false, with nothing changed,
// when sig was ignored and stays so unless even_ignored.
bool take_over(Signals& signals, int sig, const struct sigaction& act, bool even_ignored) {
  struct sigaction found = {};
  sigaction(sig, nullptr, &found);
  if (found.sa_handler == SIG_IGN && !even_ignored) return false;
  at_signal.saved_action[sig].store(found);
  sigaction(sig, &act, nullptr);
  signals.changed[sig] = true;
  return true;
}

void set_mask(int how, int sig) {
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  sigprocmask(how, &one, nullptr);
}

}  // namespace

// ---- Giving back from the prepared state ----------------------------------------------------

void write_all(int fd, const char* bytes, std::size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    bytes += w;
    n -= static_cast<std::size_t>(w);
  }
}

void put_modes_back() {
  for (int i = 0; i < at_signal.mode_count; ++i) {
    const termios found = at_signal.modes[i].found.load();
    tcsetattr(at_signal.modes[i].fd, TCSANOW, &found);
  }
}

void give_back_now() {
  const Taken was = at_signal.taken;
  at_signal.taken = Taken::kNothing;
  if (was == Taken::kModesAndScreen) {
    tcflush(at_signal.out_fd, TCOFLUSH);
    // Output held by flow control would hold the give-back too: tcflow restarts what another
    // program's tcflow(TCOOFF) held, and the program's own modes again, IXON off, what the stop
    // character held once another program had turned IXON on.
    tcflow(at_signal.out_fd, TCOON);
    for (int i = 0; i < at_signal.mode_count; ++i) {
      const termios taken = at_signal.modes[i].taken.load();
      tcsetattr(at_signal.modes[i].fd, TCSANOW, &taken);
    }
    const AtSignal::Bytes& b = at_signal.screen[at_signal.slot];
    write_all(at_signal.out_fd, b.data, static_cast<std::size_t>(b.len));
  }
  if (was != Taken::kNothing) put_modes_back();
}

std::string& spare_screen_bytes(Signals& signals) {
  return signals.screen_bytes[1 - at_signal.slot];
}

void switch_screen_bytes(Signals& signals) {
  const int spare = 1 - at_signal.slot;
  const std::string& bytes = signals.screen_bytes[spare];
  at_signal.screen[spare].data = bytes.data();
  at_signal.screen[spare].len = static_cast<sig_atomic_t>(bytes.size());
  std::atomic_signal_fence(std::memory_order_seq_cst);
  at_signal.slot = spare;
}

// ---- The session's signals --------------------------------------------------------------------

bool install_signals(Signals& signals, Error& error) {
  sigset_t& watched = signals.watched;
  sigset_t& ending = signals.ending;
  // A stop signal ignored from the start stays ignored, and so is not watched: blocked, it would
  // stay pending for good.
  struct sigaction found = {};
  sigaction(SIGTSTP, nullptr, &found);
  sigemptyset(&watched);
  sigaddset(&watched, SIGWINCH);
  sigaddset(&watched, SIGCONT);
  if (found.sa_handler != SIG_IGN) sigaddset(&watched, SIGTSTP);
  const int fd = signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd < 0) {
    error = {Error::Kind::failed, std::string("cannot watch for signals: ") + std::strerror(errno)};
    return false;
  }
  signals.watch_fd = fd;
  sigprocmask(SIG_BLOCK, &watched, &signals.start_mask);
  // Blocked, a signal with its default action stays pending until it is acted on. The resize
  // signal is followed even when the program was started with it ignored, and so is a continue,
  // which continues the process either way.
  struct sigaction by_default = {};
  by_default.sa_handler = SIG_DFL;
  for (int sig : {SIGWINCH, SIGTSTP, SIGCONT})
    if (sigismember(&watched, sig)) take_over(signals, sig, by_default, true);

  sigemptyset(&ending);
  for (int sig = 1; sig < NSIG; ++sig)
    if (ends_process(sig)) sigaddset(&ending, sig);
  struct sigaction on_end = {};
  on_end.sa_sigaction = on_end_signal;
  on_end.sa_flags = SA_SIGINFO;
  // One handler at a time; and a give-back in the background goes on rather than stopping the
  // process by SIGTTOU halfway.
  on_end.sa_mask = ending;
  sigaddset(&on_end.sa_mask, SIGTTOU);
  for (int sig = 1; sig < NSIG; ++sig)
    if (sigismember(&ending, sig) && !take_over(signals, sig, on_end, false))
      sigdelset(&ending, sig);
  sigprocmask(SIG_UNBLOCK, &ending, nullptr);
  return true;
}

void restore_signals(Signals& signals) {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (!signals.changed[sig]) continue;
    const struct sigaction old = at_signal.saved_action[sig].load();
    sigaction(sig, &old, nullptr);
    signals.changed[sig] = false;
  }
  sigprocmask(SIG_SETMASK, &signals.start_mask, nullptr);
  if (signals.watch_fd >= 0) close(signals.watch_fd);
  signals.watch_fd = -1;
}

HoldSignals::HoldSignals(const Signals& signals) {
  sigprocmask(SIG_BLOCK, &signals.ending, &before);
}

HoldSignals::~HoldSignals() {
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void hold_signals_for_good(const Signals& signals) {
  sigprocmask(SIG_BLOCK, &signals.ending, nullptr);
}

// ---- Stop and resize ----------------------------------------------------------------------------

bool stop_waiting(const Signals& signals) {
  sigset_t pending;
  sigemptyset(&pending);
  return sigismember(&signals.watched, SIGTSTP) && sigpending(&pending) == 0 &&
         sigismember(&pending, SIGTSTP);
}

bool take_resize() {
  return take_pending(SIGWINCH);
}

bool take_continue() {
  return take_pending(SIGCONT);
}

void let_stop_through(const Signals& signals) {
  if (!sigismember(&signals.watched, SIGTSTP)) return;
  set_mask(SIG_UNBLOCK, SIGTSTP);  // the process stops here until it is continued
  set_mask(SIG_BLOCK, SIGTSTP);
}

// ---- The foreground -----------------------------------------------------------------------------

bool in_foreground(int fd) {
  const pid_t owner = tcgetpgrp(fd);
  return owner == getpgrp() || (owner < 0 && errno == ENOTTY);
}

// Asking to be the foreground group from the background stops the process by SIGTTOU, and the
// call is made again once it is continued, until it is the foreground group and the call changes
// nothing: the kernel stops and continues it as any job that reaches for its terminal, with no
// moment in which a continue could be missed. Meanwhile SIGTTOU takes its default action and is
// let through: ignored or blocked, it would let the call take the terminal from the shell.
bool wait_for_foreground(int fd) {
  if (in_foreground(fd)) return true;
  struct sigaction by_default = {}, before = {};
  by_default.sa_handler = SIG_DFL;
  sigaction(SIGTTOU, &by_default, &before);
  sigset_t ttou, mask;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_UNBLOCK, &ttou, &mask);
  int r;
  do {
    r = tcsetpgrp(fd, getpgrp());
  } while (r != 0 && errno == EINTR);
  const int why = errno;
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  sigaction(SIGTTOU, &before, nullptr);
  errno = why;
  return r == 0;
}

}  // namespace terminal
