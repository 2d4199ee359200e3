// End-to-end harness: the program in a pseudo-terminal (e2e/pty_session.h) and what the
// end-to-end tests share on top of it: the sample area, the banner title, the message screen's
// rule, waits and checks, and the names of tests and signals.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/pty_session.h"
#include "support/paths.h"
#include "support/temp_dir.h"

namespace e2e {

using support::kSampleDir;

// The first row of the banner, without its indent.
inline const std::string kBannerTitle = "Tarnwick vers 1.0a";

// Options for the program started in dir on the fast clock (the banner's four seconds take no
// time), everything else as by default.
Options in(const std::string& dir);
// The same with every wait in real time, for the tests of the banner's four seconds and of what
// happens during them.
Options in_real_time(const std::string& dir);
// Holds the fast clock of the sessions given to it: their long waits take real time until
// release(), so that a test can look at the banner first.
class HeldClock {
 public:
  // Holds o's fast clock by this one.
  void hold(Options& o) const;
  // Lets the held clocks run fast: what is left of the waits under way is skipped.
  void release() const;

 private:
  support::TempDir dir_;
};
// Adds options ("name=value:...") to the program's ASAN_OPTIONS, which start as the test's own.
void add_sanitizer_options(Options& o, const std::string& options);
// Holds the programs this process starts from now on to file permissions, as any user is: a
// process run as root takes the power to override them out of its capability bounding set (ctest
// runs each case in a process of its own). False when it cannot.
bool held_to_permissions();
// Options for the program started in dir with the fault shim (support/fault_shim.cpp)
// preloaded, on its fast clock, and the given settings, each "FAULT_...=value".
Options with_faults(const std::string& dir, const std::vector<std::string>& faults);
// The first row of the message screen of message number.
std::string message_row(int number);
// Whether bytes hold an escape character, the start of every terminal command.
bool has_esc(std::string_view bytes);

// Waits until row 1 names message number exactly ("Message : 2" is not "Message : 250").
bool wait_message(Session& s, int number,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Waits until row 1 names message number exactly and the terminal has rung bells times.
bool wait_message(Session& s, int number, int bells,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Waits until the program shows a message (row 1 names one), then until its output settles;
// fails the test when none comes.
void open_first_message(Session& s);
// A rule of the message screen drawn in glyph line: two blanks, then 71 of it.
std::string rule_of(const std::string& line);
// The signal's short name: "TERM", "RTMIN_3".
std::string signal_name(int sig);
// text as a part of a test's name: each character but a letter or a digit an underscore.
std::string test_name(std::string_view text);
// The name of a test of a string parameter, by test_name.
inline std::string name_of(const testing::TestParamInfo<std::string>& info) {
  return test_name(info.param);
}

// Expects the terminal given back: the alternate screen left, the cursor shown and keypad
// transmit off.
void expect_restored(const Session& s);
// What of the terminal the program did not give back as found (the alternate screen, the hidden
// cursor, keypad transmit, the terminal modes), comma-separated; empty when nothing.
std::string not_given_back(const Session& s);
// Expects the terminal given back in every way, its modes included: not_given_back is empty.
void expect_given_back(const Session& s);

}  // namespace e2e
