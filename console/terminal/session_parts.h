// What the files of the terminal session share: its state and the steps one room takes from
// another. Included only by the session's own files (session.cpp: the state, the ends, giving
// back and the start; session_take.cpp: taking the terminal, stop, continue and resize;
// session_wait.cpp: waiting and reading keys, the tone and the delay, the console device).
#pragma once

#include <unistd.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "console/conio.h"
#include "console/terminal/caps.h"
#include "console/terminal/error.h"
#include "console/terminal/keys.h"
#include "console/terminal/signals.h"
#include "console/terminal/update.h"

namespace terminal {

// Writes all of bytes to the terminal, waiting while it is slow; a failed write ends the
// program (terminal_gone) unless the terminal is being given back.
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
extern Session session;

// The terminal's output descriptor.
inline int out_fd() {
  return session.out_fd;
}

// ---- session.cpp ---------------------------------------------------------------------------

// Ends the program because the terminal cannot be used any more (what failed, and its errno or
// 0), without acting on anything else that was read.
[[noreturn]] void terminal_gone(const char* what, int error);

// Prepares the bytes that give the screen back from any state an update can leave, for the
// terminal's present size.
void prepare_give_back();

// Gives the terminal back in order: only what the updates changed is undone.
void give_back_terminal();

// ---- session_take.cpp ----------------------------------------------------------------------

// Takes the terminal's modes and screen once the program is in the foreground; false with the
// reason, and the terminal as it was, when it cannot.
bool take_terminal(Error& error);

// Shows the screen kept back while keys were waiting, if any.
void show_deferred();

// Acts on the stop, continue and resize signals that a wait found waiting.
void act_on_signals();

// ---- session_wait.cpp ----------------------------------------------------------------------

// The console device of the session: the screen shown, keys read, the bell, the tone, delays.
extern const conio::Device kSessionDevice;

}  // namespace terminal
