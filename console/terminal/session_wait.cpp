// The terminal session's waits: reading keys (those that came in together shown together), the
// tone and the delay, each acting on the stop, continue and resize signals that came meanwhile;
// and the console device made of them.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

#include "console/terminal/session_parts.h"

namespace terminal {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes that could be the start of a longer key are taken as they stand once this long passes
// without more: a lone Esc is reported within a few tens of milliseconds.
constexpr auto kEscDelay = std::chrono::milliseconds(25);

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

}  // namespace

const conio::Device kSessionDevice = {show_screen, read_one_key, ring_bell,
                                      sound_tone,  pause_for,    key_ready};

}  // namespace terminal
