// End-to-end tests of hostile and odd message areas on a real terminal: files too short for a
// header, huge files, more entries than a 16-bit count holds, entries that are not regular
// files before or after the scan, names that are not UTF-8, header and text bytes that look like
// terminal commands, and stepping through a thousand messages without losing descriptors or
// memory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/harness.h"
#include "msgbase/scan.h"
#include "support/message_image.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Rows = std::vector<std::pair<int, std::string>>;  // screen row, its exact text

const std::string kEmptyRow = std::string(11, ' ') + "--- EMPTY ---";
const std::string kRule = e2e::rule_of("─");
const std::string kKeyLine =
    std::string(8, ' ') + "<+/-> Next/Prev MSG   <Up/Down Arrow>  <PgUP/PgDN>  <ESC> Exit";

using e2e::in;
using e2e::wait_message;

// The columns a UTF-8 text takes: one per code point.
std::size_t columns(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// A row of two header fields: left at column 1, right at column 50.
std::string two_fields(const std::string& left, const std::string& right) {
  return left + std::string(49 - columns(left), ' ') + right;
}

// A full header with every shown field set, followed by text.
std::string full_message(std::string_view from, std::string_view text) {
  support::Header h{from, "Bob", "Greetings", "01 Jan 90  12:00:00"};
  h.origNet = 2, h.origNode = 3, h.destNet = 4, h.destNode = 5, h.cost = 6;
  h.attribute = 0x0101;  // Priv, Local
  return support::header_image(h) + std::string(text);
}

// The header rows of full_message from the given sender.
Rows full_header_rows(const std::string& from) {
  return {{2, two_fields("From    : " + from + "    2/3", "Date     : 01 Jan 90  12:00:00")},
          {3, two_fields("To      : Bob    4/5", "Cost     : 6")},
          {4, "Subject : Greetings"},
          {5, "Status  : Priv Local"}};
}

// The header rows of a record that is all zero.
const Rows kZeroHeaderRows = {{2, two_fields("From    :     0/0", "Date     :")},
                              {3, two_fields("To      :     0/0", "Cost     : 0")},
                              {4, "Subject :"},
                              {5, "Status  :"}};

Rows operator+(Rows a, const Rows& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out) << "cannot write " << path;
}

