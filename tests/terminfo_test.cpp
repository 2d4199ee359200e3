// Tests of our own terminfo reading: every entry of the system database read as libtinfo reads
// it, its strings filled in as tiparm fills them and their padding left out as tputs leaves it
// out, the lookup rules on hand-made databases, malformed entries refused without a read
// outside their bytes, and the strings the presenter prepares from an entry.
#include "console/terminal/terminfo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "console/terminal/caps.h"
#include "console/terminal/terminfo_internal.h"
#include "console/terminal/tparm.h"
#include "tests/support/terminfo_text.h"

// term.h turns capability names (lines, columns, bell, ...) into macros, so it comes last.
#include <term.h>
#include <termcap.h>

namespace {

namespace fs = std::filesystem;
using terminal::Error;
using terminal::Terminfo;

const char* const kSystemDirectories[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};

// Bytes made readable in a failure message.
std::string visible(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F && u != '\\') {
      out += c;
    } else {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", u);
      out += octal;
    }
  }
  return out;
}

// Sets or clears environment variables for one test and puts them back after it.
class ScopedEnvironment {
 public:
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }
  void set(const char* name, const std::string& value) {
    save(name);
    ::setenv(name, value.c_str(), 1);
  }
  void clear(const char* name) {
    save(name);
    ::unsetenv(name);
  }

 private:
  void save(const char* name) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Leaves the system database as the only one, for libtinfo and for us alike, and no screen
// size or command character from the environment.
void system_database_only(ScopedEnvironment& env) {
  for (const char* name : {"TERMINFO", "TERMINFO_DIRS", "LINES", "COLUMNS", "CC"}) env.clear(name);
  env.set("HOME", "/nonexistent-home-for-terminfo-test");
}

