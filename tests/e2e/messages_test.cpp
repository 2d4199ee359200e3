// End-to-end tests of moving through messages and scrolling them on a real terminal: stepping
// through the sample area with its tone at either end, refused steps that start the message
// over, a file that vanished after the scan, and the longest sample message scrolled to its end
// and back. Also measures the bytes each kind of step writes to the terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/harness.h"
#include "support/message_image.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// The sample area's message numbers, sorted.
const std::vector<int> kSampleNumbers = {2, 3, 5, 17, 40, 41, 42, 100, 101, 250, 1000, 1001};
constexpr int kPaneTop = 7, kPaneRows = 17;

using e2e::expect_restored;
using e2e::in;
using e2e::kSampleDir;
using e2e::message_row;
using e2e::wait_message;

std::string repeat(std::string_view key, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += key;
  return out;
}

// The pane showing lines top onwards: each row's text, blank past the last line.
Lines pane_from(const Lines& text, int top) {
  Lines rows;
  for (int r = 0; r < kPaneRows; ++r) {
    std::size_t i = static_cast<std::size_t>(top + r);
    std::string line = i < text.size() ? text[i] : "";
    line.erase(line.find_last_not_of(' ') + 1);
    rows.push_back(line);
  }
  return rows;
}

Lines pane_rows(const e2e::Session& s) {
  Lines rows;
  for (int y = kPaneTop; y < kPaneTop + kPaneRows; ++y) rows.push_back(s.row(y));
  return rows;
}

// Waits until the pane shows text from line top, then checks every row.
void expect_pane(e2e::Session& s, const Lines& text, int top) {
  const Lines want = pane_from(text, top);
  s.wait_for([&] { return pane_rows(s) == want; }, 5s);
  EXPECT_EQ(pane_rows(s), want) << "pane from line " << top;
}

// The text of a message: the lines, each ended by a carriage return.
std::string text_of(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r";
  return text;
}

// Lines tagged with their message and filled up to width with characters that differ from
// message to message (salt), so that no row of one can be had by shifting a row of another.
Lines tagged_lines(const std::string& tag, int n, int width = 0, int salt = 0) {
  Lines out;
  for (int i = 0; i < n; ++i) {
    std::string line = tag + " line " + std::to_string(i) + " ";
    for (int j = static_cast<int>(line.size()); j < width; ++j)
      line += static_cast<char>('!' + (i * 7 + j * (3 + 2 * salt) + salt * 31) % 94);
    out.push_back(line);
  }
  return out;
}

TEST(MessageLoop, WalksTheSampleAreaWithAToneOnlyAtEitherEnd) {
  e2e::Session s(in(kSampleDir));
  ASSERT_TRUE(wait_message(s, kSampleNumbers.front())) << s.screen_text();
  const int last = static_cast<int>(kSampleNumbers.size()) - 1;
  for (int i = 1; i <= last; ++i) {
    s.send(i % 2 ? "+" : "=");
    ASSERT_TRUE(wait_message(s, kSampleNumbers[i])) << "step " << i << "\n" << s.screen_text();
    EXPECT_EQ(s.bells(), 0) << "forward to message " << kSampleNumbers[i];
  }
  int bells = 0;
  for (const char* key : {"+", "="}) {
    s.send(key);
    EXPECT_TRUE(s.wait_for([&] { return s.bells() == bells + 1; })) << key << " on the last";
    ++bells;
    s.settle();
    EXPECT_EQ(s.row(1), message_row(kSampleNumbers.back()));
    EXPECT_EQ(s.bells(), bells);
  }
  for (int i = last - 1; i >= 0; --i) {
    s.send(i % 2 ? "-" : "_");
    ASSERT_TRUE(wait_message(s, kSampleNumbers[i])) << "step back " << i;
    EXPECT_EQ(s.bells(), bells) << "back to message " << kSampleNumbers[i];
  }
  for (const char* key : {"-", "_"}) {
    s.send(key);
    EXPECT_TRUE(s.wait_for([&] { return s.bells() == bells + 1; })) << key << " on the first";
    ++bells;
    s.settle();
    EXPECT_EQ(s.row(1), message_row(kSampleNumbers.front()));
    EXPECT_EQ(s.bells(), bells);
  }
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
  expect_restored(s);
  EXPECT_EQ(s.stderr_text(), "");
}