// Entries under message names that are no regular file.
void make_fifo(const std::string& path) {
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
}
void make_dir(const std::string& path) {
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
}
void make_link(const std::string& target, const std::string& path) {
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

// A field of /proc/<pid>/status in kB ("VmRSS", "VmHWM"); -1 when it cannot be read.
long status_kb(int pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// The number of open file descriptors of the process.
long open_fds(int pid) {
  std::error_code ec;
  long n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return ec ? -1 : n;
}

// The alternate screen as the program left it, rows joined by line breaks.
std::string left_screen(const e2e::Session& s) {
  std::string out;
  for (int y = 1; y <= 25; ++y) out += s.left_row(y) + "\n";
  return out;
}

void expect_rows(const e2e::Session& s, const Rows& rows) {
  for (const auto& [y, text] : rows) EXPECT_EQ(s.row(y), text) << "row " << y;
}

template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// ---- Areas that are shown ------------------------------------------------------------------

struct ShownCase {
  const char* name;
  std::function<void(const std::string& dir)> make;
  std::string keys;  // sent once the first message is on screen
  int number;        // the message then on row 1
  int bells;         // tones rung by then
  Rows rows;         // exact texts of rows then
};

const std::string kFull = full_message("Ann Sender", "hello\r");

const ShownCase kShownCases[] = {
    {"ZeroByteFileShowsAZeroHeaderAndTheEmptyMarker",
     [](const std::string& d) { write_file(d + "/1.msg", ""); }, "", 1, 0,
     kZeroHeaderRows + Rows{{7, ""}, {11, kEmptyRow}}},
    {"FileOf189BytesShowsTheBytesThatArrivedAndTheEmptyMarker",
     [](const std::string& d) { write_file(d + "/1.msg", kFull.substr(0, 189)); }, "", 1, 0,
     full_header_rows("Ann Sender") + Rows{{7, ""}, {11, kEmptyRow}}},
    {"FileOfExactly190BytesShowsItsHeaderAndTheEmptyMarker",
     [](const std::string& d) { write_file(d + "/1.msg", kFull.substr(0, 190)); }, "", 1, 0,
     full_header_rows("Ann Sender") + Rows{{7, ""}, {11, kEmptyRow}}},
    {"ShortFileAfterAFullMessageShowsNoEarlierSender",
     [](const std::string& d) {
       write_file(d + "/1.msg", kFull);
       write_file(d + "/2.msg", "Zed");
     },
     "+", 2, 0,
     Rows{{2, two_fields("From    : Zed    0/0", "Date     :")}} +
         Rows(kZeroHeaderRows.begin() + 1, kZeroHeaderRows.end()) + Rows{{11, kEmptyRow}}},
    {"FifoDirectoryAndDanglingLinkAreNotListed",
     [](const std::string& d) {
       write_file(d + "/1.msg", kFull);
       make_fifo(d + "/2.msg");
       make_dir(d + "/3.msg");
       make_link("nowhere.msg", d + "/4.msg");
     },
     "+", 1, 1, full_header_rows("Ann Sender") + Rows{{7, "hello"}}},
    {"SymbolicLinkLoopIsNotListed",
     [](const std::string& d) {
       write_file(d + "/1.msg", kFull);
       make_link("9.msg", d + "/9.msg");
     },
     "-", 1, 1, full_header_rows("Ann Sender") + Rows{{7, "hello"}}},
    {"NonUtf8NameWithoutDigitsIsNumberZeroAndLoads0Msg",
     [](const std::string& d) {
       write_file(d + "/\xff\xfe"
                      "7.msg",
                  full_message("Not Me", "wrong\r"));
       write_file(d + "/0.msg", full_message("Zero", "zero\r"));
     },
     "++", 0, 1, full_header_rows("Zero") + Rows{{7, "zero"}}},
    {"NonUtf8BytesAfterTheDigitsKeepTheNumber",
     [](const std::string& d) {
       write_file(d + "/12\xff.msg", full_message("Not Me", "wrong\r"));
       write_file(d + "/12.msg", full_message("Twelve", "twelve\r"));
     },
     "++", 12, 1, full_header_rows("Twelve") + Rows{{7, "twelve"}}},
};

// Test listings name a case rather than dump its bytes.
void PrintTo(const ShownCase& c, std::ostream* os) {
  *os << c.name;
}

class ShownArea : public testing::TestWithParam<ShownCase> {};

TEST_P(ShownArea, ShowsWhatTheTableGives) {
  const ShownCase& c = GetParam();
  support::TempDir area;
  c.make(area.path());
  e2e::Session s(in(area.path()));
  ASSERT_TRUE(s.wait_row(1, "Message : ", 10s)) << s.screen_text();
  s.send(c.keys);
  ASSERT_TRUE(wait_message(s, c.number, c.bells)) << s.screen_text() << "\nbells " << s.bells();
  s.settle();
  expect_rows(s, c.rows);
  EXPECT_EQ(s.row(6), kRule);
  EXPECT_EQ(s.row(25), kKeyLine);
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
}

INSTANTIATE_TEST_SUITE_P(Areas, ShownArea, testing::ValuesIn(kShownCases), case_name<ShownCase>);

// ---- Areas whose message cannot be opened --------------------------------------------------

struct NotFoundCase {
  const char* name;
  std::function<void(const std::string& dir)> make;  // before the start
  std::function<void(const std::string& dir)> swap;  // after the scan, or none for message 1
  std::string file;                                  // the name in the report
  std::string why;  // the reason after the end: the file that refused and what was wrong with it
  bool unreadable = false;  // the case needs the program held to file permissions
};

// 1.msg and 2.msg are listed; swap then turns 2.msg into something else before "+" loads it.
void two_listed(const std::string& d) {
  write_file(d + "/1.msg", full_message("Ann Sender", "one\r"));
  write_file(d + "/2.msg", full_message("Ann Sender", "two\r"));
}
void remove_second(const std::string& d) {
  ASSERT_TRUE(std::filesystem::remove(d + "/2.msg"));
}

const std::string kMissing = std::strerror(ENOENT);
const std::string kNotRegular = "not a regular file";

const NotFoundCase kNotFoundCases[] = {
    {"NonUtf8NameWithoutDigitsLoads0Msg",
     [](const std::string& d) {
       write_file(d + "/\xff\xfe"
                      "7.msg",
                  kFull);
     },
     nullptr, "0.msg", "0.msg: " + kMissing},
    {"NonUtf8TailLoadsTheNumberOfItsDigits",
     [](const std::string& d) { write_file(d + "/12\xff.msg", kFull); }, nullptr, "12.msg",
     "12.msg: " + kMissing},
    {"FileVanishedAfterTheScan", two_listed, remove_second, "2.msg", "2.msg: " + kMissing},
    {"FileTurnedIntoADirectoryAfterTheScan", two_listed,
     [](const std::string& d) {
       remove_second(d);
       make_dir(d + "/2.msg");
     },
     "2.msg", "2.msg: " + kNotRegular},
    // A FIFO without a writer would block an ordinary open or read for ever.
    {"FileTurnedIntoAFifoAfterTheScan", two_listed,
     [](const std::string& d) {
       remove_second(d);
       make_fifo(d + "/2.msg");
     },
     "2.msg", "2.msg: " + kNotRegular},
    {"FileTurnedIntoADanglingLinkAfterTheScan", two_listed,
     [](const std::string& d) {
       remove_second(d);
       make_link("nowhere.msg", d + "/2.msg");
     },
     "2.msg", "2.msg: " + kMissing},
    {"FileTurnedIntoALinkLoopAfterTheScan", two_listed,
     [](const std::string& d) {
       remove_second(d);
       make_link("2.msg", d + "/2.msg");
     },
     "2.msg", "2.msg: " + std::string(std::strerror(ELOOP))},
    {"FileMadeUnreadableAfterTheScan", two_listed,
     [](const std::string& d) { ASSERT_EQ(chmod((d + "/2.msg").c_str(), 0), 0); }, "2.msg",
     "2.msg: " + std::string(std::strerror(EACCES)), true},
    // The name the report gives is the one the number makes; the reason names the file that
    // refused.
    {"UnreadableFileInAnotherCase",
     [](const std::string& d) {
       write_file(d + "/12.MSG", kFull);
       ASSERT_EQ(chmod((d + "/12.MSG").c_str(), 0), 0);
     },
     nullptr, "12.msg", "12.MSG: " + std::string(std::strerror(EACCES)), true},
};

void PrintTo(const NotFoundCase& c, std::ostream* os) {
  *os << c.name;
}

class NotFoundArea : public testing::TestWithParam<NotFoundCase> {};

// The report on the screen and on stderr, then why on a line of its own.
TEST_P(NotFoundArea, EndsWithNotFoundAndStatusOne) {
  const NotFoundCase& c = GetParam();
  if (c.unreadable && !e2e::held_to_permissions())
    GTEST_SKIP() << "running as root without the power to drop capabilities (CAP_SETPCAP)";
  support::TempDir area;
  c.make(area.path());
  e2e::Session s(in(area.path()));
  if (c.swap) {
    ASSERT_TRUE(wait_message(s, 1, 0)) << s.screen_text();
    c.swap(area.path());
    s.send("+");
  }
  ASSERT_EQ(s.wait_exit(5s), 1) << s.screen_text();
  EXPECT_FALSE(s.alt_screen());
  EXPECT_TRUE(s.cursor_visible());
  const std::string report = " " + c.file + " NOT FOUND";
  if (c.swap)  // printed two rows below where the message screen left the cursor
    EXPECT_NE(left_screen(s).find("\n" + report + "\n"), std::string::npos) << left_screen(s);
  else  // printed on the screen the banner cleared
    EXPECT_EQ(s.left_row(3), report) << left_screen(s);
  EXPECT_EQ(s.stderr_text(), "tarnwick: " + c.file + " NOT FOUND\ntarnwick: " + c.why + "\n");
}

INSTANTIATE_TEST_SUITE_P(Areas, NotFoundArea, testing::ValuesIn(kNotFoundCases),
                         case_name<NotFoundCase>);

// ---- Huge files ----------------------------------------------------------------------------

constexpr std::size_t kHugeSize = 100u << 20;  // 100 MB
constexpr long kMemoryBoundKb = 16 * 1024;

// Writes header, then filler repeated up to kHugeSize bytes, then tail; every byte is real data.
void write_huge(const std::string& path, const std::string& head, const std::string& filler,
                const std::string& tail) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::string block;
  while (block.size() < (1u << 20)) block += filler;
  std::size_t written = std::fwrite(head.data(), 1, head.size(), f);
  while (written < kHugeSize)
    written += std::fwrite(block.data(), 1, std::min(block.size(), kHugeSize - written), f);
  written += std::fwrite(tail.data(), 1, tail.size(), f);
  EXPECT_EQ(std::fclose(f), 0);
  EXPECT_EQ(written, kHugeSize + tail.size());
}

TEST(HugeFile, LineFeedsOfAHundredMegabytesBeforeOneLineAreSkipped) {
  support::TempDir area;
  write_huge(area.path() + "/1.msg", full_message("Ann Sender", ""), "\n", "the only line\r");
  e2e::Session s(in(area.path()));
  ASSERT_TRUE(s.wait_row(7, "the only line", 30s)) << s.screen_text();
  s.settle();
  expect_rows(s, full_header_rows("Ann Sender") + Rows{{7, "the only line"}, {8, ""}});
  const long peak = status_kb(s.pid(), "VmHWM");
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, kMemoryBoundKb) << "peak resident size in kB";
  std::printf("[ measure ] peak resident size after 100 MB of line feeds: %ld kB\n", peak);
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
}

