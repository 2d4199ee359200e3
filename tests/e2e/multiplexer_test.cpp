// End-to-end tests in the terminal multiplexers people run the program in: real tmux with its
// own tmux-256color and with xterm-256color inside it, read back with capture-pane, and GNU
// screen in a pseudo-terminal, read back through libvterm, without configuration, with Debian's
// /etc/screenrc and with its alternate screen on. Every step must show, glyph for glyph and in
// the same bold, the screen the program shows on an emulated xterm for the same keys, and the end
// must leave the multiplexer's terminal as it was found, with nothing of the program's screens in
// its history.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "support/alternate_set.h"
#include "support/fitted_screen.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using e2e::kSampleDir;

// A screen as read back: its text, rows trimmed and joined by line breaks, and its looks in the
// same shape, a letter a cell: B a bold glyph, C a cell in a colour, . anything else.
struct Shown {
  std::string text, looks;
  bool operator==(const Shown&) const = default;
};

// The looks letter of a cell.
char look(bool bold, bool coloured, bool blank) {
  return coloured ? 'C' : bold && !blank ? 'B' : '.';
}

// Adds a finished row to a screen, with its trailing plain cells dropped from the looks.
void end_row(Shown& s, std::string& text, std::string& looks) {
  looks.erase(looks.find_last_not_of('.') + 1);
  text.erase(text.find_last_not_of(' ') + 1);
  s.text += text + '\n';
  s.looks += looks + '\n';
  text.clear();
  looks.clear();
}

// Drops the final line break of each half.
Shown finished(Shown s) {
  if (!s.text.empty()) s.text.pop_back();
  if (!s.looks.empty()) s.looks.pop_back();
  return s;
}

// The screen of a libvterm session.
Shown read_session(const e2e::Session& session) {
  Shown s;
  std::string text, looks;
  for (int y = 1; y <= 25; ++y) {
    for (int x = 1; x <= 80; ++x) {
      e2e::CellView c = session.cell(x, y);
      const bool blank = c.chars.empty() || c.chars == U" ";
      if (c.chars.empty()) text += ' ';
      for (char32_t ch : c.chars) support::append_utf8(text, ch);
      looks += look(c.bold, c.fg != -1 || c.bg != -1, blank);
    }
    end_row(s, text, looks);
  }
  return finished(s);
}

// The pen of capture-pane -e as its SGR sequences set it.
struct Pen {
  bool bold = false, fg = false, bg = false;
};

// Applies one SGR sequence's parameters ("1", "0", "38;5;123") to the pen.
void apply_sgr(Pen& pen, std::string_view params) {
  std::vector<int> p;
  int n = 0;
  for (char c : params) {
    if (c == ';' || c == ':') {
      p.push_back(n);
      n = 0;
    } else {
      n = n * 10 + (c - '0');
    }
  }
  p.push_back(n);
  for (std::size_t i = 0; i < p.size(); ++i) {
    const int v = p[i];
    if (v == 0) pen = {};
    if (v == 1) pen.bold = true;
    if (v == 22) pen.bold = false;
    if ((v >= 30 && v <= 38) || (v >= 90 && v <= 97)) pen.fg = true;
    if ((v >= 40 && v <= 48) || (v >= 100 && v <= 107)) pen.bg = true;
    if (v == 39) pen.fg = false;
    if (v == 49) pen.bg = false;
    if (v == 38 || v == 48) i += i + 1 < p.size() && p[i + 1] == 5 ? 2 : 4;  // its colour
  }
}

// The screen of capture-pane -p -e output: glyphs in UTF-8 with SGR sequences between them, and
// the cells drawn in the alternate character set between SO and SI as acsc letters.
Shown read_capture(std::string_view out) {
  Shown s;
  std::string text, looks;
  Pen pen;
  bool alternate = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (c == '\x0e' || c == '\x0f') {
      alternate = c == '\x0e';
    } else if (alternate && c > ' ' && c < 0x7F && support::acs_glyph(static_cast<char>(c)) != 0) {
      support::append_utf8(text, support::acs_glyph(static_cast<char>(c)));
      looks += look(pen.bold, pen.fg || pen.bg, false);
    } else if (c == '\n') {
      end_row(s, text, looks);
    } else if (c == 0x1b && i + 1 < out.size() && out[i + 1] == '[') {
      const std::size_t end =
          out.find_first_of("@ABCDEFGHIJKLMNOPQRSTUVWXYZ`abcdefghijklmnopqrstuvwxyz{|}~", i + 2);
      if (end == std::string_view::npos) break;
      if (out[end] == 'm') apply_sgr(pen, out.substr(i + 2, end - i - 2));
      i = end;
    } else {
      text += static_cast<char>(c);
      if ((c & 0xc0) != 0x80) looks += look(pen.bold, pen.fg || pen.bg, c == ' ');
    }
  }
  return finished(s);
}