// A hundred steps typed ahead at the last message: each rings its tone, and every one of them is
// written before the step back that follows them shows the message before.
TEST(MessageLoop, TonesTypedAheadAllRingBeforeTheNextStep) {
  e2e::Session s(in(kSampleDir));
  ASSERT_TRUE(wait_message(s, kSampleNumbers.front())) << s.screen_text();
  s.send(std::string(kSampleNumbers.size() - 1, '+'));
  ASSERT_TRUE(wait_message(s, kSampleNumbers.back(), 0)) << s.screen_text();
  s.settle();
  s.send(std::string(100, '+') + "-");
  ASSERT_TRUE(wait_message(s, kSampleNumbers[kSampleNumbers.size() - 2], 100, 30s))
      << s.screen_text() << "\nbells " << s.bells();
  const std::size_t last_bell = s.raw().rfind('\a');
  s.settle();
  EXPECT_EQ(s.bells(), 100);
  EXPECT_EQ(std::count(s.raw().begin(), s.raw().end(), '\a'), 100);
  // The step back is drawn after the last bell: message 1000's first line comes after it.
  EXPECT_NE(s.raw().find("an alle!", last_bell), std::string::npos);
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
}

// One message only: every step key is refused with the tone, and the message starts over at
// its first line whatever the scroll position was.
TEST(MessageLoop, RefusedStepRedrawsTheMessageFromItsFirstLine) {
  support::TempDir area;
  const Lines text = tagged_lines("only", 30);
  area.write("7.msg", support::message_image("Ann", "Bob", "One of one", text_of(text)));
  e2e::Session s(in(area.path()));
  ASSERT_TRUE(wait_message(s, 7)) << s.screen_text();
  expect_pane(s, text, 0);
  const std::pair<std::string, int> scrolls[] = {
      {repeat(e2e::kDown, 3), 3},
      {std::string(e2e::kPgDn), 16},
      {repeat(e2e::kDown, 13), 13},
      {std::string(e2e::kPgDn) + std::string(e2e::kUp), 15}};
  const char* keys[] = {"+", "-", "=", "_"};
  for (int k = 0; k < 4; ++k) {
    s.send(scrolls[k].first);
    expect_pane(s, text, scrolls[k].second);
    s.send(keys[k]);
    EXPECT_TRUE(s.wait_for([&] { return s.bells() == k + 1; })) << keys[k];
    expect_pane(s, text, 0);
    EXPECT_EQ(s.row(1), message_row(7));
  }
  s.settle();
  EXPECT_EQ(s.bells(), 4);
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
}

// Line steps move rows through a scroll region that stays set between them; the cursor must still
// be visible and the screen as found once the program has given the terminal back.
TEST(MessageLoop, EscAfterLineStepsGivesTheTerminalBackWithTheCursorShown) {
  support::TempDir area;
  const Lines text = tagged_lines("only", 30);
  area.write("7.msg", support::message_image("Ann", "Bob", "One of one", text_of(text)));
  e2e::Session s(in(area.path()));
  ASSERT_TRUE(wait_message(s, 7)) << s.screen_text();
  s.send(repeat(e2e::kDown, 2) + std::string(e2e::kUp));
  expect_pane(s, text, 1);
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
  expect_restored(s);
  for (int y = 1; y <= 25; ++y) EXPECT_EQ(s.row(y), "") << "row " << y;
}