TEST(HugeFile, HundredMegabyteMessageKeepsItsFirst256LinesInLittleMemory) {
  support::TempDir area;
  std::string numbered;
  for (int i = 0; i < 300; ++i) numbered += "line " + std::to_string(i) + "\r";
  write_huge(area.path() + "/1.msg", full_message("Ann Sender", numbered), "filler text\r\n", "");
  e2e::Session s(in(area.path()));
  ASSERT_TRUE(s.wait_row(7, "line 0", 30s)) << s.screen_text();
  // PgDn stops where a further page would start past the last line: 240 for 256 lines.
  std::string pages;
  for (int i = 0; i < 20; ++i) pages += e2e::kPgDn;
  s.send(pages);
  ASSERT_TRUE(s.wait_row(7, "line 240")) << s.screen_text();
  s.settle();
  EXPECT_EQ(s.row(22), "line 255");
  EXPECT_EQ(s.row(23), "");
  const long peak = status_kb(s.pid(), "VmHWM");
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, kMemoryBoundKb) << "peak resident size in kB";
  std::printf("[ measure ] peak resident size with a 100 MB message: %ld kB\n", peak);
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
}

// ---- More entries than a 16-bit count ------------------------------------------------------

// N.msg and 0N.msg for N from 1 to 20000: 40,000 entries, each number twice, more than the
// 8192 of a fixed table and more than a signed 16-bit count can hold.
constexpr int kTwiceUpTo = 20000;

