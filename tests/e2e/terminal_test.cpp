// End-to-end tests of the program on a real terminal: control keys that must stay keys, a lone
// Esc, every ending signal and hangup from outside, signals ignored from the start, terminal types
// good and bad, built-in strings for a type without an entry, a terminal of 24 rows, the glyphs
// in the C locale and in 8-bit locales (every byte, never a control), the PC consoles' own line
// drawing, a resize, a terminal too small, no written blanks at the ends of rows, message bytes
// that look like terminal commands, and a give-back string longer than a kilobyte. The program as
// a shell's job, its stops and continues, is jobs_test's.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "console/conio.h"
#include "e2e/harness.h"
#include "support/fitted_screen.h"
#include "support/locales.h"
#include "support/message_image.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using e2e::expect_restored;
using e2e::has_esc;
using e2e::in;
using e2e::kBannerTitle;
using e2e::kSampleDir;
using e2e::name_of;
using e2e::open_first_message;
using e2e::rule_of;
using e2e::signal_name;

e2e::Options with_term(const std::string& dir, const std::vector<std::string>& env) {
  e2e::Options o = in(dir);
  o.env = env;
  return o;
}

// Expects the program still running on the screen it showed before, then a message step to
// work and Esc to end it with status 0.
void expect_unmoved_then_working(e2e::Session& s, const std::string& before) {
  EXPECT_TRUE(s.running());
  EXPECT_TRUE(s.alt_screen());
  EXPECT_EQ(s.screen_text(), before);
  s.send("+");
  EXPECT_TRUE(s.wait_row(1, "Message : 3", 3s)) << s.screen_text();
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
}

// Ctrl-C, Ctrl-Z and Ctrl-\ are keys like any other here: no interrupt, stop or quit.
struct ControlKey {
  const char* name;
  const char* byte;
};

void PrintTo(const ControlKey& k, std::ostream* os) {
  *os << k.name;
}

class ControlKeys : public testing::TestWithParam<ControlKey> {};