TEST(MessageLoop, FileRemovedAfterTheScanEndsWithNotFound) {
  support::TempDir area;
  area.write("1.msg", support::message_image("Ann", "Bob", "First", "one\rtwo\rthree\r"));
  area.write("2.msg", support::message_image("Ann", "Bob", "Second", "gone\r"));
  area.write("3.msg", support::message_image("Ann", "Bob", "Third", "three\r"));
  e2e::Session s(in(area.path()));
  ASSERT_TRUE(wait_message(s, 1)) << s.screen_text();
  ASSERT_TRUE(s.wait_row(9, "three"));
  std::filesystem::remove(area.path() + "/2.msg");
  s.send("+");
  EXPECT_EQ(s.wait_exit(3s), 1);
  expect_restored(s);
  // Printed where the message screen left the cursor: after "three" on row 9, two rows down.
  EXPECT_EQ(s.left_row(1), message_row(1));
  EXPECT_EQ(s.left_row(9), "three");
  EXPECT_EQ(s.left_row(10), "");
  EXPECT_EQ(s.left_row(11), " 2.msg NOT FOUND");
  EXPECT_EQ(s.stderr_text(), "tarnwick: 2.msg NOT FOUND\ntarnwick: 2.msg: " +
                                 std::string(std::strerror(ENOENT)) + "\n");
}

// A message of 300 lines, as long as the sample's frequently asked questions, of which the
// first 256 are kept.
TEST(Scrolling, LongMessageToItsEndAndBack) {
  support::TempDir area;
  const Lines all = tagged_lines("faq", 300, 75);
  area.write("5.msg", support::message_image("Marta", "All", "FAQ", text_of(all)));
  const Lines text(all.begin(), all.begin() + 256);
  e2e::Session s(in(area.path()));
  ASSERT_TRUE(wait_message(s, 5)) << s.screen_text();
  expect_pane(s, text, 0);

  const std::pair<int, int> downs[] = {{1, 1}, {99, 100}, {139, 239}, {1, 239}, {5, 239}};
  for (auto [times, top] : downs) {
    s.send(repeat(e2e::kDown, times));
    expect_pane(s, text, top);
  }
  s.settle();
  EXPECT_EQ(s.row(kPaneTop + kPaneRows - 1), text[255]);
  const std::pair<int, int> ups[] = {{1, 238}, {100, 138}, {138, 0}, {1, 0}};
  for (auto [times, top] : ups) {
    s.send(repeat(e2e::kUp, times));
    expect_pane(s, text, top);
  }
  for (int top = 16; top <= 240; top += 16) {
    s.send(e2e::kPgDn);
    expect_pane(s, text, top);
  }
  s.send(e2e::kPgDn);
  s.settle();
  expect_pane(s, text, 240);
  for (int top = 224; top >= 0; top -= 16) {
    s.send(e2e::kPgUp);
    expect_pane(s, text, top);
  }
  s.send(e2e::kPgUp);
  s.settle();
  expect_pane(s, text, 0);
  EXPECT_EQ(s.bells(), 0);
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
}

// Bytes written to the terminal for each kind of step on a full pane of 79-character lines.
// Reported, not asserted.
TEST(Measure, BytesWrittenPerStep) {
  support::TempDir area;
  // Lines of 79 characters end by their length alone; a carriage return would add an empty one.
  const Lines first = tagged_lines("first", 60, 79);
  const Lines second = tagged_lines("second", 60, 79, 1);
  auto joined = [](const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line;
    return text;
  };
  area.write("1.msg", support::message_image("Ann", "Bob", "First", joined(first)));
  area.write("2.msg", support::message_image("Ann", "Bob", "Second", joined(second)));
  e2e::Session s(in(area.path()));
  ASSERT_TRUE(wait_message(s, 1)) << s.screen_text();
  expect_pane(s, first, 0);
  s.settle();

  struct Step {
    const char* name;
    std::string keys;
    int top;
  };
  const Step steps[] = {{"message_step", "+", 0},
                        {"line_down", std::string(e2e::kDown), 1},
                        {"line_up", std::string(e2e::kUp), 0},
                        {"page_down", std::string(e2e::kPgDn), 16}};
  for (const Step& step : steps) {
    std::size_t mark = s.raw().size();
    s.send(step.keys);
    expect_pane(s, second, step.top);
    s.settle();
    std::size_t bytes = s.raw().size() - mark;
    std::cout << "[ measure  ] " << step.name << ": " << bytes << " bytes\n";
    testing::Test::RecordProperty(std::string("bytes_") + step.name, static_cast<int>(bytes));
  }
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
}

}  // namespace