void make_doubled_area(const std::string& dir) {
  for (int n = 1; n <= kTwiceUpTo; ++n) {
    const std::string text = "text of " + std::to_string(n) + "\r";
    write_file(dir + "/" + std::to_string(n) + ".msg", full_message("Ann Sender", text));
    write_file(dir + "/0" + std::to_string(n) + ".msg", "");
  }
}

TEST(ManyEntries, FortyThousandEntriesAreAllListedInOrder) {
  support::TempDir area;
  make_doubled_area(area.path());
  ASSERT_EQ(find_em(area.path().c_str(), nullptr), 2 * kTwiceUpTo);
  ASSERT_EQ(msg_numbers.size(), 2u * kTwiceUpTo);
  for (int i = 0; i < 2 * kTwiceUpTo; ++i)
    ASSERT_EQ(msg_numbers[static_cast<std::size_t>(i)], i / 2 + 1) << "entry " << i;
}

TEST(ManyEntries, StepsThroughFortyThousandEntriesWithAToneOnlyPastEitherEnd) {
  support::TempDir area;
  make_doubled_area(area.path());
  e2e::Session s(in(area.path()));
  ASSERT_TRUE(wait_message(s, 1, 0)) << s.screen_text();
  s.send("-");  // before the first entry
  ASSERT_TRUE(wait_message(s, 1, 1)) << s.screen_text();
  // Every step to the last entry, then one beyond it: the only further tone comes last.
  s.send(std::string(2 * kTwiceUpTo - 1, '+'));
  ASSERT_TRUE(wait_message(s, kTwiceUpTo, 1, 60s)) << s.screen_text();
  s.send("+");
  ASSERT_TRUE(wait_message(s, kTwiceUpTo, 2)) << s.screen_text();
  s.settle();
  // 20000.msg sorts with 020000.msg; both load 20000.msg.
  EXPECT_EQ(s.row(7), "text of 20000");
  s.send("--");
  EXPECT_TRUE(wait_message(s, kTwiceUpTo - 1, 2)) << s.screen_text();
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
}