TEST_P(ControlKeys, NeitherEndNorSuspendTheProgram) {
  e2e::Session s(in(kSampleDir));
  open_first_message(s);
  std::string before = s.screen_text();
  s.send(GetParam().byte);
  s.settle(300ms);
  EXPECT_TRUE(s.running());
  EXPECT_FALSE(s.stopped());
  EXPECT_TRUE(s.alt_screen());
  EXPECT_EQ(s.screen_text(), before);
  // The program runs in a process group of its own with no parent in its session, where the
  // kernel drops a stop from the keyboard; so the terminal mode is looked at as well.
  EXPECT_FALSE(s.keys_raise_signals());
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, ControlKeys,
                         testing::Values(ControlKey{"CtrlC", "\x03"}, ControlKey{"CtrlZ", "\x1a"},
                                         ControlKey{"CtrlBackslash", "\x1c"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Keys without a code of their own (Alt and a letter, modified cursor keys, keys terminfo does
// not list, Ctrl-Space) do nothing: they neither end the program as an Esc nor eat the next key.
struct UnknownKey {
  const char* name;
  std::string bytes;
};

void PrintTo(const UnknownKey& k, std::ostream* os) {
  *os << k.name;
}

class UnknownKeys : public testing::TestWithParam<UnknownKey> {};

TEST_P(UnknownKeys, DoNothingAndLeaveTheNextKeyAlone) {
  e2e::Session s(in(kSampleDir));
  open_first_message(s);
  std::string before = s.screen_text();
  s.send(GetParam().bytes);
  s.settle(200ms);
  expect_unmoved_then_working(s, before);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, UnknownKeys,
    testing::Values(UnknownKey{"AltX", "\x1bx"}, UnknownKey{"CtrlUp", "\x1b[1;5A"},
                    UnknownKey{"ShiftDown", "\x1b[1;2B"}, UnknownKey{"UnlistedF13", "\x1b[25~"},
                    UnknownKey{"UnknownCsi", "\x1b[99~"}, UnknownKey{"AltUp", "\x1b\x1b[A"},
                    UnknownKey{"CtrlSpace", std::string(1, '\0')}),
    [](const auto& info) { return std::string(info.param.name); });

// A lone Esc must not wait for the rest of an escape sequence that never comes.
TEST(Esc, LoneEscEndsWithoutAnEscapeDelay) {
  e2e::Session s(in(kSampleDir));
  open_first_message(s);
  auto sent = Clock::now();
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
  EXPECT_LT(took.count(), 800);
  expect_restored(s);
}

// Every signal whose default action ends the process, sent from outside, ends the program by that
// same signal once the terminal is given back, wherever it comes: during the banner, on a
// message, or right behind a burst of keys while their updates are still being written. SIGHUP
// too: the terminal going away ends the program by it, as a shell expects of its jobs.
std::vector<int> end_signals() {
  std::vector<int> sigs = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                           SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE,
                           SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                           SIGPROF, SIGIO,   SIGPWR,    SIGSYS};
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigs.push_back(sig);
  return sigs;
}

enum class Phase { kBanner, kMessage, kMidUpdate };

using SignalCase = std::tuple<Phase, int>;

const char* phase_name(Phase phase) {
  return phase == Phase::kBanner ? "Banner" : phase == Phase::kMessage ? "Message" : "MidUpdate";
}

void PrintTo(Phase phase, std::ostream* os) {
  *os << phase_name(phase);
}

std::string case_name(const testing::TestParamInfo<SignalCase>& info) {
  return std::string(phase_name(std::get<0>(info.param))) + "_" +
         signal_name(std::get<1>(info.param));
}

class EndSignal : public testing::TestWithParam<SignalCase> {};

TEST_P(EndSignal, EndsTheProgramByItWithTheTerminalGivenBack) {
  const auto [phase, sig] = GetParam();
  // qemu-user keeps one of the host's real-time signals for itself and carries the target's on
  // the host's one place up, so that the target's last two have none.
  if (std::getenv("TARNWICK_UNDER_QEMU") != nullptr && sig >= SIGRTMAX - 1)
    GTEST_SKIP() << "qemu-user cannot deliver signal " << sig << ", one of the last two";
  support::TempDir empty;  // the banner stays four seconds whatever the area holds
  e2e::Options o = phase == Phase::kBanner ? e2e::in_real_time(empty.path()) : in(kSampleDir);
  // Amid updates, the terminal takes 20 kB a second, so that each update is still being written
  // when the next key comes.
  if (phase == Phase::kMidUpdate) o.read_rate = 20000;
  // A sanitizer build's own handlers would take these signals from outside for crashes of its
  // program and end it with a report; here they are the program's to handle.
  e2e::add_sanitizer_options(o, "handle_segv=0:handle_sigbus=0:handle_sigfpe=0");
  e2e::Session s(o);
  if (phase == Phase::kBanner) {
    ASSERT_TRUE(s.wait_row(2, kBannerTitle)) << s.screen_text();
  } else {
    open_first_message(s);
  }
  if (phase == Phase::kMidUpdate) {
    s.send("++");  // message 5: a long one, so each page step rewrites the whole pane
    ASSERT_TRUE(s.wait_row(1, "Message : 5")) << s.screen_text();
    for (int i = 0; i < 20; ++i) {
      s.send(i % 2 ? e2e::kPgUp : e2e::kPgDn);
      s.wait_for([] { return false; }, 5ms);
    }
  }
  s.signal(sig);
  EXPECT_EQ(s.wait_exit(3s), 128 + sig);
  e2e::expect_given_back(s);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignal,
                         testing::Combine(testing::Values(Phase::kBanner, Phase::kMessage,
                                                          Phase::kMidUpdate),
                                          testing::ValuesIn(end_signals())),
                         case_name);

// A signal the program was started with ignored stays ignored: it neither ends the program nor
// changes the screen, and Esc ends it as usual.
class IgnoredSignal : public testing::TestWithParam<int> {};

TEST_P(IgnoredSignal, StaysIgnored) {
  e2e::Options o = in(kSampleDir);
  o.ignored_signals = {GetParam()};
  e2e::Session s(o);
  open_first_message(s);
  const std::string before = s.screen_text();
  s.signal(GetParam());
  s.settle(300ms);
  expect_unmoved_then_working(s, before);
  e2e::expect_given_back(s);
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredSignal,
                         testing::Values(SIGUSR1, SIGPIPE, SIGTERM, SIGHUP, SIGINT, SIGALRM),
                         [](const auto& info) { return signal_name(info.param); });

// With the terminal gone the program ends soon by SIGHUP, which the kernel sends it, and does
// not spin on a dead input meanwhile.
class HangUp : public testing::TestWithParam<std::string> {};

TEST_P(HangUp, EndsWithinASecondWithoutSpinning) {
  const bool banner = GetParam() == "Banner";
  e2e::Session s(banner ? e2e::in_real_time(kSampleDir) : in(kSampleDir));
  ASSERT_TRUE(s.wait_row(banner ? 2 : 1, banner ? kBannerTitle : "Message : ", 10s));
  s.hang_up();
  EXPECT_EQ(s.wait_exit(2s), 128 + SIGHUP);
  EXPECT_LT(s.cpu_time().count(), 500);
}

INSTANTIATE_TEST_SUITE_P(Phases, HangUp, testing::Values("Banner", "Message"), name_of);

// A terminal type that cannot run a full-screen program: one clear line, status 1, and nothing
// written to the terminal.
class UnusableTerm : public testing::TestWithParam<std::string> {};

TEST_P(UnusableTerm, EndsWithOneLineAndNoEscapes) {
  std::vector<std::string> env = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
  if (GetParam() != "unset") env.push_back("TERM=" + GetParam());
  e2e::Session s(with_term(kSampleDir, env));
  EXPECT_EQ(s.wait_exit(3s), 1);
  std::string err = s.stderr_text();
  EXPECT_EQ(err.rfind("tarnwick: ", 0), 0u) << err;
  EXPECT_NE(err.find("TERM"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_FALSE(has_esc(s.raw())) << s.raw();
  EXPECT_EQ(s.screen_text(), std::string(24, '\n'));
}

INSTANTIATE_TEST_SUITE_P(Types, UnusableTerm, testing::Values("dumb", "unset", "no-such-terminal"),
                         name_of);

// Terminal types with and without an alternate screen, a scroll region or a way to hide the
// cursor work with the keys their terminals send in keypad mode.
struct OtherTerm {
  const char* term;
  const char* down;  // the terminal's Down key
  const char* pgdn;  // its PgDn key; a vt100 has none
};

void PrintTo(const OtherTerm& t, std::ostream* os) {
  *os << t.term;
}

class OtherTerms : public testing::TestWithParam<OtherTerm> {};

TEST_P(OtherTerms, ShowAMessageScrollWithTheirOwnKeysAndEndOnEsc) {
  const OtherTerm& t = GetParam();
  e2e::Options o =
      with_term(kSampleDir, {std::string("TERM=") + t.term, "LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
  const e2e::HeldClock clock;  // the banner stays until it has been looked at
  clock.hold(o);
  e2e::Session s(o);
  ASSERT_TRUE(s.wait_row(2, kBannerTitle)) << s.screen_text();
  s.settle();
  EXPECT_EQ(s.row(2), std::string(28, ' ') + kBannerTitle);
  clock.release();
  ASSERT_TRUE(s.wait_row(1, "Message : 2", 10s)) << s.screen_text();
  s.send("++");  // message 5 holds 256 numbered lines
  ASSERT_TRUE(s.wait_row(1, "Message : 5")) << s.screen_text();
  s.send(t.down);
  EXPECT_TRUE(s.wait_row(7, "002 ")) << s.screen_text();
  if (*t.pgdn) {
    s.send(t.pgdn);
    EXPECT_TRUE(s.wait_row(7, "018 ")) << s.screen_text();
  }
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0) << s.screen_text();
  EXPECT_TRUE(s.cursor_visible());
}

INSTANTIATE_TEST_SUITE_P(Types, OtherTerms,
                         testing::Values(OtherTerm{"xterm-256color", "\x1bOB", "\x1b[6~"},
                                         OtherTerm{"ansi", "\x1b[B", ""},
                                         OtherTerm{"vt100", "\x1bOB", ""},
                                         OtherTerm{"linux", "\x1b[B", "\x1b[6~"},
                                         OtherTerm{"screen", "\x1bOB", "\x1b[6~"},
                                         OtherTerm{"tmux-256color", "\x1bOB", "\x1b[6~"}),
                         [](const auto& info) { return e2e::test_name(info.param.term); });

// The steps through the sample area that the stand-in and 24-row tests take, each with a row
// that shows when it is done.
struct Walk {
  const char* what;
  std::string keys;
  int row;
  const char* text;
};

const Walk kWalk[] = {
    {"message steps", "++", 1, "Message : 5"},
    {"a line step", std::string(e2e::kDown), 7, "002 Q:"},
    {"a page step", std::string(e2e::kPgDn), 7, "018 Q:"},
    {"a line step back", std::string(e2e::kUp), 7, "017 Q:"},
    {"a message step back", "-", 1, "Message : 3"},
};

// Both sessions, started together, on the first message and then after each step of kWalk;
// check compares them after each.
void walk_both(e2e::Session& s, e2e::Session& reference,
               const std::function<void(const char* what)>& check) {
  ASSERT_TRUE(s.wait_row(1, "Message : 2", 10s)) << s.screen_text();
  ASSERT_TRUE(reference.wait_row(1, "Message : 2", 10s)) << reference.screen_text();
  s.settle();
  reference.settle();
  check("the first message");
  for (const Walk& step : kWalk) {
    s.send(step.keys);
    reference.send(step.keys);
    ASSERT_TRUE(s.wait_row(step.row, step.text, 3s)) << step.what << "\n" << s.screen_text();
    ASSERT_TRUE(reference.wait_row(step.row, step.text, 3s)) << step.what;
    s.settle();
    reference.settle();
    check(step.what);
  }
}

// A type without an entry on this machine, of a family that speaks what xterm speaks: the
// built-in strings show every screen as the database's xterm-256color does, without an alternate
// screen, and after the end one line on stderr tells which type they stood in for.
class StandIn : public testing::TestWithParam<std::string> {};

TEST_P(StandIn, ShowsTheSampleAreaAsXtermDoesAndTellsItAfterTheEnd) {
  e2e::Session s(with_term(
      kSampleDir, {"TERM=" + GetParam(), "TERMINFO=/nonexistent", "TERMINFO_DIRS=/nonexistent",
                   "HOME=/nonexistent", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"}));
  e2e::Session reference(in(kSampleDir));
  walk_both(s, reference, [&](const char* what) {
    EXPECT_EQ(s.screen_text(), reference.screen_text()) << what;
    for (int y = 1; y <= 25; ++y)
      for (int x = 1; x <= 80; ++x)
        EXPECT_EQ(s.cell(x, y).bold, reference.cell(x, y).bold) << what << " " << x << "," << y;
    EXPECT_FALSE(s.alt_screen());
    EXPECT_FALSE(s.cursor_visible());
  });
  s.send(e2e::kEsc);
  reference.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
  EXPECT_EQ(s.stderr_text(), "tarnwick: no terminfo entry for \"" + GetParam() +
                                 "\" (TERM); built-in xterm-like strings stood in\n");
  expect_restored(s);
  EXPECT_EQ(s.screen_text(), std::string(24, '\n')) << "without an alternate screen it is cleared";
  EXPECT_EQ(reference.wait_exit(3s), 0);
}

INSTANTIATE_TEST_SUITE_P(Types, StandIn, testing::Values("xterm-ghostty", "syncterm"), name_of);

// On a terminal of 24 rows the key line, which tells how to leave, takes the place of the lower
// rule; every other row is as on 25 rows, through every kind of step: the rows of 25 that
// tests/golden/rows.txt shows on 24.
TEST(Rows24, KeyLineTakesTheLowerRulesPlace) {
  e2e::Options o = in(kSampleDir);
  o.rows = 24;
  e2e::Session s(o);
  e2e::Session reference(in(kSampleDir));
  const std::vector<int>& from = support::message_rows(24);
  walk_both(s, reference, [&](const char* what) {
    for (int y = 1; y <= 24; ++y)
      EXPECT_EQ(s.row(y), reference.row(from[y - 1] + 1)) << what << ", row " << y;
    EXPECT_NE(s.row(24).find("ESC"), std::string::npos) << s.row(24);
  });
  s.send(e2e::kEsc);
  reference.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
  EXPECT_EQ(reference.wait_exit(3s), 0);
}

// In a locale that cannot show code page 437 (C, as for root on a minimal Debian) the lines come
// from the terminal's own alternate set and the rest are plain ASCII stand-ins: nothing reaches
// the terminal beyond 7-bit text and the presenter's sequences, and the set is left at the end.
TEST(Locale, WithoutUtf8TheLinesComeFromTheTerminalsOwnSet) {
  e2e::Session s(with_term(kSampleDir, {"TERM=xterm-256color", "LANG=C", "LC_ALL=C"}));
  ASSERT_TRUE(s.wait_row(1, "Message : 2", 10s)) << s.screen_text();
  s.settle();
  EXPECT_EQ(s.row(6), rule_of("─"));
  EXPECT_EQ(s.row(24), rule_of("─"));
  s.send("--");  // back past the start rings, then to message 1000, of accents and a box
  s.send(std::string(10, '+'));
  ASSERT_TRUE(s.wait_row(1, "Message : 1000")) << s.screen_text();
  s.settle();
  const std::pair<int, std::string> rows[] = {
      {4, "Subject : Treffen im Cafe Bruckenhaus"},
      {7, "GruBe an alle! The cafe is in the Konigsgasse, next to the bakery."},
      {10, "┌──────┬──────────────────────┐"},
      {11, "│ Node │ System               │"},
      {12, "├──────┼──────────────────────┤"},
      {13, "│ 1    │ Bruckenhaus Hub      │"},
      {14, "│ 7    │ Die Konigsbox        │"},
      {15, "└──────┴──────────────────────┘"},
      {24, rule_of("─")}};
  for (const auto& [y, text] : rows) EXPECT_EQ(s.row(y), text) << "row " << y;
  s.send("+");
  ASSERT_TRUE(s.wait_row(1, "Message : 1001")) << s.screen_text();
  s.settle();
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
  expect_restored(s);
  const std::string& raw = s.raw();
  EXPECT_TRUE(std::all_of(raw.begin(), raw.end(), [](char c) { return (c & 0x80) == 0; }))
      << s.screen_text();
  EXPECT_NE(raw.rfind("\x1b(0"), std::string::npos);
  EXPECT_GT(raw.rfind("\x1b(B"), raw.rfind("\x1b(0"));  // the set entered last is left
  // Nothing but the set's glyphs is written while it is on: a terminal may draw a blank there as
  // a glyph of its own (mlterm draws a box).
  std::size_t blanks = 0;
  for (std::size_t on = raw.find("\x1b(0"); on != std::string::npos;
       on = raw.find("\x1b(0", on + 1)) {
    const std::size_t off = raw.find("\x1b(B", on);  // rmacs, and the start of sgr0
    blanks += static_cast<std::size_t>(std::count(
        raw.begin() + static_cast<long>(on),
        off == std::string::npos ? raw.end() : raw.begin() + static_cast<long>(off), ' '));
  }
  EXPECT_EQ(blanks, 0u);
}

// In a locale of another character set the glyphs come out in that set, as the terminal of that
// locale reads them (converted to UTF-8 for the emulator), and stand-ins only where neither the
// set nor the terminal's alternate set has the glyph: Latin-1 has the accented letters but no box
// lines, which come from xterm's alternate set; KOI8-R the box lines but no accented letters.
// Message 1000 of the sample area holds both.
struct OtherSet {
  const char* name;  // the test's name
  const char* locale;
  const char* charset;
  std::vector<std::pair<int, std::string>> rows;  // rows of message 1000, exactly
  std::string to_row;                             // what row 3 of message 1001 begins with
};

class OtherSets : public testing::TestWithParam<OtherSet> {};

TEST_P(OtherSets, GlyphsInTheLocalesOwnSet) {
  const OtherSet& t = GetParam();
  if (const std::string why = support::locale_missing(t.locale); !why.empty()) GTEST_SKIP() << why;
  e2e::Options o =
      with_term(kSampleDir, {"TERM=xterm-256color", std::string("LANG=") + t.locale,
                             std::string("LC_ALL=") + t.locale, "LOCPATH=" + support::kLocaleDir});
  o.charset = t.charset;
  e2e::Session s(o);
  ASSERT_TRUE(s.wait_row(1, "Message : 2", 10s)) << s.screen_text();
  s.send(std::string(10, '+'));
  ASSERT_TRUE(s.wait_row(1, "Message : 1000")) << s.screen_text();
  s.settle();
  for (const auto& [y, text] : t.rows) EXPECT_EQ(s.row(y), text) << "row " << y;
  s.send("+");
  ASSERT_TRUE(s.wait_row(1, "Message : 1001")) << s.screen_text();
  s.settle();
  EXPECT_EQ(s.row(3).substr(0, t.to_row.size()), t.to_row);
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
  expect_restored(s);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, OtherSets,
    testing::Values(
        OtherSet{"Latin1",
                 "de_DE.ISO-8859-1",
                 "ISO-8859-1",
                 {{4, "Subject : Treffen im Café Brückenhaus"},
                  {6, rule_of("─")},
                  {7, "Grüße an alle! The café is in the Königsgasse, next to the bakery."},
                  {8, "Menü: crème brûlée, piña colada, garçon on duty till ten."},
                  {10, "┌──────┬──────────────────────┐"},
                  {11, "│ Node │ System               │"},
                  {12, "├──────┼──────────────────────┤"},
                  {13, "│ 1    │ Brückenhaus Hub      │"},
                  {15, "└──────┴──────────────────────┘"},
                  {17, "Renée"},
                  {24, rule_of("─")}},
                 "To      : Renée Duchâtel"},
        OtherSet{"Koi8R",
                 "ru_RU.KOI8-R",
                 "KOI8-R",
                 {{4, "Subject : Treffen im Cafe Bruckenhaus"},
                  {6, rule_of("─")},
                  {7, "GruBe an alle! The cafe is in the Konigsgasse, next to the bakery."},
                  {8, "Menu: creme brulee, pina colada, garcon on duty till ten."},
                  {10, "┌──────┬──────────────────────┐"},
                  {11, "│ Node │ System               │"},
                  {12, "├──────┼──────────────────────┤"},
                  {13, "│ 1    │ Bruckenhaus Hub      │"},
                  {15, "└──────┴──────────────────────┘"},
                  {17, "Renee"},
                  {24, rule_of("─")}},
                 "To      : Renee Duchatel"}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes from..to (1 to 255), as text for a header field.
std::string bytes_from(int from, int to) {
  std::string out;
  for (int b = from; b <= to; ++b) out += static_cast<char>(b);
  return out;
}

// What no message byte may become on a terminal outside UTF-8: a C1 control (0x80-0x9F, which
// an 8-bit terminal acts on), DEL, or a C0 control other than those xterm-256color's own strings
// and the bell use (ESC, BEL, BS, CR, LF). The first such byte of raw and where it stands, or
// empty.
std::string first_control(const std::string& raw) {
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    const bool allowed = c == 0x1B || c == 0x07 || c == 0x08 || c == '\r' || c == '\n';
    if ((c < 0x20 && !allowed) || (c >= 0x7F && c < 0xA0))
      return "byte " + std::to_string(c) + " at " + std::to_string(i);
  }
  return "";
}

// An 8-bit locale gets no control for any byte of a message, in its header or its text: each
// byte shows as its glyph where the locale's set holds it in a byte that is no control, else
// from xterm's own alternate set, else as its ASCII stand-in. KOI8-R keeps its double lines but
// not its single ones, degree or the no-break space, which lie in 0x80-0x9F; IBM437 and IBM850
// keep their lines and blocks but not the accented letters there; CP1251 not its bullet (0x95).
// Two messages hold bytes 1 to 255 in their header fields, the first every byte in its text, 32
// to a line; its pane rows are as the locale's terminal shows them (converted to UTF-8 for the
// emulator).
struct EightBitSet {
  const char* name;  // the test's name
  const char* locale;
  const char* charset;
  std::vector<std::pair<int, std::string>> rows;  // pane rows of the first message
};

void PrintTo(const EightBitSet& t, std::ostream* os) {
  *os << t.name;
}

class EightBitSets : public testing::TestWithParam<EightBitSet> {};

TEST_P(EightBitSets, EveryByteOfHeaderAndTextIsAGlyphNeverAControl) {
  const EightBitSet& t = GetParam();
  if (const std::string why = support::locale_missing(t.locale); !why.empty()) GTEST_SKIP() << why;
  std::string text;
  for (int b = 0; b < 256; ++b) {
    if (b % 32 == 0) text += b == 0 ? "x" : "\rx";  // a line led by 0x01 would be a kludge
    text += b == 0 || b == '\r' || b == '\n' || b == 0x8D ? ' ' : static_cast<char>(b);
  }
  support::TempDir area;
  area.write("1.msg", support::message_image(bytes_from(1, 35), bytes_from(36, 70),
                                             bytes_from(71, 141), text + "\r"));
  area.write("2.msg", support::message_image(bytes_from(142, 176), bytes_from(177, 211),
                                             bytes_from(212, 255), "\r"));
  e2e::Options o = with_term(area.path(), {"TERM=xterm-256color", std::string("LC_ALL=") + t.locale,
                                           "LOCPATH=" + support::kLocaleDir});
  o.charset = t.charset;
  e2e::Session s(o);
  ASSERT_TRUE(e2e::wait_message(s, 1)) << s.screen_text();
  s.settle();
  for (const auto& [y, row] : t.rows) EXPECT_EQ(s.row(y), row) << "row " << y;
  s.send("+");
  ASSERT_TRUE(e2e::wait_message(s, 2)) << s.screen_text();
  s.settle();
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
  EXPECT_EQ(first_control(s.raw()), "");
}

// The rows below come from Python's own codecs for these sets, not from the program's tables.
INSTANTIATE_TEST_SUITE_P(
    Locales, EightBitSets,
    testing::Values(EightBitSet{"Latin1",
                                "de_DE.ISO-8859-1",
                                "ISO-8859-1",
                                {{7, "x ^Ao***o ** **><|!¶§-|^v><L-^v"},
                                 {10, "x`abcdefghijklmnopqrstuvwxyz{|}~^"},
                                 {11, "xÇüéâäàåçêëèïî ÄÅÉæÆôöòûùÿÖÜ¢£¥Pf"},
                                 // What Latin-1 lacks of the lines, the shade, pi and the relations
                                 // comes from xterm's alternate set, the mixed lines as single
                                 // ones; xterm's has no light shade and no block. libvterm draws
                                 // its less-or-equal and greater-or-equal slanted.
                                 {12, "xáíóúñÑªº¿-¬½¼¡«»:▒#│┤┤┤┐┐┤│┐┘┘┘┐"},
                                 {13, "x└┴┬├─┼├├└┌┴┬├─┼┴┴┬┬└└┌┌┼┼┘┌#####"},
                                 {14, "xaßGπSsµtFOOd8fen=±⩾⩽||÷~°.·vn²#\u00A0"}}},
                    EightBitSet{"Koi8R",
                                "ru_RU.KOI8-R",
                                "KOI8-R",
                                {{7, "x ^Ao***o ** **><|!PS-|^v><L-^v"},
                                 {11, "xCueaaaaceeeii AAEaAooouuyOUcLYPf"},
                                 {12, "xaiounNao?--//!<>:▒#│┤╡╢╖╕╣║╗╝╜╛┐"},
                                 {13, "x└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌#####"},
                                 {14, "xaBGπSsutFOOd8fen=±⩾⩽||/~°.·vn2#"}}},
                    EightBitSet{"Ibm437",
                                "en_US.IBM437",
                                "IBM437",
                                {{7, "x ^Ao***o ** **><|!PS-|^v><L-^v"},
                                 {10, "x`abcdefghijklmnopqrstuvwxyz{|}~^"},
                                 {11, "xCueaaaaceeeii AAEaAooouuyOUcLYPf"},
                                 {12, "xáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"},
                                 {13, "x└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"},
                                 {14, "xαßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0"}}},
                    EightBitSet{"Ibm850",
                                "en_US.IBM850",
                                "IBM850",
                                {{7, "x ^Ao***o ** **><|!¶§-|^v><L-^v"},
                                 {11, "xCueaaaaceeeii AAEaAooouuyOU¢L¥Pf"},
                                 {12, "xáíóúñÑªº¿-¬½¼¡«»░▒▓│┤┤┤┐┐╣║╗╝┘┘┐"},
                                 {13, "x└┴┬├─┼├├╚╔╩╦╠═╬┴┴┬┬└└┌┌┼┼┘┌█▄##▀"},
                                 {14, "xaßGπSsµtFOOd8fen=±⩾⩽||÷~°.·vn²■\u00A0"}}},
                    EightBitSet{"Cp1251",
                                "ru_RU.CP1251",
                                "CP1251",
                                {{7, "x ^Ao***o ** **><|!¶§-|^v><L-^v"},
                                 {11, "xCueaaaaceeeii AAEaAooouuyOUcLYPf"},
                                 {12, "xaiounNao?-¬//!«»:▒#│┤┤┤┐┐┤│┐┘┘┘┐"},
                                 {13, "x└┴┬├─┼├├└┌┴┬├─┼┴┴┬┬└└┌┌┼┼┘┌#####"},
                                 {14, "xaBGπSsµtFOOd8fen=±⩾⩽||/~°.·vn2#\u00A0"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The types of the PC consoles (the ANSI.SYS family, the Linux console outside UTF-8, Cygwin's
// console) draw the lines in the C locale from their own set, whose bytes are the code page's
// own (0xC4 for a line), read here as IBM437: the box of message 1000 stands as in UTF-8, and
// nothing the program writes is a control.
class PcConsoles : public testing::TestWithParam<std::string> {};

TEST_P(PcConsoles, DrawTheLinesFromTheirOwnSetInTheCLocale) {
  e2e::Options o = with_term(kSampleDir, {"TERM=" + GetParam(), "LANG=C", "LC_ALL=C"});
  o.charset = "IBM437";
  e2e::Session s(o);
  ASSERT_TRUE(e2e::wait_message(s, 2)) << s.screen_text();
  s.send(std::string(10, '+'));
  ASSERT_TRUE(e2e::wait_message(s, 1000)) << s.screen_text();
  s.settle();
  const std::pair<int, std::string> rows[] = {
      {4, "Subject : Treffen im Cafe Bruckenhaus"}, {6, rule_of("─")},
      {10, "┌──────┬──────────────────────┐"},      {11, "│ Node │ System               │"},
      {12, "├──────┼──────────────────────┤"},      {13, "│ 1    │ Bruckenhaus Hub      │"},
      {15, "└──────┴──────────────────────┘"},      {24, rule_of("─")}};
  for (const auto& [y, text] : rows) EXPECT_EQ(s.row(y), text) << "row " << y;
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
  EXPECT_EQ(first_control(s.raw()), "");
}

INSTANTIATE_TEST_SUITE_P(Types, PcConsoles, testing::Values("ansi", "linux-c", "cygwin"), name_of);

TEST(Resize, ShrinkingAndGrowingBackLeavesTheScreenAsBefore) {
  e2e::Session s(in(kSampleDir));
  open_first_message(s);
  std::string before = s.screen_text();
  s.resize(60, 20);
  EXPECT_TRUE(s.settle(300ms)) << "still drawing ten seconds after the resize";
  EXPECT_TRUE(s.running());
  s.resize(80, 25);
  EXPECT_TRUE(s.settle(300ms)) << "still drawing ten seconds after the resize";
  EXPECT_EQ(s.screen_text(), before);
  EXPECT_TRUE(s.alt_screen());
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
}

// A terminal too small for the screen (60x20, a split pane) shows, centred, the size the program
// needs and the size it has, and nothing else: no cut screen. Keys act as ever; grown to 80x25 it
// shows the screen whole at once, shrunk again the notice, and Esc ends with the terminal given
// back.
TEST(Resize, ATerminalTooSmallTellsTheSizeNeeded) {
  e2e::Options o = in(kSampleDir);
  o.cols = 60;
  o.rows = 20;
  e2e::Session s(o);
  e2e::Session reference(in(kSampleDir));
  // The notice of tests/golden/notice.txt.
  const support::Fitted notice = support::fitted(conio::Screen{}, 20, 60, false);
  auto expect_notice = [&](const char* what) {
    for (int y = 1; y <= 20; ++y)
      EXPECT_EQ(s.row(y), notice.notice_picture->row_text(y - 1)) << what << ", row " << y;
    EXPECT_FALSE(s.cursor_visible()) << what;
  };
  const std::string first = notice.notice_picture->row_text(9);
  ASSERT_TRUE(s.wait_row(10, first.substr(first.find_first_not_of(' ')), 10s)) << s.screen_text();
  s.settle();
  expect_notice("at the start");
  s.send("+");
  reference.send("+");
  ASSERT_TRUE(reference.wait_row(1, "Message : 3", 10s)) << reference.screen_text();
  reference.settle();
  s.settle();
  expect_notice("after a message step");
  s.resize(80, 25);
  ASSERT_TRUE(s.wait_row(1, "Message : 3", 3s)) << s.screen_text();
  s.settle();
  EXPECT_EQ(s.screen_text(), reference.screen_text());
  s.resize(60, 20);
  ASSERT_TRUE(s.wait_row(10, first.substr(first.find_first_not_of(' ')), 3s)) << s.screen_text();
  s.settle();
  expect_notice("shrunk again");
  s.send(e2e::kEsc);
  reference.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
  e2e::expect_given_back(s);
  EXPECT_EQ(reference.wait_exit(3s), 0);
}

// A mouse selection of a row copies the blanks written at its end, where an erased cell copies as
// nothing (libvterm keeps no character there). Through every message of the sample area, with
// line and page steps in the long one, no row ends in a written blank.
TEST(Selection, NoRowEndsInAWrittenBlank) {
  e2e::Session s(in(kSampleDir));
  open_first_message(s);
  auto check = [&](const std::string& what) {
    for (int y = 1; y <= 25; ++y) {
      int x = 80;
      while (x > 0 && s.cell(x, y).chars.empty()) --x;
      EXPECT_TRUE(x == 0 || s.cell(x, y).chars != U" ")
          << what << ", row " << y << ": " << s.row(y);
    }
  };
  check("message 2");
  const struct {
    std::string keys;
    int row;
    const char* text;
  } steps[] = {
      {"+", 1, "Message : 3"},
      {"+", 1, "Message : 5"},
      {std::string(e2e::kDown), 7, "002 Q:"},
      {std::string(e2e::kDown), 7, "003 Q:"},
      {std::string(e2e::kPgDn), 7, "019 Q:"},
      {std::string(e2e::kPgDn), 7, "035 Q:"},
      {std::string(e2e::kUp), 7, "034 Q:"},
      {std::string(e2e::kPgUp), 7, "018 Q:"},
      {"+", 1, "Message : 17"},
      {"+", 1, "Message : 40"},
      {"+", 1, "Message : 41"},
      {"+", 1, "Message : 42"},
      {"+", 1, "Message : 100"},
      {"+", 1, "Message : 101"},
      {"+", 1, "Message : 250"},
      {"+", 1, "Message : 1000"},
      {"+", 1, "Message : 1001"},
      {"-", 1, "Message : 1000"},
      {"-", 1, "Message : 250"},
  };
  for (const auto& step : steps) {
    s.send(step.keys);
    ASSERT_TRUE(s.wait_row(step.row, step.text, 3s)) << step.text << "\n" << s.screen_text();
    s.settle();
    check(step.text);
  }
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
}

// Header fields and text lines that hold terminal commands: every byte must stand on screen as
// its glyph (ESC as the arrow, BEL as the bullet) and none may reach the terminal as a command.
TEST(HostileBytes, TerminalCommandsInAMessageShowAsGlyphs) {
  support::TempDir area;
  const std::string header = support::header_image({.from = "\x1b[?1049l",
                                                    .to = "\x1b]52;c;SGVsbG8=\x07",
                                                    .subject = "\x9b"
                                                               "2J\x1b]0;pwned\x07",
                                                    .date = "\x1b]2;date\x07"});
  area.write("1.msg", header +
                          "\x1b]0;pwned\x07 end\r\x1b[?1049l\x9b"
                          "2J\r");
  e2e::Session s(in(area.path()));
  ASSERT_TRUE(s.wait_row(1, "Message : 1", 10s)) << s.screen_text();
  s.settle();
  EXPECT_EQ(s.row(2), "From    : ←[?1049l    0/0" + std::string(24, ' ') + "Date     : ←]2;date•");
  EXPECT_EQ(s.row(3), "To      : ←]52;c;SGVsbG8=•    0/0" + std::string(16, ' ') + "Cost     : 0");
  EXPECT_EQ(s.row(4), "Subject : ¢2J←]0;pwned•");
  EXPECT_EQ(s.row(7), "←]0;pwned end");
  EXPECT_EQ(s.row(8), "←[?1049l¢2J");
  EXPECT_TRUE(s.alt_screen());
  EXPECT_EQ(s.title_changes(), 0);
  const std::string& raw = s.raw();
  EXPECT_EQ(raw.find("\x1b]"), std::string::npos);
  for (int c1 = 0x80; c1 <= 0x9f; ++c1) {  // no C1 control as a UTF-8 code point either
    std::string seq = {'\xc2', static_cast<char>(c1)};
    EXPECT_EQ(raw.find(seq), std::string::npos) << c1;
  }
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
}

// The screen stands in the terminal's own colours, so it reads on light and dark themes alike:
// header and text in the terminal's foreground on its background, the rules and the key line
// the same in bold. Checked on every cell after each kind of step and after a resize.
void expect_own_colours(const e2e::Session& s) {
  auto in_frame = [](int x, int y) {
    return ((y == 6 || y == 24) && x >= 3 && x <= 73) || (y == 25 && x >= 9 && x <= 70);
  };
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) {
      const e2e::CellView c = s.cell(x, y);
      EXPECT_EQ(c.fg, -1) << "column " << x << " row " << y;
      EXPECT_EQ(c.bg, -1) << "column " << x << " row " << y;
      if (!c.chars.empty() && c.chars != U" ") {
        EXPECT_EQ(c.bold, in_frame(x, y)) << "column " << x << " row " << y;
      }
    }
}

TEST(Colours, TextInTheTerminalsOwnColoursRulesAndKeyLineInBold) {
  e2e::Session s(in(kSampleDir));
  open_first_message(s);
  expect_own_colours(s);
  const struct {
    const char* what;
    std::string keys;
    int row;  // a row that shows when the step is done
    const char* text;
  } steps[] = {
      {"message steps", "++", 1, "Message : 5"},
      {"a line step", std::string(e2e::kDown), 7, "002 Q:"},
      {"a page step", std::string(e2e::kPgDn), 7, "018 Q:"},
      {"a line step back", std::string(e2e::kUp), 7, "017 Q:"},
      {"a message step back", "-", 1, "Message : 3"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    s.send(step.keys);
    ASSERT_TRUE(s.wait_row(step.row, step.text, 3s)) << s.screen_text();
    s.settle();
    expect_own_colours(s);
  }
  s.resize(60, 20);
  s.settle(300ms);
  s.resize(80, 25);
  s.settle(300ms);
  SCOPED_TRACE("a resize");
  expect_own_colours(s);
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
}

// ---- A long way back -------------------------------------------------------------------------

// A give-back string of more than a kilobyte goes out whole, whether the program ends in order
// (Esc) or by a signal, whose handler writes the bytes prepared for it: here the way back from
// the alternate screen holds 1.5 kB of attribute resets before the xterm's own.
class LongGiveBack : public testing::TestWithParam<int> {};  // the ending signal; 0 for Esc

TEST_P(LongGiveBack, GoesOutWhole) {
  const int sig = GetParam();
  std::string source = "\\E[?1049l", sent = "\x1b[?1049l";
  for (int i = 0; i < 500; ++i) source.insert(0, "\\E[m"), sent.insert(0, "\x1b[m");
  support::TempDir db;
  db.write("long.src",
           "tw-long|xterm with a long way back,\n\trmcup=" + source + ", use=xterm-256color,\n");
  const std::string tic = "tic -x -o '" + db.path() + "' '" + db.file("long.src") + "' 2>/dev/null";
  ASSERT_EQ(std::system(tic.c_str()), 0) << tic;
  e2e::Options o = e2e::with_faults(kSampleDir, {"FAULT_FAST_CLOCK=1", "TERMINFO=" + db.path()});
  for (std::string& e : o.env)
    if (e.rfind("TERM=", 0) == 0) e = "TERM=tw-long";
  e2e::Session s(o);
  open_first_message(s);
  ASSERT_TRUE(s.alt_screen());
  if (sig == 0)
    s.send(e2e::kEsc);
  else
    s.signal(sig);
  EXPECT_EQ(s.wait_exit(3s), sig == 0 ? 0 : 128 + sig);
  e2e::expect_given_back(s);
  EXPECT_NE(s.raw().find(sent), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Ends, LongGiveBack, testing::Values(0, SIGTERM, SIGHUP),
                         [](const auto& info) {
                           return info.param == 0 ? std::string("Esc") : signal_name(info.param);
                         });

}  // namespace