// Runs a shell command line; its standard output. Its exit status goes to status when given.
std::string run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int st = ::pclose(p);
  if (status) *status = st;
  return out;
}

// Whether the named program is on the PATH.
bool installed(const std::string& program) {
  int status = -1;
  run("command -v " + program + " >/dev/null 2>&1", &status);
  return status == 0;
}

// Polls until ok holds or timeout passes.
bool poll(const std::function<bool()>& ok, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (ok()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

// The lines of text that hold anything but blanks, each ended by a line break.
std::string lines_with_text(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (line.find_first_not_of(" \t\r") != std::string::npos) out += line + '\n';
    at = end + 1;
  }
  return out;
}

// Writes an executable shell script.
void write_script(const support::TempDir& dir, const char* name, const std::string& body) {
  dir.write(name, "#!/bin/sh\n" + body);
  ::chmod(dir.file(name).c_str(), 0700);
}

// A key of a step: its letter in a step's keys, its name for tmux send-keys, and what an xterm
// in keypad mode sends for it.
struct Key {
  char letter;
  const char* tmux;
  const char* xterm;
};

const Key kKeys[] = {
    {'D', "Down", "\x1bOB"},   {'U', "Up", "\x1bOA"},   {'N', "NPage", "\x1b[6~"},
    {'P', "PPage", "\x1b[5~"}, {'E', "Escape", "\x1b"}, {'+', "+", "+"},
    {'-', "-", "-"},
};

// The key of letter k; Esc for a letter of none, which the table lacks only by mistake.
const Key& key_of(char k) {
  for (const Key& key : kKeys)
    if (key.letter == k) return key;
  ADD_FAILURE() << "no key " << k;
  return kKeys[4];
}

// The program's command line in a shell script: its environment as a session of o gives it (the
// multiplexer does not pass the test's on), then the program.
std::string command_line(const e2e::Options& o) {
  std::string line = "env";
  for (const std::string& e : e2e::program_env(o)) line += " '" + e + "'";
  return line + " '" + support::kBinary + "'\n";
}

// A multiplexer running the program in a window of 80 x 25 in the sample area, on a clock held
// until the banner has been looked at. After the end the runner writes the file "status" (exit
// status, whether the terminal's modes are as found, the type the program ran on), then keeps
// the window open, so that the multiplexer can be read.
class Multiplexer {
 public:
  Multiplexer() {
    e2e::Options o;
    o.env.clear();
    clock_.hold(o);
    const std::string status = dir_.file("status");
    write_script(dir_, "run",
                 "cd '" + kSampleDir + "' || exit 1\n" + "modes=$(stty -g)\n" + command_line(o) +
                     "status=$?\n" +
                     "[ \"$(stty -g)\" = \"$modes\" ] && modes=same || modes=changed\n" +
                     "echo \"status $status modes $modes TERM $TERM\" >'" + status + "'\n" +
                     "exec sleep 30\n");
  }
  virtual ~Multiplexer() = default;
  // Types the keys of a step, letters of kKeys.
  virtual void type(std::string_view keys) = 0;
  // The window's screen now.
  virtual Shown read() = 0;
  // Waits until ok holds or timeout passes.
  virtual bool wait(const std::function<bool()>& ok, std::chrono::milliseconds timeout) = 0;
  // What of the window's terminal the program did not leave as found, the cursor's place
  // included; empty when nothing.
  virtual std::string not_as_found() = 0;
  // The terminal type the window gives its program.
  virtual std::string term() const = 0;
  // The rows of the window's history (what scrolled or was cleared away) and of its screen that
  // hold anything but blanks, each on a line of its own.
  virtual std::string rows_with_text() = 0;
  // The clock the program runs on, held until the banner has been looked at.
  const e2e::HeldClock& clock() const { return clock_; }
  // The runner's line once the program ended; empty if it never came.
  std::string status() {
    std::string line;
    poll([&] { return !(line = run("cat '" + dir_.file("status") + "' 2>/dev/null")).empty(); },
         3s);
    return line;
  }

 protected:
  support::TempDir dir_;
  e2e::HeldClock clock_;
};

// A tmux server of its own (socket in a temporary directory, no configuration) in locale lang,
// one detached session of 80 x 25 with default-terminal term, read back with capture-pane.
class Tmux : public Multiplexer {
 public:
  Tmux(const std::string& term, const std::string& lang) : term_(term), lang_(lang) {
    tmux("start-server \\; set -g default-terminal " + term + " \\; set -g default-size 80x25" +
         " \\; new-session -d -s tw -x 80 -y 25 " + dir_.file("run"));
  }
  ~Tmux() override { tmux("kill-server"); }

  void type(std::string_view keys) override {
    std::string names;
    for (char k : keys) names += std::string(" ") + key_of(k).tmux;
    tmux("send-keys -t tw --" + names);
  }
  Shown read() override { return read_capture(tmux("capture-pane -p -e -t tw")); }
  bool wait(const std::function<bool()>& ok, std::chrono::milliseconds timeout) override {
    return poll(ok, timeout);
  }
  // Leaving the alternate screen puts the cursor back at the top left, where it started.
  std::string not_as_found() override {
    const std::string found =
        "cursor 1 at 0,0 alternate 0 keypad 0 0 insert 0 wrap 1 origin 0 region 0-24\n";
    const std::string now = tmux(
        "display -p -t tw 'cursor #{cursor_flag} at #{cursor_x},#{cursor_y} alternate "
        "#{alternate_on} keypad #{keypad_cursor_flag} #{keypad_flag} insert #{insert_flag} wrap "
        "#{wrap_flag} origin #{origin_flag} region #{scroll_region_upper}-#{scroll_region_lower}'");
    return now == found ? "" : "tmux shows: " + now + "found: " + found;
  }
  std::string term() const override { return term_; }
  std::string rows_with_text() override {
    return lines_with_text(tmux("capture-pane -p -S - -E - -t tw"));
  }
  // The pane's size as tmux reports it.
  std::string size() { return tmux("display -p -t tw '#{pane_width}x#{pane_height}'"); }

 private:
  // tmux runs the window's command by SHELL, or else by the login shell, which for a system
  // user (a build daemon's) may be nologin.
  std::string tmux(const std::string& command) {
    return run("env -i PATH=/usr/bin:/bin SHELL=/bin/sh LANG=" + lang_ +
               " tmux -u -f /dev/null -S " + dir_.file("socket") + " " + command + " 2>&1");
  }

  std::string term_, lang_;
};

// Keys as an xterm in keypad mode sends them.
std::string xterm_keys(std::string_view keys) {
  std::string out;
  for (char k : keys) out += key_of(k).xterm;
  return out;
}

// How GNU screen is set up: the system's screenrc it reads (/dev/null for none), and lines of the
// user's own after the copyright page and detaching are turned off.
struct ScreenSetup {
  const char* name;  // the test's name
  const char* system_screenrc;
  const char* screenrc;
};

// GNU screen, run in a pseudo-terminal of 80 x 25 on an emulated xterm and read back through it:
// keys reach the program as screen makes them of the xterm's, and the screen is what screen
// draws of its window. It ends with its terminal instead of detaching, so that no session, and no
// program waiting in its window after a failed step, outlives the test.
class GnuScreen : public Multiplexer {
 public:
  explicit GnuScreen(const ScreenSetup& setup) {
    dir_.write("screenrc", std::string("startup_message off\nautodetach off\n") + setup.screenrc);
    ::mkdir(dir_.file("sockets").c_str(), 0700);
    write_script(
        dir_, "screen",
        "exec screen -S tw -c '" + dir_.file("screenrc") + "' '" + dir_.file("run") + "'\n");
    e2e::Options o;
    o.binary = dir_.file("screen");
    o.env = {"TERM=xterm-256color",
             "LANG=C.UTF-8",
             "LC_ALL=C.UTF-8",
             "PATH=/usr/bin:/bin",
             "SHELL=/bin/sh",
             "HOME=" + dir_.path(),
             "SCREENDIR=" + dir_.file("sockets"),
             std::string("SYSSCREENRC=") + setup.system_screenrc};
    session_ = std::make_unique<e2e::Session>(o);
  }

  void type(std::string_view keys) override { session_->send(xterm_keys(keys)); }
  Shown read() override { return read_session(*session_); }
  bool wait(const std::function<bool()>& ok, std::chrono::milliseconds timeout) override {
    return session_->wait_for(ok, timeout);
  }
  // screen keeps the xterm's keypad in application mode all along, so only the cursor tells: it
  // is shown, at the top left.
  std::string not_as_found() override {
    const int x = session_->cursor_x(), y = session_->cursor_y();
    std::string faults = session_->cursor_visible() ? "" : "cursor hidden; ";
    if (x != 1 || y != 1) faults += "cursor at " + std::to_string(x) + "," + std::to_string(y);
    return faults;
  }
  // screen names its window's type after its version, "screen" up to 4 and "screen5" from 5,
  // followed by "." and the outer terminal's type when the database has that entry (screen 5
  // sets "screen5" under xterm-256color, as there is no screen5.xterm-256color).
  std::string term() const override {
    const std::string version = run("screen -v 2>/dev/null");
    const std::size_t at = version.find("version ");
    const int major = at == std::string::npos ? 0 : std::atoi(version.c_str() + at + 8);
    const std::string name = major >= 5 ? "screen" + std::to_string(major) : "screen";
    int status = -1;
    run("infocmp " + name + ".xterm-256color >/dev/null 2>&1", &status);
    return status == 0 ? name + ".xterm-256color" : name;
  }
  // screen's hardcopy of the window with its history (-h), written by the session's server.
  std::string rows_with_text() override {
    const std::string file = dir_.file("hardcopy");
    ::unlink(file.c_str());
    run("SCREENDIR='" + dir_.file("sockets") + "' screen -S tw -X hardcopy -h '" + file + "' 2>&1");
    std::string copy;
    poll([&] { return !(copy = run("cat '" + file + "' 2>/dev/null")).empty(); }, 3s);
    return copy.empty() ? "no hardcopy came\n" : lines_with_text(copy);
  }

 private:
  std::unique_ptr<e2e::Session> session_;
};

// tmux as people run it: attached, in a terminal of 80 x 24 (an emulated xterm in a
// pseudo-terminal, read back through libvterm), its status line on the bottom row, which leaves
// the program's window 23 rows.
class AttachedTmux : public Multiplexer {
 public:
  AttachedTmux() {
    dir_.write("tmux.conf", "set -g default-terminal tmux-256color\n");
    write_script(dir_, "tmux",
                 "exec tmux -u -f '" + dir_.file("tmux.conf") + "' -S '" + dir_.file("socket") +
                     "' new-session '" + dir_.file("run") + "'\n");
    e2e::Options o;
    o.binary = dir_.file("tmux");
    o.rows = 24;
    o.env = {"TERM=xterm-256color", "LANG=C.UTF-8",  "LC_ALL=C.UTF-8",
             "PATH=/usr/bin:/bin",  "SHELL=/bin/sh", "HOME=" + dir_.path()};
    session_ = std::make_unique<e2e::Session>(o);
  }
  ~AttachedTmux() override {
    run("tmux -S '" + dir_.file("socket") + "' kill-server >/dev/null 2>&1");
  }

  void type(std::string_view keys) override { session_->send(xterm_keys(keys)); }
  Shown read() override { return read_session(*session_); }
  bool wait(const std::function<bool()>& ok, std::chrono::milliseconds timeout) override {
    return session_->wait_for(ok, timeout);
  }
  std::string not_as_found() override { return ""; }
  std::string term() const override { return "tmux-256color"; }
  std::string rows_with_text() override {
    return lines_with_text(
        run("tmux -S '" + dir_.file("socket") + "' capture-pane -p -S - -E - 2>&1"));
  }
  // Row y (1-based) of the outer terminal.
  std::string row(int y) const { return session_->row(y); }

 private:
  std::unique_ptr<e2e::Session> session_;
};

// One step: its keys, and the row and text the reference waits for before its screen counts.
struct Step {
  const char* name;
  const char* keys;
  int row;
  const char* text;
};

// What the first message screen, after the banner, shows on row 1.
constexpr const char* kFirst = "Message : 2";

const Step kSteps[] = {
    {"the banner", "", 8, "+/- steps"},
    {"message 2 with its rules", "", 1, kFirst},
    {"+ to message 3", "+", 1, "Message : 3"},
    {"+ to message 5, of 256 lines", "+", 1, "Message : 5"},
    {"Down", "D", 7, "002 "},
    {"Down again", "D", 7, "003 "},
    {"Up", "U", 7, "002 "},
    {"PgDn", "N", 7, "018 "},
    {"PgDn again", "N", 7, "034 "},
    {"PgUp", "P", 7, "018 "},
    {"- to message 3", "-", 1, "Message : 3"},
    {"+ to message 5 at its top", "+", 7, "001 "},
    {"eight + to message 1000, code page 437", "++++++++", 1, "Message : 1000"},
    {"- to the empty message 250", "-", 1, "Message : 250"},
};

// Runs every step in m and in the reference, an emulated xterm in locale lang, side by side, then
// Esc.
void walk(Multiplexer& m, const std::string& lang = "C.UTF-8") {
  e2e::Options o = e2e::in(kSampleDir);
  o.env = {"TERM=xterm-256color", "LANG=" + lang, "LC_ALL=" + lang};
  m.clock().hold(o);
  e2e::Session reference(o);
  for (const Step& step : kSteps) {
    if (std::string_view(step.text) == kFirst) m.clock().release();  // both showed the banner
    reference.send(xterm_keys(step.keys));
    m.type(step.keys);
    ASSERT_TRUE(reference.wait_row(step.row, step.text)) << step.name << "\n"
                                                         << reference.screen_text();
    reference.settle();
    const Shown want = read_session(reference);
    Shown got;
    // Once one step shows wrong, every later one does too: the first says the most.
    if (m.wait([&] { return (got = m.read()) == want; }, 5s)) continue;
    EXPECT_EQ(got.text, want.text) << step.name;
    EXPECT_EQ(got.looks, want.looks) << step.name;
    return;
  }
  m.type("E");
  reference.send(e2e::kEsc);
  EXPECT_EQ(reference.wait_exit(3s), 0);
  EXPECT_EQ(m.status(), "status 0 modes same TERM " + m.term() + "\n");
  // The window blank as the runner found it: tmux leaves its alternate screen, and screen, which
  // ignores the alternate screen unless told otherwise, shows the cleared screen of the end.
  const Shown end{std::string(24, '\n'), std::string(24, '\n')};
  Shown got;
  m.wait([&] { return (got = m.read()) == end; }, 5s);
  EXPECT_EQ(got.text, end.text) << "after Esc";
  EXPECT_EQ(got.looks, end.looks) << "after Esc";
  std::string faults;
  m.wait([&] { return (faults = m.not_as_found()).empty(); }, 3s);
  EXPECT_EQ(faults, "");
  // Nothing of the program's screens stays in the multiplexer's history either, where the user
  // would scroll back to them: not the rows a scroll took off the top, not the last screen.
  EXPECT_EQ(m.rows_with_text(), "") << "the history after Esc";
}

TEST(Tmux, WithTmux256colorShowsEveryStepAsAnXtermDoes) {
  ASSERT_TRUE(installed("tmux")) << "tmux is not installed (tools/deps test installs it)";
  Tmux tmux("tmux-256color", "C.UTF-8");
  EXPECT_EQ(tmux.size(), "80x25\n");
  walk(tmux);
}

TEST(Tmux, WithXterm256colorInsideShowsEveryStepAsAnXtermDoes) {
  ASSERT_TRUE(installed("tmux")) << "tmux is not installed (tools/deps test installs it)";
  Tmux tmux("xterm-256color", "C.UTF-8");
  EXPECT_EQ(tmux.size(), "80x25\n");
  walk(tmux);
}

// Outside a UTF-8 locale the rules and boxes are drawn in the terminal's alternate character
// set, and the rules repeated by rep where the type has it, as xterm-256color does: tmux must
// draw the lines and repeat them in that set too.
TEST(Tmux, WithXterm256colorInsideInAPlainLocaleRepeatsTheRules) {
  ASSERT_TRUE(installed("tmux")) << "tmux is not installed (tools/deps test installs it)";
  Tmux tmux("xterm-256color", "C");
  EXPECT_EQ(tmux.size(), "80x25\n");
  walk(tmux, "C");
}

// Under tmux's status line in a terminal of 24 rows the program has 23: the header's five rows,
// all 17 pane rows and the key line stand there, the two rules giving way, through line and page
// steps; the status line stays below.
TEST(Tmux, UnderItsStatusLineIn24RowsShowsTheWholePaneAndTheKeyLine) {
  ASSERT_TRUE(installed("tmux")) << "tmux is not installed (tools/deps test installs it)";
  AttachedTmux tmux;
  tmux.clock().release();
  e2e::Session reference(e2e::in(kSampleDir));
  const Step steps[] = {
      {"message 2", "", 1, kFirst}, {"+ to message 5, of 256 lines", "++", 1, "Message : 5"},
      {"Down", "D", 7, "002 "},     {"PgDn", "N", 7, "018 "},
      {"Up", "U", 7, "017 "},
  };
  for (const Step& step : steps) {
    reference.send(xterm_keys(step.keys));
    tmux.type(step.keys);
    ASSERT_TRUE(reference.wait_row(step.row, step.text)) << step.name;
    reference.settle();
    // The reference's rows that tests/golden/rows.txt shows on 23 rows (1-5, 7-23 and 25).
    std::vector<std::string> want;
    for (const int from : support::message_rows(23)) want.push_back(reference.row(from + 1));
    std::vector<std::string> got;
    const bool same = tmux.wait(
        [&] {
          got.clear();
          for (int y = 1; y <= 23; ++y) got.push_back(tmux.row(y));
          return got == want;
        },
        5s);
    EXPECT_TRUE(same) << step.name;
    if (!same) {
      for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << step.name << ", row " << i + 1;
      return;
    }
    EXPECT_NE(tmux.row(23).find("<ESC> Exit"), std::string::npos) << step.name;
    EXPECT_NE(tmux.row(24), "") << "tmux's status line";
  }
  tmux.type("E");
  reference.send(e2e::kEsc);
  EXPECT_EQ(reference.wait_exit(3s), 0);
  EXPECT_EQ(tmux.status(), "status 0 modes same TERM tmux-256color\n");
}

// GNU screen without any configuration, with Debian's own /etc/screenrc (as its package installs
// it: neither has an alternate screen, so that screen keeps in the window's history whatever a
// scroll or a clear takes away), and with its alternate screen on.
void PrintTo(const ScreenSetup& setup, std::ostream* os) {
  *os << setup.name;
}

class GnuScreens : public testing::TestWithParam<ScreenSetup> {};

TEST_P(GnuScreens, ShowEveryStepAsAnXtermDoesAndKeepNothingInTheHistory) {
  ASSERT_TRUE(installed("screen")) << "GNU screen is not installed (tools/deps test installs it)";
  // screen denies the user of that name every command, the bindings among them by which it
  // turns the terminal's cursor and page keys into the window's, so those keys never arrive.
  if (const passwd* user = ::getpwuid(::getuid()); user && std::string(user->pw_name) == "nobody")
    GTEST_SKIP() << "GNU screen lets the user nobody run no command, its key bindings included";
  if (::access(GetParam().system_screenrc, R_OK) != 0)
    GTEST_SKIP() << "no " << GetParam().system_screenrc << " (package screen)";
  GnuScreen screen(GetParam());
  walk(screen);
}

INSTANTIATE_TEST_SUITE_P(Setups, GnuScreens,
                         testing::Values(ScreenSetup{"NoConfiguration", "/dev/null", ""},
                                         ScreenSetup{"DebiansScreenrc", "/etc/screenrc", ""},
                                         ScreenSetup{"AltscreenOn", "/dev/null", "altscreen on\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