// ---- Terminal commands in a message ---------------------------------------------------------

// Every shown header field and every text line holds a different terminal command, 7-bit and
// 8-bit: each byte must stand as its code page 437 glyph and none may act on the terminal.
TEST(HostileBytes, EveryCommandShowsAsGlyphsAndTheScreenStaysWhole) {
  support::TempDir area;
  const std::string header = support::header_image({
      .from = "\x1b]0;owned\x07",
      .to = "\x1b]52;c;SGk=\x07\x07",
      .subject = "\x1bP1$r\x1b\\\x90q\x9c\x9b"
                 "6n\x1b[?1049l",
      .date = "\x1b]1;icon\x07\x9b?5h",  // 13 of the field's 20 bytes
  });
  area.write("1.msg", header +
                          "\x1b]2;title\x1b\\\r"
                          "\x1b[?1049l\x1b[2J\x1b[6n\r"
                          "\x9b"
                          "31m\x90"
                          "data\x9c\x1bP+q544e\x1b\\\r"
                          "\x1b[21t\x1b]52;p;?\x1b\\\x1b"
                          "c\r");
  e2e::Session s(in(area.path()));
  ASSERT_TRUE(wait_message(s, 1, 0)) << s.screen_text();
  s.settle();
  // The terminal is taken before the banner's title is written; the message's bytes come after.
  const std::size_t taken = s.raw().find(e2e::kBannerTitle);
  ASSERT_NE(taken, std::string::npos) << "no banner";
  const Rows want = {
      {1, "Message : 1"},
      {2, two_fields("From    : ←]0;owned•    0/0", "Date     : ←]1;icon•¢?5h")},
      {3, two_fields("To      : ←]52;c;SGk=••    0/0", "Cost     : 0")},
      {4, "Subject : ←P1$r←\\Éq£¢6n←[?1049l"},
      {5, "Status  :"},
      {6, kRule},
      {7, "←]2;title←\\"},
      {8, "←[?1049l←[2J←[6n"},
      {9, "¢31mÉdata£←P+q544e←\\"},
      {10, "←[21t←]52;p;?←\\←c"},
      {11, ""},
      {23, ""},
      {24, kRule},
      {25, kKeyLine},
  };
  expect_rows(s, want);
  EXPECT_TRUE(s.alt_screen());
  EXPECT_FALSE(s.cursor_visible());
  EXPECT_EQ(s.title_changes(), 0);
  EXPECT_EQ(s.bells(), 0) << "a bell byte in a header field is a glyph";
  // Nothing of the commands reaches the terminal: no string command introduced by ESC, and
  // the output is UTF-8 without C1 controls, so no lone 8-bit byte is taken as a command.
  const std::string raw = s.raw();
  for (std::string_view seq : {"\x1b]", "\x1bP", "\x1b_", "\x1b^", "\x1bX", "\x1b\\",
                               "\x1b"
                               "c",
                               "\x1b[?1049l", "\x1b[6n", "\x1b[21t", "\x1b[?5h"})
    EXPECT_EQ(raw.find(seq, taken), std::string::npos)
        << "sequence " << testing::PrintToString(seq);
  std::string bad;
  for (std::size_t i = 0; i < raw.size();) {
    const unsigned char c = static_cast<unsigned char>(raw[i]);
    const int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + static_cast<std::size_t>(len) <= raw.size();
    for (int k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(raw[i + k]) >> 6) == 2;
    if (ok && len == 2) ok = !(c == 0xC2 && static_cast<unsigned char>(raw[i + 1]) < 0xA0);
    if (!ok) {
      bad = raw.substr(i, 8);
      break;
    }
    i += static_cast<std::size_t>(len);
  }
  EXPECT_EQ(bad, "") << "not UTF-8, or a C1 control, at " << testing::PrintToString(bad);
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
}

