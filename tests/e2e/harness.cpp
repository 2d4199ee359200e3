// What the end-to-end tests share on top of the session: options, the waits and the checks, the
// rule and the names.
#include "e2e/harness.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace e2e {

// Builds the options a session starts with, then waits on and checks what its terminal shows. The
// option builders stack: with_faults starts from in, which starts from in_real_time, each adding
// its own settings. A HeldClock and its sessions share one file path, which hold puts into the
// options and release writes. The waits compare screen rows with texts built here, and the closing
// checks read the terminal's state from the session.
Options in(const std::string& dir) {
  Options o = in_real_time(dir);
  o.fast_clock = true;
  return o;
}

Options in_real_time(const std::string& dir) {
  Options o;
  o.dir = dir;
  return o;
}

void HeldClock::hold(Options& o) const {
  o.fast_clock = true;
  o.fast_clock_when = dir_.file("released");
}

void HeldClock::release() const {
  dir_.write("released", "");
}

void add_sanitizer_options(Options& o, const std::string& options) {
  const std::string name = "ASAN_OPTIONS=";
  for (std::string& e : o.env)
    if (e.rfind(name, 0) == 0) {
      // A second call lands here and extends the entry the first one made, so o.env keeps a single
      // ASAN_OPTIONS.
      e += ":" + options;
      return;
    }
  const char* inherited = std::getenv("ASAN_OPTIONS");
  o.env.push_back(name + (inherited ? std::string(inherited) + ":" : "") + options);
}

bool held_to_permissions() {
  // Dropping from the bounding set cannot be undone and binds at the next exec, not in this
  // process. Both capabilities must go, since either alone lets root read a file of mode 0.
  return geteuid() != 0 || (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 &&
                            prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) == 0);
}

Options with_faults(const std::string& dir, const std::vector<std::string>& faults) {
  Options o = in(dir);
  o.env.push_back("LD_PRELOAD=" + support::kFaultShim);
  // A sanitizer's runtime insists on coming first among the libraries; the shim comes before it.
  add_sanitizer_options(o, "verify_asan_link_order=0");
  o.env.insert(o.env.end(), faults.begin(), faults.end());
  return o;
}

std::string message_row(int number) {
  return "Message : " + std::to_string(number);
}

bool has_esc(std::string_view bytes) {
  return bytes.find('\x1b') != std::string_view::npos;
}

bool wait_message(Session& s, int number, std::chrono::milliseconds timeout) {
  return s.wait_for([&] { return s.row(1) == message_row(number); }, timeout);
}

bool wait_message(Session& s, int number, int bells, std::chrono::milliseconds timeout) {
  // Both halves must hold at once, and a bell too many makes the wait time out.
  return s.wait_for([&] { return s.row(1) == message_row(number) && s.bells() == bells; }, timeout);
}

void open_first_message(Session& s) {
  ASSERT_TRUE(s.wait_row(1, "Message : ", std::chrono::seconds(10))) << s.screen_text();
  s.settle();
}

std::string rule_of(const std::string& line) {
  std::string out = "  ";
  // The glyph is appended as a string because it may take several bytes: "─" has three, giving 215
  // bytes in 73 columns.
  for (int i = 0; i < 71; ++i) out += line;
  return out;
}

std::string signal_name(int sig) {
  if (sig >= SIGRTMIN && sig <= SIGRTMAX) return "RTMIN_" + std::to_string(sig - SIGRTMIN);
  const char* abbrev = sigabbrev_np(sig);
  return abbrev ? abbrev : std::to_string(sig);
}

std::string test_name(std::string_view text) {
  std::string name;
  // The cast matters because isalnum is undefined for negative values. Different texts can share a
  // name: "a-b" and "a+b" both give "a_b".
  for (char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

void expect_restored(const Session& s) {
  EXPECT_FALSE(s.alt_screen());
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_FALSE(s.keypad_transmit());
}

std::string not_given_back(const Session& s) {
  std::string faults;
  auto add = [&](bool fault, const char* what) {
    if (!fault) return;
    if (!faults.empty()) faults += ", ";
    faults += what;
  };
  add(s.alt_screen(), "still on the alternate screen");
  add(!s.cursor_visible(), "cursor hidden");
  add(s.keypad_transmit(), "keypad transmit on");
  // Changed modes are reported once, worded by whether keys still raise signals.
  add(!s.modes_as_found(), s.keys_raise_signals() ? "terminal modes changed" : "still in raw mode");
  return faults;
}

void expect_given_back(const Session& s) {
  EXPECT_EQ(not_given_back(s), "");
}

}  // namespace e2e