// One name for each distinct entry of the system database, as a lookup by that name finds it.
std::vector<std::string> system_entries() {
  std::set<std::string> names;
  std::set<std::pair<dev_t, ino_t>> files;
  std::vector<std::string> result;
  for (const char* dir : kSystemDirectories) {
    std::error_code ec;
    for (const auto& leaf : fs::directory_iterator(dir, ec)) {
      if (!leaf.is_directory(ec)) continue;
      for (const auto& file : fs::directory_iterator(leaf.path(), ec)) {
        const std::string name = file.path().filename().string();
        if (name.empty() || name[0] == '.' || !names.insert(name).second) continue;
        struct stat st = {};
        if (::stat(file.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (files.insert({st.st_dev, st.st_ino}).second) result.push_back(name);
      }
    }
  }
  return result;
}

// Collects what went wrong over many entries, to report the first few.
class Mismatches {
 public:
  void add(std::string what) {
    ++count_;
    if (shown_.size() < 25) shown_.push_back(std::move(what));
  }
  bool empty() const { return count_ == 0; }
  std::string report() const {
    std::string out = std::to_string(count_) + " mismatches, first ones:\n";
    for (const auto& s : shown_) out += "  " + s + "\n";
    return out;
  }

 private:
  std::size_t count_ = 0;
  std::vector<std::string> shown_;
};

// Opens libtinfo's view of the entry of name in cur_term, as setupterm leaves it; false when
// libtinfo refuses the type (it takes none with the generic flag gn that cannot address the
// cursor). Output to /dev/null, so no screen size comes from a terminal.
bool libtinfo_entry(const std::string& name, int fd) {
  if (cur_term != nullptr) del_curterm(cur_term);
  int status = 0;
  setupterm(name.c_str(), fd, &status);
  return cur_term != nullptr;
}

class DevNull {
 public:
  DevNull() : fd_(::open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
  ~DevNull() {
    if (cur_term != nullptr) del_curterm(cur_term);
    ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

TEST(TerminfoDatabase, EveryEntryReadsAsLibtinfoReadsIt) {
  ScopedEnvironment env;
  system_database_only(env);
  const std::vector<std::string> entries = system_entries();
  ASSERT_GT(entries.size(), 100u) << "the system terminfo database seems missing";
  DevNull out;
  Mismatches wrong;
  for (const std::string& name : entries) {
    Terminfo ours;
    Error problem;
    if (!terminal::read_terminfo(name, ours, problem)) {
      wrong.add(name + ": not read: " + problem.reason);
      continue;
    }
    if (!libtinfo_entry(name, out.fd())) {
      if (!ours.flag("gn")) wrong.add(name + ": libtinfo refuses it, yet it is not generic");
      continue;
    }
    for (const std::string_view cap : terminal::boolean_names()) {
      const std::string c(cap);
      if (ours.flag(cap) != (tigetflag(c.c_str()) == 1)) wrong.add(name + ": boolean " + c);
    }
    for (const std::string_view cap : terminal::number_names()) {
      const std::string c(cap);
      int expected = tigetnum(c.c_str());
      // setupterm puts the screen size in place of lines and cols: with no terminal and no
      // LINES or COLUMNS, the entry's own, or 24 by 80 when it has none.
      if (c == "lines" && expected == 24 && ours.number(cap) <= 0) expected = ours.number(cap);
      if (c == "cols" && expected == 80 && ours.number(cap) <= 0) expected = ours.number(cap);
      if (ours.number(cap) != expected)
        wrong.add(name + ": number " + c + " " + std::to_string(ours.number(cap)) +
                  " != " + std::to_string(expected));
    }
    for (const std::string_view cap : terminal::string_names()) {
      const std::string c(cap);
      const char* theirs = tigetstr(c.c_str());
      if (theirs == reinterpret_cast<char*>(-1)) theirs = nullptr;
      const char* mine = ours.text(cap);
      if ((mine == nullptr) != (theirs == nullptr) ||
          (mine != nullptr && std::strcmp(mine, theirs) != 0))
        wrong.add(name + ": string " + c);
    }
  }
  EXPECT_TRUE(wrong.empty()) << wrong.report();
}

// ---- The language of the strings, against libtinfo's ----

// Parameter sets for the comparison with tiparm: cursor positions, counts, colours, the nine
// attribute flags of sgr, and values out of the usual ranges.
const std::vector<std::vector<int>> kParameterSets = {
    {0, 0},
    {1, 1},
    {4, 0},
    {7, 23},
    {24, 79},
    {15, 8},
    {255, 3},
    {79, 24},
    {1, 2, 3, 4, 5, 6, 7, 8, 9},
    {1, 0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 0, 1, 0, 1, 0},
    {-1, 1000},
    {100000, 65},
};

// Whether cap takes a string parameter (%s or %l), which our tparm refuses and the program never
// gives: such strings are left out of the comparison. None of the strings the program fills in
// (cup, csr, setaf, setab, hpa, vpa, cuf, cub, cud, cuu, ech, rep, indn, rin, il, dl) takes one
// in any entry of the database; pfkey, pln and the like do.
bool takes_text(const char* cap) {
  for (const char* p = std::strchr(cap, '%'); p != nullptr; p = std::strchr(p + 1, '%')) {
    if (p[1] == '%') {
      ++p;
      continue;
    }
    const char* op = p + 1 + std::strspn(p + 1, ":-# 0123456789.");
    if (*op == 's' || *op == 'l') return true;
  }
  return false;
}

// tiparm's result for cap, or nullopt when it refuses. Every string of ours starts with the
// variables %PA..%PZ at zero, so libtinfo's, which last from one string to the next, are set to
// zero first.
std::optional<std::string> tiparm_result(const char* cap, const std::vector<int>& set) {
  static const std::string kZeroed = [] {
    std::string s;
    for (char v = 'A'; v <= 'Z'; ++v) s.append("%{0}%P").push_back(v);
    return s;
  }();
  tiparm(kZeroed.c_str());
  int a[9] = {};
  for (std::size_t k = 0; k < 9 && k < set.size(); ++k) a[k] = set[k];
  const char* result = tiparm(cap, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
  if (result == nullptr) return std::nullopt;
  return std::string(result);
}

// Our tparm's result for cap, in a buffer of exactly the size it asks for.
std::string tparm_result(const char* cap, const std::vector<int>& set) {
  const std::size_t n = terminal::tparm(cap, set.data(), int(set.size()), nullptr, 0);
  std::vector<char> out(n);
  EXPECT_EQ(terminal::tparm(cap, set.data(), int(set.size()), out.data(), n), n);
  return std::string(out.data(), n);
}

// Every parametrised string of every entry, with its padding left out first as the program
// leaves it out, fills in as tiparm fills it. The program's route (padding out, then the
// parameters) differs from libtinfo's (tiparm, then tputs taking the padding out) only where a
// parameter makes a '$', which tputs reads as part of a delay: coco3's cup at row 4, whose row
// byte '$' stands before the capability's own $<2/>, is one.
TEST(TerminfoDatabase, EveryParametrisedStringFillsInAsTiparmFillsIt) {
  ScopedEnvironment env;
  system_database_only(env);
  DevNull out;
  Mismatches wrong, unexplained;
  static constexpr std::string_view kCoco3Cup = "\002%p2%' '%+%c%p1%' '%+%c$<2/>";
  bool coco3_seen = false;
  for (const std::string& name : system_entries()) {
    Terminfo ours;
    Error problem;
    if (!terminal::read_terminfo(name, ours, problem) || !libtinfo_entry(name, out.fd())) continue;
    for (const std::string_view cap : terminal::string_names()) {
      const char* text = ours.text(cap);
      if (text == nullptr || std::strchr(text, '%') == nullptr || takes_text(text)) continue;
      const std::string source = support::without_padding(text, terminal::PaddingIn::unfilled);
      for (const auto& set : kParameterSets) {
        const auto expected = tiparm_result(source.c_str(), set);
        if (!expected) continue;
        const std::string got = tparm_result(source.c_str(), set);
        std::string params;
        for (const int p : set) params += std::to_string(p) + ",";
        const std::string what = name + ": " + std::string(cap) + "=" + visible(text) + " (" +
                                 params + "): " + visible(got);
        if (got != *expected) wrong.add(what + " != " + visible(*expected));
        const auto filled_first = tiparm_result(text, set);
        if (!filled_first || support::without_padding(*filled_first) == got) continue;
        if (got.find('$') == std::string::npos) unexplained.add(what);
        if (std::string_view(text) == kCoco3Cup && set[0] == 4) coco3_seen = true;
      }
    }
  }
  EXPECT_TRUE(wrong.empty()) << wrong.report();
  EXPECT_TRUE(unexplained.empty()) << "libtinfo's route differs: " << unexplained.report();
  EXPECT_TRUE(coco3_seen) << "coco3's cup at row 4 should read differently by libtinfo's route";
}

}  // namespace

// tputs waits for the padding of a terminal without a pad character by napms, which libtinfo
// calls through the dynamic linker; the comparison of what tputs writes needs none of those
// waits, so this test program's own napms returns at once.
extern "C" int napms(int) {
  return 0;
}

namespace {

std::string* tputs_target = nullptr;
int tputs_put(int c) {
  tputs_target->push_back(static_cast<char>(c));
  return c;
}

TEST(TerminfoDatabase, EveryStringLosesItsPaddingAsTputsLeavesItOut) {
  ScopedEnvironment env;
  system_database_only(env);
  DevNull out;
  Mismatches wrong;
  std::string theirs;
  tputs_target = &theirs;
  for (const std::string& name : system_entries()) {
    Terminfo ours;
    Error problem;
    if (!terminal::read_terminfo(name, ours, problem) || !libtinfo_entry(name, out.fd())) continue;
    // At no line speed tputs sends no pad characters, and napms (below) waits for nothing: it
    // writes what is left of the string.
    ospeed = 0;
    for (const std::string_view cap : terminal::string_names()) {
      const char* text = ours.text(cap);
      if (text == nullptr) continue;
      theirs.clear();
      tputs(text, 1, tputs_put);
      const std::string mine = support::without_padding(text);
      if (mine != theirs)
        wrong.add(name + ": " + std::string(cap) + "=" + visible(text) + ": " + visible(mine) +
                  " != " + visible(theirs));
    }
  }
  tputs_target = nullptr;
  EXPECT_TRUE(wrong.empty()) << wrong.report();
}

// Random strings of the % language (numeric parameters, printf conversions printf takes, the
// variables, delays among them) give what tiparm gives, once the delays are out.
TEST(Tparm, RandomStringsAsTiparm) {
  ScopedEnvironment env;
  system_database_only(env);
  DevNull out;
  ASSERT_TRUE(libtinfo_entry("xterm", out.fd()));
  static const char* const kTokens[] = {
      "a",   ";",    "[",    "$",    "<",      ">",    "5",   "*",   "/",    "%%",
      "%p1", "%p2",  "%p3",  "%p9",  "%p0",    "%PA",  "%gA", "%Pb", "%gb",  "%PZ",
      "%gZ", "%'x'", "%{0}", "%{7}", "%{300}", "%{12", "%+",  "%-",  "%*",   "%/",
      "%m",  "%&",   "%|",   "%^",   "%=",     "%<",   "%>",  "%A",  "%O",   "%!",
      "%~",  "%i",   "%?",   "%t",   "%e",     "%;",   "%z",  "%",   "$<5>", "$<2*/>",
  };
  std::mt19937 random(20240613);
  auto pick = [&random](int n) { return int(random() % unsigned(n)); };
  auto conversion = [&]() {
    std::string c = "%";
    const bool colon = pick(3) == 0;
    if (colon) c += ':';
    if (colon && pick(2)) c += '-';
    if (pick(4) == 0) c += '#';
    if (pick(5) == 0) c += ' ';
    if (pick(4) == 0) c += '0';
    if (pick(3) == 0) c += std::to_string(1 + pick(12));
    if (pick(4) == 0) c.append(".").append(std::to_string(pick(5)));  // not "." + : -Wrestrict
    c += "cdoxX"[pick(5)];
    return c;
  };
  Mismatches wrong;
  for (int round = 0; round < 20000; ++round) {
    std::string cap;
    const int length = 1 + pick(14);
    for (int t = 0; t < length; ++t)
      cap += pick(3) == 0 ? conversion() : std::string(kTokens[pick(std::size(kTokens))]);
    cap = support::without_padding(cap, terminal::PaddingIn::unfilled);
    std::vector<int> set;
    for (int k = 0; k < 9; ++k) set.push_back(pick(304) - 3);
    const auto expected = tiparm_result(cap.c_str(), set);
    ASSERT_TRUE(expected) << cap;
    const std::string got = tparm_result(cap.c_str(), set);
    if (got != *expected)
      wrong.add(visible(cap) + ": " + visible(got) + " != " + visible(*expected));
  }
  EXPECT_TRUE(wrong.empty()) << wrong.report();
}

// ---- The language case by case ----

struct Filled {
  const char* cap;
  std::vector<int> params;
  std::string_view expected;
};

TEST(Tparm, EachPartOfTheLanguage) {
  const Filled cases[] = {
      {"\033[%i%p1%d;%p2%dH", {4, 9}, "\033[5;10H"},
      {"%%", {}, "%"},
      {"%p1%c", {65}, "A"},
      {"%p1%c", {0}, "\200"},  // a NUL would end the string: tparm sends 0200 instead
      {"a%p1%cb", {256}, "a"},
      {"%p1%d|%p1%3d|%p1%:-3d|%p1%03d|%p1%.2d|%p1% d", {7}, "7|  7|7  |007|07| 7"},
      {"%p1%d", {-5}, "-5"},
      {"%p1%x %p1%X %p1%o %p1%#x %p1%#o %p1%#5x", {255}, "ff FF 377 0xff 0377  0xff"},
      {"%p1%.0d|", {0}, "|"},
      {"%?%p1%t yes%e no%;", {1}, " yes"},
      {"%?%p1%t yes%e no%;", {0}, " no"},
      {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {1}, "one"},
      {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {2}, "two"},
      {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {3}, "other"},
      {"%?%p1%t%?%p2%tAB%eA%;%eN%;", {1, 1}, "AB"},
      {"%?%p1%t%?%p2%tAB%eA%;%eN%;", {1, 0}, "A"},
      {"%?%p1%t%?%p2%tAB%eA%;%eN%;", {0, 1}, "N"},
      {"%?%p1%t100%%%;", {1}, "100%"},
      {"%p1%p2%+%d %p1%p2%-%d %p1%p2%*%d %p1%p2%/%d %p1%p2%m%d", {9, 4}, "13 5 36 2 1"},
      {"%p1%{0}%/%d %p1%{0}%m%d", {9}, "0 0"},
      {"%p1%p2%&%d %p1%p2%|%d %p1%p2%^%d", {6, 3}, "2 7 5"},
      {"%p1%p2%<%d%p1%p2%>%d%p1%p2%=%d%p1%p2%A%d%p1%p2%O%d", {0, 2}, "10001"},
      {"%p1%!%d %p1%~%d", {0}, "1 -1"},
      {"%{42}%d %'x'%c %'x'%d", {}, "42 x 120"},
      {"%p2%p1%d%d", {1, 2}, "12"},
      // The variables last for one string, as P4's cup keeps a column in %Pc; every string
      // starts with all of them at zero.
      {"%p1%Pa%ga%ga%+%d", {5}, "10"},
      {"%p1%PA%gA%d", {7}, "7"},
      {"%ga%d%gA%d", {}, "00"},
      // A string that names no parameter pops the first two in order, as termcap did; %i there
      // adds one to the two bottom frames of the stack, which ncurses fills last-first.
      {"%d;%d", {1, 2}, "1;2"},
      {"%i%d;%d", {1, 2}, "3;2"},
      // Popping an empty stack gives 0; a push onto a full one is lost.
      {"%d%d", {}, "00"},
      {"%p1%d%p2", {3}, "3"},
      // Padding is not tparm's: it comes out of the capability first.
      {"\033[%p1%dA$<5>", {2}, "\033[2A$<5>"},
  };
  for (const Filled& c : cases) {
    char out[256];
    const std::size_t n =
        terminal::tparm(c.cap, c.params.data(), int(c.params.size()), out, sizeof out);
    EXPECT_EQ(std::string_view(out, n), c.expected) << visible(c.cap);
  }
}

// A string that takes a string parameter, or a conversion printf would not take, gives nothing;
// one longer than the room tells its length and writes what fits.
TEST(Tparm, RefusesWhatItCannotFillIn) {
  const int params[] = {12345, 2};
  char out[16] = {};
  for (const char* refused : {"%p1%s", "%p1%l%d", "%p1%d=%p2%s", "%p1%3#d", "%p1%.2 d",
                              static_cast<const char*>(nullptr)})
    EXPECT_EQ(terminal::tparm(refused, params, 2, out, sizeof out), 0u)
        << visible(refused ? refused : "null");
  EXPECT_EQ(terminal::tparm("%p1%d", params, 1, out, 4), 5u);
  EXPECT_EQ(std::string_view(out, 5), std::string_view("1234\0", 5))
      << "the fifth byte is not written";
  EXPECT_EQ(terminal::tparm("%p1%d", params, 1, out, 5), 5u);
  EXPECT_EQ(terminal::tparm("%p1%20d", params, 1, out, sizeof out), 20u);
  EXPECT_EQ(std::string_view(out, 16), std::string(15, ' ') + '1');
}

TEST(WithoutPadding, AsTputsReadsIt) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a$<5>b", "ab"},       {"a$<5.3*/>b", "ab"},
      {"a$<5/*>b", "ab"},     {"a$<.>b", "ab"},
      {"$<10>", ""},          {"a$<5x>b", "a>b"},
      {"a$b", "a$b"},         {"a$", "a$"},
      {"a$<", "a$<"},         {"a$<x>b", "a$<x>b"},
      {"a$<5", "a$<5"},       {"a$<3$<5>>b", "a<5>>b"},
      {"a$$<5>b", "a$$<5>b"}, {"\033[H\033[2J", "\033[H\033[2J"},
  };
  for (const auto& [text, expected] : cases) {
    char out[32];
    EXPECT_EQ(std::string_view(out, terminal::without_padding(text, out, sizeof out)), expected)
        << visible(text);
  }
  char small[2];
  EXPECT_EQ(terminal::without_padding("abc", small, sizeof small), 0u);
}

// The fault padding taken out last made: a cup like coco3's, whose delay follows the row byte.
// At row 4 that byte is '$', which tputs reads with the delay's "$<", so the delay reached the
// screen as text. Taken out of the capability first, the delay goes and the row stays.
TEST(WithoutPadding, ComesOutBeforeTheParameters) {
  const char* cup = "\002%p2%' '%+%c%p1%' '%+%c$<2/>";
  EXPECT_EQ(support::expanded(cup, 4, 0), "\002 $");
  EXPECT_EQ(support::expanded(cup, 5, 4), "\002$%");
  EXPECT_EQ(support::expanded(cup, 0, 0), "\002  ");
  const int at_row_4[] = {4, 0};
  char filled_first[32];
  const std::size_t n = terminal::tparm(cup, at_row_4, 2, filled_first, sizeof filled_first);
  EXPECT_EQ(support::without_padding(std::string_view(filled_first, n)), "\002 $$<2/>")
      << "the route that shows the fault";
}

// ---- Compiled entries made by hand ----

using terminal::kCancelled;

// The source of a hand-made entry, and bytes after its standard part, which the reader passes
// over (an extended part, say).
struct Source : terminal::TerminfoSource {
  Source() { names = "tarnwick-test|entry made by the terminfo test"; }
  std::string extended = "";
};

// The compiled entry of source, by the writer the built-in entry is made with; standard_size is
// set to the length of its standard part.
std::string compiled(const Source& source, std::size_t* standard_size = nullptr) {
  std::string out;
  Error error;
  if (!terminal::compile_terminfo(source, out, error)) ADD_FAILURE() << error.reason;
  if (standard_size) *standard_size = out.size();
  if (out.size() % 2 != 0) out += '\0';
  return out + source.extended;
}

Source sample_source() {
  Source s;
  s.flags = {{"am", 1}, {"xenl", 1}, {"bce", 0}, {"km", kCancelled}};
  s.numbers = {{"cols", 80}, {"lines", 25}, {"colors", 8}, {"pairs", kCancelled}};
  s.strings = {{"cup", "\033[%i%p1%d;%p2%dH"},
               {"clear", "\033[H\033[2J$<50>"},
               {"el", std::nullopt},
               {"kcuu1", "\033OA"},
               {"setaf", "\033[3%p1%dm"}};
  s.extended = std::string("\x02\x00\x01\x00\x00\x00\x03\x00\x07\x00junk", 14);
  return s;
}

// Parses bytes held in a block of exactly their size, so that a read past them is caught.
bool parse_exactly(std::string_view bytes, Terminfo& out, Error& error) {
  const std::vector<char> block(bytes.begin(), bytes.end());
  return terminal::parse_terminfo(std::string_view(block.data(), block.size()), out, error);
}

// What the format cannot hold is refused by name, never written as something else: a capability
// terminfo lacks, a number past 16 bits in the legacy format, a negative one that is not
// cancelled.
TEST(CompileTerminfo, RefusesWhatTheFormatCannotHold) {
  Source boolean, string, past_16_bits, negative;
  boolean.flags = {{"no-such", 1}};
  string.strings = {{"cupp", "x"}};
  past_16_bits.numbers = {{"colors", 0x10000}};
  negative.numbers = {{"cols", -5}};
  const std::pair<const Source*, std::string> cases[] = {
      {&boolean, "terminfo has no capability named no-such"},
      {&string, "terminfo has no capability named cupp"},
      {&past_16_bits, "the number 65536 of colors does not fit the format"},
      {&negative, "the number -5 of cols does not fit the format"},
  };
  for (const auto& [source, reason] : cases) {
    std::string out;
    Error error;
    EXPECT_FALSE(terminal::compile_terminfo(*source, out, error)) << reason;
    EXPECT_EQ(error.reason, reason);
  }
  past_16_bits.wide = true;
  std::string out;
  Error error;
  EXPECT_TRUE(terminal::compile_terminfo(past_16_bits, out, error)) << "32-bit numbers hold it";
}

TEST(ParseTerminfo, ReadsBothFormats) {
  for (const bool wide : {false, true}) {
    Source s = sample_source();
    s.wide = wide;
    if (wide) s.numbers.push_back({"colors", 0x1000000});
    Terminfo t;
    Error error;
    ASSERT_TRUE(parse_exactly(compiled(s), t, error)) << error.reason;
    EXPECT_TRUE(t.flag("am"));
    EXPECT_TRUE(t.flag("xenl"));
    EXPECT_FALSE(t.flag("bce"));
    EXPECT_FALSE(t.flag("km"));  // a cancelled boolean
    EXPECT_FALSE(t.flag("bw"));  // absent
    EXPECT_FALSE(t.flag("no-such-name"));
    EXPECT_EQ(t.number("cols"), 80);
    EXPECT_EQ(t.number("lines"), 25);
    EXPECT_EQ(t.number("colors"), wide ? 0x1000000 : 8);
    EXPECT_EQ(t.number("pairs"), -1);  // cancelled
    EXPECT_EQ(t.number("it"), -1);     // absent
    EXPECT_EQ(t.number("am"), -1);     // not a number's name
    EXPECT_STREQ(t.text("cup"), "\033[%i%p1%d;%p2%dH");
    EXPECT_STREQ(t.text("clear"), "\033[H\033[2J$<50>");
    EXPECT_STREQ(t.text("setaf"), "\033[3%p1%dm");
    EXPECT_EQ(t.text("el"), nullptr);    // cancelled
    EXPECT_EQ(t.text("cuu1"), nullptr);  // absent, before the last one given
    EXPECT_EQ(t.text("kf1"), nullptr);   // absent, after it
    EXPECT_EQ(t.text("colors"), nullptr);
  }
}

TEST(ParseTerminfo, RefusesEveryTruncationOfTheStandardPart) {
  std::size_t standard = 0;
  const std::string bytes = compiled(sample_source(), &standard);
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    Terminfo t;
    Error error;
    EXPECT_EQ(parse_exactly(std::string_view(bytes).substr(0, n), t, error), n >= standard)
        << "at " << n << " of " << bytes.size() << ": " << error.reason;
  }
}

TEST(ParseTerminfo, MalformedEntries) {
  const std::string good = compiled(sample_source());
  // Where the string offsets lie in good, by its header: names, booleans, a pad to an even
  // byte, numbers.
  auto header = [&good](int field) {
    return std::size_t(static_cast<unsigned char>(good[2 * field]) |
                       static_cast<unsigned char>(good[2 * field + 1]) << 8);
  };
  const std::size_t offsets = (12 + header(1) + header(2) + 1) / 2 * 2 + 2 * header(3);
  const auto names = terminal::string_names();
  const std::size_t cup =
      offsets + 2 * std::size_t(std::find(names.begin(), names.end(), "cup") - names.begin());
  const int table_size = int(header(5));
  struct Case {
    const char* what;
    std::size_t at;
    int value;
    bool accepted;
  };
  const Case cases[] = {
      {"bad magic", 0, 0433, false},
      {"negative name size", 2, -5, false},
      {"more booleans than terminfo has", 4, 45, false},
      {"more numbers than terminfo has", 6, 40, false},
      {"more strings than terminfo has", 8, 415, false},
      {"negative string table size", 10, -1, false},
      {"string table past the end", 10, 30000, false},
      {"offset at the table's end", cup, table_size, false},
      {"offset below -2", cup, -3, false},
      {"offset past the table's end (absent)", cup, table_size + 1, true},
      {"offset -2 (cancelled)", cup, -2, true},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    bytes[c.at] = char(c.value & 0xFF);
    bytes[c.at + 1] = char((c.value >> 8) & 0xFF);
    Terminfo t;
    Error error;
    EXPECT_EQ(parse_exactly(bytes, t, error), c.accepted) << c.what;
    if (c.accepted) {
      EXPECT_EQ(t.text("cup"), nullptr) << c.what;
      EXPECT_STREQ(t.text("kcuu1"), "\033OA") << c.what;
    } else {
      EXPECT_FALSE(error.reason.empty()) << c.what;
    }
  }
  // A string whose NUL would lie outside the table is taken as absent.
  Source s;
  s.strings = {{"cup", "\033[H"}};
  std::size_t standard = 0;
  std::string bytes = compiled(s, &standard);
  bytes[standard - 1] = 'X';
  Terminfo t;
  Error error;
  ASSERT_TRUE(parse_exactly(bytes.substr(0, standard), t, error)) << error.reason;
  EXPECT_EQ(t.text("cup"), nullptr);
}

TEST(ParseTerminfo, CorruptedRealEntriesAreNeverReadOutside) {
  ScopedEnvironment env;
  system_database_only(env);
  Terminfo xterm;
  Error problem;
  ASSERT_TRUE(terminal::read_terminfo("xterm", xterm, problem)) << problem.reason;
  std::string good;
  for (const char* dir : kSystemDirectories) {
    std::ifstream in(std::string(dir) + "/x/xterm", std::ios::binary);
    if (in) good.assign(std::istreambuf_iterator<char>(in), {});
    if (!good.empty()) break;
  }
  ASSERT_GT(good.size(), 100u);
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = good;
    for (int k = 0, n = 1 + int(random() % 4); k < n; ++k) {
      // The header and the offsets most often, where a change moves everything.
      const std::size_t at = random() % 2 ? random() % 12 : random() % bytes.size();
      bytes[at] = char(random());
    }
    bytes.resize(random() % 3 ? bytes.size() : random() % bytes.size());
    Terminfo t;
    Error error;
    if (parse_exactly(bytes, t, error)) {
      for (const std::string_view cap : terminal::string_names()) {
        if (const char* s = t.text(cap)) {
          EXPECT_LT(std::strlen(s), bytes.size());
        }
      }
    } else {
      EXPECT_FALSE(error.reason.empty());
    }
  }
}

// ---- Finding the entry ----

class Lookup : public ::testing::Test {
 protected:
  Lookup() {
    root_ = fs::temp_directory_path() / ("terminfo_test." + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    for (const char* name : {"TERMINFO", "TERMINFO_DIRS"}) env_.clear(name);
    env_.set("HOME", dir("home"));
  }
  ~Lookup() override { fs::remove_all(root_); }

  // A directory under the test's own root, made if need be.
  std::string dir(const std::string& name) {
    fs::create_directories(root_ / name);
    return (root_ / name).string();
  }
  // Puts an entry of term with the given cols under directory, in the first-character
  // subdirectory or its hex form.
  std::string put(const std::string& directory, const std::string& term, int cols,
                  bool hex = false) {
    Source s;
    s.names = term + "|made by the test";
    s.numbers = {{"cols", cols}};
    return put_bytes(directory, term, compiled(s), hex);
  }
  std::string put_bytes(const std::string& directory, const std::string& term,
                        const std::string& bytes, bool hex = false) {
    char leaf[3];
    std::snprintf(leaf, sizeof leaf, hex ? "%02x" : "%c", static_cast<unsigned char>(term[0]));
    const fs::path sub = fs::path(directory) / leaf;
    fs::create_directories(sub);
    std::ofstream(sub / term, std::ios::binary) << bytes;
    return (sub / term).string();
  }

  // The cols of the entry read for term, or -100 when none is read.
  int cols_of(const std::string& term) {
    Terminfo t;
    Error problem;
    return terminal::read_terminfo(term, t, problem) ? t.number("cols") : -100;
  }

  ScopedEnvironment env_;
  fs::path root_;
};

TEST_F(Lookup, TerminfoComesFirstButDoesNotEndTheSearch) {
  const std::string mine = dir("mine");
  put(mine, "tarnwick-test", 123);
  env_.set("TERMINFO", mine);
  EXPECT_EQ(cols_of("tarnwick-test"), 123);
  // Its own xterm hides the system's; without one the system's (80 columns) is found after it.
  put(mine, "xterm", 321);
  EXPECT_EQ(cols_of("xterm"), 321);
  env_.set("TERMINFO", dir("empty"));
  EXPECT_EQ(cols_of("xterm"), 80);
}

TEST_F(Lookup, HomeTerminfoAfterTerminfo) {
  put(dir("home/.terminfo"), "tarnwick-test", 2);
  EXPECT_EQ(cols_of("tarnwick-test"), 2);
  put(dir("mine"), "tarnwick-test", 1);
  env_.set("TERMINFO", dir("mine"));
  EXPECT_EQ(cols_of("tarnwick-test"), 1);
}

TEST_F(Lookup, TerminfoDirsInOrderAfterHome) {
  env_.set("TERMINFO_DIRS", dir("b") + ":" + dir("c"));
  put(dir("c"), "tarnwick-test", 3);
  EXPECT_EQ(cols_of("tarnwick-test"), 3);
  put(dir("b"), "tarnwick-test", 2);
  EXPECT_EQ(cols_of("tarnwick-test"), 2);
  put(dir("home/.terminfo"), "tarnwick-test", 1);
  EXPECT_EQ(cols_of("tarnwick-test"), 1);
}

TEST_F(Lookup, DirectoriesInSearchOrder) {
  env_.set("TERMINFO", "/t");
  env_.set("HOME", "/h");
  env_.set("TERMINFO_DIRS", "/d1::/d2:/usr/share/terminfo");
  const std::vector<std::string> expected = {
      "/t", "/h/.terminfo", "/d1", "/etc/terminfo", "/d2", "/usr/share/terminfo", "/lib/terminfo"};
  EXPECT_EQ(terminal::terminfo_directories(), expected);
  env_.clear("TERMINFO");
  env_.clear("HOME");
  env_.clear("TERMINFO_DIRS");
  const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
  EXPECT_EQ(terminal::terminfo_directories(), system);
}

TEST_F(Lookup, HexSubdirectory) {
  env_.set("TERMINFO", dir("mine"));
  const std::string path = put(dir("mine"), "tarnwick-test", 7, true);
  EXPECT_NE(path.find("/74/tarnwick-test"), std::string::npos);
  EXPECT_EQ(cols_of("tarnwick-test"), 7);
}

TEST_F(Lookup, NamesThatCannotBeLookedUp) {
  env_.set("TERMINFO", dir("mine"));
  put(dir("mine"), ".hidden", 1);
  put(dir("mine"), "x", 1);
  const std::string names[] = {
      "", ".", "..", ".hidden", "mine/x", "../x", "x:y", "/etc/passwd", std::string("x\0y", 3)};
  for (const std::string& name : names) {
    Terminfo t;
    Error problem;
    EXPECT_FALSE(terminal::read_terminfo(name, t, problem)) << visible(name);
    EXPECT_EQ(problem.kind, Error::Kind::bad_name) << visible(name);
  }
  Terminfo t;
  Error problem;
  EXPECT_FALSE(terminal::read_terminfo("tarnwick-no-such-terminal", t, problem));
  EXPECT_EQ(problem.kind, Error::Kind::not_found);
  EXPECT_EQ(problem.reason, "no terminfo entry for it");
}

TEST_F(Lookup, MalformedOrUnreadableEntryIsReportedUnlessALaterOneReads) {
  const std::string mine = dir("mine");
  env_.set("TERMINFO", mine);
  const std::string bad = put_bytes(mine, "tarnwick-test", "\032\001 not terminfo at all");
  Terminfo t;
  Error problem;
  EXPECT_FALSE(terminal::read_terminfo("tarnwick-test", t, problem));
  EXPECT_EQ(problem.kind, Error::Kind::failed);
  EXPECT_EQ(problem.reason.rfind(bad + ": ", 0), 0u) << problem.reason;
  EXPECT_EQ(problem.reason.find('\n'), std::string::npos);

  env_.set("TERMINFO_DIRS", dir("later"));
  put(dir("later"), "tarnwick-test", 9);
  EXPECT_EQ(cols_of("tarnwick-test"), 9);

  // A directory where the file should be.
  fs::create_directories(fs::path(mine) / "u" / "unreadable-test");
  EXPECT_FALSE(terminal::read_terminfo("unreadable-test", t, problem));
  EXPECT_EQ(problem.kind, Error::Kind::failed);
  EXPECT_NE(problem.reason.find("/u/unreadable-test: "), std::string::npos) << problem.reason;

  // One longer than an entry may be, whose strings lie past the part that is read.
  Source huge;
  huge.names = "huge-test|" + std::string(20000, 'n');
  huge.strings = {{"cup", std::string(20000, 'c')}};
  put_bytes(mine, "huge-test", compiled(huge));
  EXPECT_FALSE(terminal::read_terminfo("huge-test", t, problem));
  EXPECT_EQ(problem.kind, Error::Kind::failed);
  EXPECT_NE(problem.reason.find("no further than its first 32769 bytes"), std::string::npos)
      << problem.reason;
}

// A file longer than libtinfo reads (32769 bytes) is read as libtinfo reads it, never cut into
// something else: taken whole when its standard part ends within those bytes, whatever follows,
// and refused, with the reason, when it ends past them. Checked against libtinfo's own reading.
TEST_F(Lookup, ALongFileIsReadAsLibtinfoReadsIt) {
  const std::string mine = dir("mine");
  env_.set("TERMINFO", mine);
  env_.set("TERMINFO_DIRS", dir("empty"));
  // An entry whose standard part is size bytes long, all but a few of them its cup.
  auto of_size = [](const std::string& name, std::size_t size) {
    Source s;
    s.names = name;
    s.numbers = {{"cols", 80}};
    std::size_t standard = 0;
    s.strings = {{"cup", ""}};
    compiled(s, &standard);
    s.strings = {{"cup", std::string(size - standard, 'c')}};
    return s;
  };
  Source tail = of_size("long-tail", 100);
  tail.extended = std::string(40000, '\0');  // past what is read; never kept
  const struct {
    const char* name;
    Source source;
    bool read;
  } cases[] = {
      {"standard-32769", of_size("standard-32769", 32769), true},
      {"standard-32770", of_size("standard-32770", 32770), false},
      {"long-tail", tail, true},
  };
  DevNull out;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t standard = 0;
    const std::string bytes = compiled(c.source, &standard);
    ASSERT_GT(bytes.size(), std::size_t{32769});
    put_bytes(mine, c.name, bytes);
    ASSERT_EQ(libtinfo_entry(c.name, out.fd()), c.read) << "libtinfo reads it otherwise";
    Terminfo t;
    Error problem;
    EXPECT_EQ(terminal::read_terminfo(c.name, t, problem), c.read) << problem.reason;
    if (c.read) {
      EXPECT_STREQ(t.text("cup"), tigetstr("cup"));
    } else {
      EXPECT_NE(problem.reason.find("no further than its first 32769 bytes"), std::string::npos)
          << problem.reason;
    }
  }
}

// ---- The strings the presenter prepares from an entry ----

// The caps of hand-made entries, found through $TERMINFO.
class PreparedStrings : public Lookup {
 protected:
  PreparedStrings() { env_.set("TERMINFO", dir("mine")); }

  // The caps of an entry of 80x25 with am and these strings, or null when load_caps refuses it.
  std::unique_ptr<terminal::Caps> caps_with(
      std::vector<std::pair<std::string_view, std::optional<std::string>>> strings) {
    Source s;
    s.names = "tarnwick-test|made by the test";
    s.flags = {{"am", 1}};
    s.numbers = {{"cols", 80}, {"lines", 25}};
    s.strings = std::move(strings);
    put_bytes(dir("mine"), "tarnwick-test", compiled(s));
    auto caps = std::make_unique<terminal::Caps>();
    terminal::Error error;
    if (!terminal::load_caps("tarnwick-test", *caps, error)) {
      ADD_FAILURE() << error.reason;
      return nullptr;
    }
    return caps;
  }
};

// A cup like coco3's, whose delay follows the row byte: at row 4 that byte is '$'. The delay is
// taken out of the capability before the row is filled in, so the '$' stays a row and no "$<2/>"
// reaches the screen (tputs' order, padding after the parameters, wrote it as text).
TEST_F(PreparedStrings, PaddingLeavesEveryParameterByteAlone) {
  const auto caps = caps_with({{"cup", "\002%p2%' '%+%c%p1%' '%+%c$<2/>"}, {"el", "\033K$<5>"}});
  ASSERT_NE(caps, nullptr);
  for (int row = 0; row < conio::kRows; ++row)
    for (const int col : {0, 4, 79})
      EXPECT_EQ((*caps)[caps->cup(row, col)],
                std::string("\002") + static_cast<char>(col + 32) + static_cast<char>(row + 32))
          << row << "," << col;
  EXPECT_EQ((*caps)[caps->el], "\033K");
}

// A string of any length is given room: a cup of 72 kB, longer than any buffer set aside for
// one, loads and is written whole.
TEST_F(PreparedStrings, AStringLongerThanAnyRoomIsGivenIt) {
  std::string cup;
  for (int i = 0; i < 8; ++i) cup += "%p1%9000d";
  cup += "%p2%c";
  const auto caps = caps_with({{"cup", cup}});
  ASSERT_NE(caps, nullptr);
  const std::string_view at = (*caps)[caps->cup(3, 65)];
  ASSERT_EQ(at.size(), 8u * 9000 + 1);
  EXPECT_EQ(at.substr(8999, 9001), "3" + std::string(8999, ' ') + "3");
  EXPECT_EQ(at.back(), 'A');
}

// Every value outside a capability's range gives no string, whatever the entry's colours:
// without any (vt100), no colour has a slot, and none is read past the slots.
TEST(PreparedRanges, HoldAtEveryEdge) {
  ScopedEnvironment env;
  system_database_only(env);
  const int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
  struct Case {
    const char* term;
    int last_colour;  // -1 for none
  };
  for (const Case c : {Case{"vt100", -1}, Case{"xterm", 7}, Case{"xterm-256color", 15}}) {
    SCOPED_TRACE(c.term);
    auto caps = std::make_unique<terminal::Caps>();
    terminal::Error error;
    ASSERT_TRUE(terminal::load_caps(c.term, *caps, error)) << error.reason;
    for (const int i : {c.last_colour + 1, 16, 17, -1, kMin, kMax}) {
      EXPECT_EQ(caps->setaf(i).len, 0u) << i;
      EXPECT_EQ(caps->setab(i).len, 0u) << i;
    }
    if (c.last_colour >= 0) {
      EXPECT_GT(caps->setaf(c.last_colour).len, 0u);
      EXPECT_GT(caps->setab(0).len, 0u);
    }
    for (const int n : {0, conio::kCols + 1, -1, kMin, kMax}) EXPECT_EQ(caps->cuf(n).len, 0u) << n;
    EXPECT_GT(caps->cuf(conio::kCols).len, 0u);
    for (const auto& [row, col] : std::initializer_list<std::pair<int, int>>{
             {-1, 0}, {0, -1}, {conio::kRows, 0}, {0, conio::kCols}, {kMin, kMin}, {kMax, 0}})
      EXPECT_EQ(caps->cup(row, col).len, 0u) << row << "," << col;
    for (const auto& [top, bottom] : std::initializer_list<std::pair<int, int>>{
             {5, 4}, {-1, 3}, {0, conio::kRows}, {kMin, 0}, {0, kMax}})
      EXPECT_EQ(caps->csr(top, bottom).len, 0u) << top << "," << bottom;
    EXPECT_GT(caps->csr(0, conio::kRows - 1).len, 0u);
  }
}

}  // namespace