// ---- No leak -------------------------------------------------------------------------------

constexpr int kLeakMessages = 1000;
constexpr int kChunk = 111;  // keys per write; the program's row 1 is checked after each

// One pass: "+" to the last message and "-" back to the first, in chunks.
void full_pass(e2e::Session& s) {
  for (int at = 1; at < kLeakMessages;) {
    const int n = std::min(kChunk, kLeakMessages - at);
    s.send(std::string(static_cast<std::size_t>(n), '+'));
    at += n;
    ASSERT_TRUE(wait_message(s, at, s.bells(), 30s)) << s.screen_text();
  }
  for (int at = kLeakMessages; at > 1;) {
    const int n = std::min(kChunk, at - 1);
    s.send(std::string(static_cast<std::size_t>(n), '-'));
    at -= n;
    ASSERT_TRUE(wait_message(s, at, s.bells(), 30s)) << s.screen_text();
  }
  s.settle();
}

TEST(NoLeak, SteppingThroughAThousandMessagesTwiceKeepsDescriptorsAndMemory) {
#if defined(__SANITIZE_ADDRESS__)
  // Freed memory waits in AddressSanitizer's quarantine, so the resident size grows without a
  // leak; LeakSanitizer checks the real thing at every exit of such a build.
  GTEST_SKIP() << "resident size means nothing under AddressSanitizer";
#endif
  support::TempDir area;
  for (int n = 1; n <= kLeakMessages; ++n) {
    std::string text;
    for (int i = 0; i < 1 + n % 20; ++i) text += "message " + std::to_string(n) + " line\r";
    area.write(std::to_string(n) + ".msg", full_message("Ann Sender", text));
  }
  e2e::Session s(in(area.path()));
  ASSERT_TRUE(wait_message(s, 1, 0)) << s.screen_text();
  s.settle();
  const long fds_start = open_fds(s.pid());
  ASSERT_GT(fds_start, 0);
  full_pass(s);
  const long fds_first = open_fds(s.pid());
  const long rss_first = status_kb(s.pid(), "VmRSS");
  full_pass(s);
  const long fds_second = open_fds(s.pid());
  const long rss_second = status_kb(s.pid(), "VmRSS");
  EXPECT_EQ(fds_first, fds_start);
  EXPECT_EQ(fds_second, fds_start);
  ASSERT_GT(rss_first, 0);
  EXPECT_LE(rss_second - rss_first, 1024) << "kB grown over the second pass";
  EXPECT_EQ(s.bells(), 0);
  std::printf("[ measure ] descriptors %ld; resident size %ld kB, then %ld kB\n", fds_start,
              rss_first, rss_second);
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
}

}  // namespace
