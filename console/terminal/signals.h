// The session's signals: what a signal handler sees (the give-back, prepared beforehand), the
// handlers of the signals that end the process, the session's own signal mask, the stop,
// continue and resize signals, which are never caught but watched, and acted on by the session
// between keys, and the wait for the foreground. Part of the terminal presenter.
#pragma once

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "console/terminal/error.h"

namespace terminal {

// How much of the terminal the program holds, and so what a give-back undoes.
enum class Taken : sig_atomic_t { kNothing, kModes, kModesAndScreen };

// A T that a signal handler reads, kept in volatile words and stored and loaded whole, by copy:
// for the structures the system calls take by pointer (termios, sigaction), which cannot be
// volatile themselves. Loading allocates nothing and calls nothing; async-signal-safe.
template <typename T>
class Volatile {
  static_assert(std::is_trivially_copyable_v<T>);
  using Word = unsigned long;
  static constexpr std::size_t kWords = (sizeof(T) + sizeof(Word) - 1) / sizeof(Word);

 public:
  void store(const T& value) {
    Word w[kWords] = {};
    std::memcpy(w, &value, sizeof value);
    each_word([&](std::size_t i) { words_[i] = w[i]; }, std::make_index_sequence<kWords>());
  }
  T load() const {
    Word w[kWords];
    each_word([&](std::size_t i) { w[i] = words_[i]; }, std::make_index_sequence<kWords>());
    T value;
    std::memcpy(&value, w, sizeof value);
    return value;
  }

 private:
  // Does copy for each word, written out in a row: a loop of volatile copies is not unrolled,
  // and the session stores an action for every signal it takes over.
  template <typename Copy, std::size_t... I>
  static void each_word(Copy&& copy, std::index_sequence<I...>) {
    (copy(I), ...);
  }

  volatile Word words_[kWords];  // zeroed as the static storage it lives in is
};

// What the signal handlers see: everything a give-back needs, prepared before a handler can
// need it, so that the give-back allocates nothing, takes no lock and uses only write, tcflush,
// tcflow and tcsetattr, and the actions the handlers put back. The session changes it with the
// ending signals held (HoldSignals), but for the screen's bytes: those are prepared in the slot the
// handlers do not read, which one store then switches in. Every field is volatile. There is one,
// at_signal.
struct AtSignal {
  volatile Taken taken = Taken::kNothing;
  volatile sig_atomic_t out_fd = STDOUT_FILENO;  // where the screen's bytes go
  struct Bytes {
    const char* volatile data = nullptr;
    volatile sig_atomic_t len = 0;
  };
  Bytes screen[2];                 // what gives the screen back, at the terminal's present size
  volatile sig_atomic_t slot = 0;  // the one of them the handlers read
  struct Modes {
    volatile sig_atomic_t fd = -1;
    // As the terminal was found in the foreground, or as the shell left it before a continue.
    Volatile<termios> found;
    Volatile<termios> taken;  // the raw modes the program set, as the terminal took them
  };
  Modes modes[2];  // of the input and the output terminal, when they are two
  volatile sig_atomic_t mode_count = 0;
  // For each signal whose action the session changed, the action it had, which the handler of
  // an ending signal puts back before the signal acts again.
  Volatile<struct sigaction> saved_action[NSIG];
};
extern AtSignal at_signal;

// The session's own record of the signals, apart from what the handlers see: kept in the
// session's state and handed to the calls below.
struct Signals {
  bool changed[NSIG] = {};  // the signals whose action the session changed
  sigset_t start_mask{};    // the signal mask the session started with
  sigset_t ending{};        // the signals whose handler gives the terminal back
  sigset_t watched{};       // the stop, continue and resize signals
  // A descriptor that polls readable while a stop, continue or resize signal waits to be acted
  // on; -1 while the signals are not installed.
  int watch_fd = -1;
  std::string screen_bytes[2];  // what at_signal.screen points into
};

// Writes bytes to fd as far as it takes them; async-signal-safe.
void write_all(int fd, const char* bytes, std::size_t n);
// Puts the modes found back; async-signal-safe.
void put_modes_back();
// Gives the terminal back from the prepared state, wherever the program is: output still queued
// for a slow terminal is dropped first, and output held by flow control restarted, so that the
// give-back is not held up. Async-signal-safe; does nothing once done.
void give_back_now();

// The buffer the next screen bytes of the give-back are prepared in: the one the handlers do not
// read. It grows to what they need.
std::string& spare_screen_bytes(Signals& signals);
// Makes what spare_screen_bytes holds the screen bytes the handlers write from now on.
void switch_screen_bytes(Signals& signals);

// Installs the handlers and the session's own signal mask: the ending signals let through, the
// stop, continue and resize signals held for the session to watch, recorded in signals. False with
// the reason, nothing changed, when they cannot be watched.
bool install_signals(Signals& signals, Error& error);
// Puts back the actions and the signal mask the session started with.
void restore_signals(Signals& signals);

// Holds the ending signals back while the session changes what a handler relies on; one that
// comes meanwhile acts once let through again.
struct HoldSignals {
  explicit HoldSignals(const Signals& signals);
  ~HoldSignals();
  HoldSignals(const HoldSignals&) = delete;
  HoldSignals& operator=(const HoldSignals&) = delete;
  sigset_t before;
};
// Holds the ending signals back until the process ends: it is ending by other means.
void hold_signals_for_good(const Signals& signals);

// Whether a stop signal waits: one came, and no continue after it.
bool stop_waiting(const Signals& signals);
// Whether a resize signal came since the last call.
bool take_resize();
// Whether a continue signal came since the last call.
bool take_continue();
// Stops the process by the stop signal that waits, if no continue has come since; returns once
// continued, or at once.
void let_stop_through(const Signals& signals);

// Whether the process group is the foreground one of the terminal fd, or fd is not the
// controlling terminal, which has no foreground to wait for.
bool in_foreground(int fd);
// Waits until in_foreground(fd), stopped as the kernel stops a job in the background that
// reaches for its terminal, whatever SIGTTOU's action and mask the program started with; false
// with errno when it never can be, no shell being left to bring it to the foreground.
bool wait_for_foreground(int fd);

}  // namespace terminal
