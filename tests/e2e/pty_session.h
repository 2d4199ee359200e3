// The program in a pseudo-terminal: runs the built program on a terminal of a given size,
// directory and environment, sends it keys and reads what it shows through the emulated
// terminal. Used by the end-to-end tests (through e2e/harness.h) and by the benchmarks.
#pragma once

#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/emulated_terminal.h"
#include "support/paths.h"

namespace e2e {

// Where a build for another architecture finds that system's files (qemu-user's root, the C
// library's gconv modules; tools/cross sets them). Whatever a test runs gets them when they are
// set.
inline constexpr const char* kTargetSystem[] = {"QEMU_LD_PREFIX", "GCONV_PATH"};

struct Options {
  std::string dir = ".";     // working directory of the program
  int cols = 80, rows = 25;  // terminal size
  std::vector<std::string> env = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
  bool stderr_to_terminal = false;  // otherwise stderr is collected apart (stderr_text)
  bool stdout_to_file = false;      // stdout to a file instead of the terminal (raw() reads it)
  bool stdin_from_null = false;     // stdin from /dev/null instead of the terminal
  std::string binary = support::kBinary;
  int read_rate = 0;                 // bytes a second the terminal takes of the output; 0: any
  std::vector<int> ignored_signals;  // signals the program starts with ignored
  std::vector<int> blocked_signals;  // signals the program starts with blocked
  // The character set the terminal reads (an iconv name, as the locale in env has it): what the
  // program writes is converted from it to the emulator's UTF-8. Empty: UTF-8 as it is.
  std::string charset;
  // The program's waits of a second or more (the banner's four seconds) take no time: the fault
  // shim's fast clock, preloaded without its allocation faults unless env preloads a library
  // itself, which must then hold the clock (the whole fault shim does).
  bool fast_clock = false;
  // With fast_clock, those waits take their real time until this file exists; empty: never.
  std::string fast_clock_when;
};

// The environment the program starts with under o: o.env, the test's own sanitizer settings
// unless o.env gives its own, then the fast clock's settings and preload when o asks for them.
// Also for a program that another one (a multiplexer) starts.
std::vector<std::string> program_env(const Options& o);

using CellView = support::CellView;

class Session {
 public:
  explicit Session(const Options& options = {});
  ~Session();  // kills the program if it still runs
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Writes bytes to the terminal's input, as typed keys.
  void send(std::string_view bytes);
  // Reads the program's output into the emulator until pred holds or timeout passes.
  bool wait_for(const std::function<bool()>& pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until row y (1-based) contains text.
  bool wait_row(int y, std::string_view text,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until the program has written nothing for quiet; false if it never went quiet.
  bool settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(150));

  // Row y (1-based) as UTF-8, trailing blanks removed.
  std::string row(int y) const;
  // The whole screen, rows joined by line breaks.
  std::string screen_text() const;
  // Cell at column x, row y (1-based).
  CellView cell(int x, int y) const;
  int cursor_x() const;  // 1-based
  int cursor_y() const;  // 1-based
  bool cursor_visible() const;
  // What the terminal shows, as a golden picture titled title (support/golden.h).
  support::Picture picture(std::string title) const;
  bool alt_screen() const;
  int bells() const;          // bell characters seen so far
  int title_changes() const;  // window or icon title changes the program asked for
  // Row y (1-based) of the alternate screen as it stood when the program last left it; the
  // current screen's row while the program never left it.
  std::string left_row(int y) const;

  // Every byte the program wrote to the terminal (or to the stdout file), in order.
  const std::string& raw() const;
  // Bytes written since the mark.
  std::string raw_since(std::size_t mark) const { return raw().substr(mark); }
  // What the program wrote to stderr (only when stderr_to_terminal is false).
  std::string stderr_text() const;

  // Changes the terminal size (the program gets SIGWINCH).
  void resize(int cols, int rows);
  // Sends a signal to the program.
  void signal(int sig);
  // Closes the terminal under the program (a hangup).
  void hang_up();
  // Waits for the program to end; its exit status, 128 + signal when killed, -1 on timeout.
  int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Whether the program still runs.
  bool running();
  // Whether the program is stopped (suspended) by a signal.
  bool stopped() const;
  // Whether the terminal now turns Ctrl-C, Ctrl-Z and Ctrl-\ into signals (its ISIG mode).
  bool keys_raise_signals() const;
  // Whether the terminal's modes (termios) are those it had before the program started.
  bool modes_as_found() const;
  // The terminal's modes before the program started, and now.
  termios modes_found() const;
  termios modes() const;
  // Sets the terminal's modes, as another program on it (a shell) would.
  void set_modes(const termios& t);
  // The path of the terminal's device, for a test that uses it as another program would.
  std::string device() const;
  // Whether the terminal's cursor keys or keypad are in application mode (keypad transmit).
  bool keypad_transmit() const;
  // Processor time (user and system) the program used; known once wait_exit has seen it end.
  std::chrono::milliseconds cpu_time() const;
  // The program's process id.
  int pid() const;

 private:
  struct Impl;
  Impl* impl_;
};

// Whether process pid is stopped (suspended) by a signal.
bool process_stopped(int pid);
// Whether two sets of terminal modes are the same in every flag, character and speed.
bool same_modes(const termios& a, const termios& b);

// Escape sequences of keys as an xterm sends them.
inline constexpr std::string_view kUp = "\x1b[A";
inline constexpr std::string_view kDown = "\x1b[B";
inline constexpr std::string_view kPgUp = "\x1b[5~";
inline constexpr std::string_view kPgDn = "\x1b[6~";
inline constexpr std::string_view kEsc = "\x1b";

}  // namespace e2e
