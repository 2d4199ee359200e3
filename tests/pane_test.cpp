// Tests of the body pane scrolling: which lines stand on the 17 pane rows after each key, how
// many lines each step draws, that line steps move rows instead of redrawing them, and that keys
// that cannot act change nothing.
#include "viewer/pane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/conio.h"
#include "msgbase/header.h"
#include "msgbase/loader.h"
#include "msgbase/scan.h"
#include "support/fake_device.h"
#include "viewer/message_screen.h"

namespace {

constexpr int kUp = conio::kScanUp, kDown = conio::kScanDown;
constexpr int kPgUp = conio::kScanPgUp, kPgDn = conio::kScanPgDn;
constexpr int kPaneTop = 7;  // screen row of pane row 1

// The visible text of line i: its number and a tail whose length differs from line to line.
std::string text_of(int i) {
  char head[24];  // room for any int, so the compiler sees that nothing is cut
  std::snprintf(head, sizeof head, "line %03d", i);
  return head + std::string(static_cast<std::size_t>(i * 13 % 71), static_cast<char>('a' + i % 26));
}

std::vector<int> repeat(int key, int times) {
  return std::vector<int>(static_cast<std::size_t>(times), key);
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class PaneTest : public testing::Test {
 protected:
  // Every stored line begins with a bell byte, which takes no cell: the bell count is the
  // number of lines drawn. The slot at the line count holds an unterminated fragment and all
  // further slots hold text too, none of which may ever show.
  void SetUp() override {
    support::install();
    slots_ = new TextLine[kMaxLines];
    std::memset(slots_, 'X', sizeof(TextLine) * kMaxLines);
    disp_text = slots_;
    conio::window(1, kPaneTop, conio::kCols, 23);
  }
  void TearDown() override {
    disp_text = nullptr;
    delete[] slots_;
  }
  void load(int lines) {
    for (int i = 0; i < lines; ++i)
      std::snprintf(slots_[i], kSlotWidth, "\x07%s", text_of(i).c_str());
  }
  int drawn() const { return support::record().bells; }

  TextLine* slots_ = nullptr;
};

// The pane shows lines top..bottom on rows 1 onwards, the rest blank, and nothing outside it.
void expect_pane(int top, int bottom) {
  for (int r = 1; r <= kPaneRows; ++r) {
    int i = top + r - 1;
    std::string want = i <= bottom ? text_of(i) : "";
    EXPECT_EQ(support::row_trimmed(kPaneTop + r - 1), want) << "pane row " << r;
  }
  for (int y : {1, 2, 3, 4, 5, 6, 24, 25}) EXPECT_EQ(support::row_trimmed(y), "") << "row " << y;
}

struct StepCase {
  const char* name;
  int lines;
  std::vector<int> keys;
  int top, bottom;
  int drawn;  // lines drawn by the keys, after the first page
};

const std::vector<int> kAll = {kUp, kDown, kPgUp, kPgDn};

const StepCase kCases[] = {
    {"TenLinesNoKeyActs", 10, kAll, 0, 9, 0},
    {"SixteenLinesNoKeyActs", 16, kAll, 0, 15, 0},
    {"OneLineNoKeyActs", 1, kAll, 0, 0, 0},
    {"SeventeenLinesDownDoesNothing", 17, {kDown}, 0, 16, 0},
    {"SeventeenLinesPgDnShowsLastLineAlone", 17, {kPgDn}, 16, 16, 1},
    {"SeventeenLinesPgDnPgUpShowsFirstPage", 17, {kPgDn, kPgUp}, 0, 16, 18},
    {"EighteenLinesDownShowsOneToSeventeen", 18, {kDown}, 1, 17, 1},
    {"EighteenLinesSecondDownDoesNothing", 18, {kDown, kDown}, 1, 17, 1},
    {"TwentyLinesPgDnShowsLastFour", 20, {kPgDn}, 16, 19, 4},
    {"TwentyLinesUpAfterPgDnKeepsBottom", 20, {kPgDn, kUp}, 15, 19, 5},
    {"TwentyLinesDownAtEndDoesNothing", 20, {kPgDn, kUp, kDown}, 15, 19, 5},
    {"FortyLinesPgDn", 40, {kPgDn}, 16, 32, 17},
    {"FortyLinesSecondPgDnReachesEnd", 40, {kPgDn, kPgDn}, 32, 39, 25},
    {"FortyLinesThirdPgDnDoesNothing", 40, {kPgDn, kPgDn, kPgDn}, 32, 39, 25},
    {"FortyLinesPgUpAfterEnd", 40, {kPgDn, kPgDn, kPgDn, kPgUp}, 16, 32, 42},
    {"FortyLinesTenUpsFromEnd", 40, std::vector<int>{kPgDn, kPgDn} + repeat(kUp, 10), 22, 38, 35},
    {"FortyLinesDownAfterTenUps", 40,
     std::vector<int>{kPgDn, kPgDn} + repeat(kUp, 10) + std::vector<int>{kDown}, 23, 39, 36},
    {"UpAndPgUpAtTopDoNothing", 40, {kUp, kPgUp}, 0, 16, 0},
    {"PgUpFromTopFiveStopsAtZero", 40, repeat(kDown, 5) + std::vector<int>{kPgUp}, 0, 16, 22},
    {"PgUpFromSixteenReachesZero", 40, {kPgDn, kPgUp}, 0, 16, 34},
    {"FullBufferDownStopsWithLastLineOnRowSeventeen", 256, repeat(kDown, 240), 239, 255, 239},
    {"FullBufferPgDnStopsAtLastPage", 256, repeat(kPgDn, 16), 240, 255, 14 * 17 + 16},
    {"FullBufferBackToTop", 256, repeat(kPgDn, 16) + repeat(kUp, 241), 0, 16, 254 + 240},
};

// Failing cases are named by their names, not by the bytes of their vectors.
void PrintTo(const StepCase& c, std::ostream* os) {
  *os << c.name;
}

class PaneSteps : public PaneTest, public testing::WithParamInterface<StepCase> {};

TEST_P(PaneSteps, ShowsLinesTopToBottom) {
  const StepCase& c = GetParam();
  load(c.lines);
  Pane pane = fill_pane(c.lines);
  EXPECT_EQ(pane.top, 0);
  EXPECT_EQ(pane.bottom, std::min(c.lines, kPaneRows) - 1);
  EXPECT_EQ(pane.lines, c.lines);
  const int first_page = drawn();
  EXPECT_EQ(first_page, pane.bottom + 1);
  for (int key : c.keys) {
    scroll_pane(pane, key);
    ASSERT_EQ(pane.bottom, std::min(pane.top + kPaneRows - 1, c.lines - 1)) << "top " << pane.top;
  }
  EXPECT_EQ(pane.top, c.top);
  EXPECT_EQ(pane.bottom, c.bottom);
  EXPECT_EQ(drawn() - first_page, c.drawn);
  expect_pane(c.top, c.bottom);
}

INSTANTIATE_TEST_SUITE_P(Pane, PaneSteps, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every cell of the screen, with its colour.
std::vector<conio::Cell> cells() {
  const auto& c = conio::screen().cells;
  return std::vector<conio::Cell>(&c[0][0], &c[0][0] + conio::kRows * conio::kCols);
}

bool same(const std::vector<conio::Cell>& a, const std::vector<conio::Cell>& b) {
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].ch != b[i].ch || a[i].attr != b[i].attr) return false;
  return true;
}

// A mark put straight into the screen: a redraw would lose it, a line move carries it along.
void mark(int pane_row) {
  conio::screen().cells[kPaneTop + pane_row - 2][79] = {'#', 0x4F};
}
bool marked(int pane_row) {
  return conio::screen().cells[kPaneTop + pane_row - 2][79].ch == '#';
}
void unmark(int pane_row) {
  conio::screen().cells[kPaneTop + pane_row - 2][79] = {' ', 7};
}

TEST_F(PaneTest, DownMovesRowsUpAndDrawsOnlyTheNewLast) {
  load(40);
  Pane pane = fill_pane(40);
  mark(5);
  std::vector<conio::Cell> before = cells();
  int before_drawn = drawn();
  scroll_pane(pane, kDown);
  EXPECT_EQ(drawn() - before_drawn, 1);
  EXPECT_TRUE(marked(4));
  EXPECT_FALSE(marked(5));
  std::vector<conio::Cell> after = cells();
  const std::size_t row = conio::kCols;
  const std::size_t pane_start = (kPaneTop - 1) * row;
  EXPECT_TRUE(std::equal(
      after.begin() + pane_start, after.begin() + pane_start + 16 * row,
      before.begin() + pane_start + row,
      [](const conio::Cell& a, const conio::Cell& b) { return a.ch == b.ch && a.attr == b.attr; }));
  unmark(4);
  expect_pane(1, 17);
}

TEST_F(PaneTest, UpMovesRowsDownAndDrawsOnlyTheNewFirst) {
  load(40);
  Pane pane = fill_pane(40);
  scroll_pane(pane, kDown);
  scroll_pane(pane, kDown);
  mark(5);
  int before_drawn = drawn();
  scroll_pane(pane, kUp);
  EXPECT_EQ(drawn() - before_drawn, 1);
  EXPECT_TRUE(marked(6));
  unmark(6);
  expect_pane(1, 17);
}

TEST_F(PaneTest, PageStepsRedrawThePane) {
  load(40);
  Pane pane = fill_pane(40);
  mark(5);
  scroll_pane(pane, kPgDn);
  for (int r = 1; r <= kPaneRows; ++r) EXPECT_FALSE(marked(r)) << "pane row " << r;
  mark(5);
  scroll_pane(pane, kPgUp);
  for (int r = 1; r <= kPaneRows; ++r) EXPECT_FALSE(marked(r)) << "pane row " << r;
  expect_pane(0, 16);
}

// Keys that cannot act at the position reached, and scan codes that are no scrolling key.
struct StillCase {
  const char* name;
  int lines;
  std::vector<int> setup;
  std::vector<int> keys;
};

std::vector<int> ignored_codes() {
  std::vector<int> codes;
  for (int c = 0; c <= 0xFF; ++c)
    if (c < 0x48 || c > 0x51 || (c >= 0x4A && c <= 0x4F)) codes.push_back(c);
  return codes;
}

const StillCase kStill[] = {
    {"RefusedAtTop", 40, {}, {kUp, kPgUp}},
    {"RefusedAtEnd", 40, {kPgDn, kPgDn}, {kDown, kPgDn}},
    {"RefusedWhenAllInView", 10, {}, kAll},
    {"EmptyMessage", 0, {}, kAll},
    {"OtherScanCodes", 40, {kPgDn}, ignored_codes()},
};

void PrintTo(const StillCase& c, std::ostream* os) {
  *os << c.name;
}

class PaneStill : public PaneTest, public testing::WithParamInterface<StillCase> {};

TEST_P(PaneStill, ChangesNoCellNorState) {
  const StillCase& c = GetParam();
  load(c.lines);
  Pane pane = fill_pane(c.lines);
  for (int key : c.setup) scroll_pane(pane, key);
  mark(1);
  mark(17);
  const std::vector<conio::Cell> before = cells();
  const Pane was = pane;
  const int before_drawn = drawn();
  const int x = conio::screen().x, y = conio::screen().y;
  for (int key : c.keys) scroll_pane(pane, key);
  EXPECT_TRUE(same(cells(), before));
  EXPECT_EQ(pane.top, was.top);
  EXPECT_EQ(pane.bottom, was.bottom);
  EXPECT_EQ(drawn(), before_drawn);
  EXPECT_EQ(conio::screen().x, x);
  EXPECT_EQ(conio::screen().y, y);
}

INSTANTIATE_TEST_SUITE_P(Pane, PaneStill, testing::ValuesIn(kStill),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PaneTest, EmptyMessageShowsOnlyTheMarker) {
  Pane pane = fill_pane(0);
  EXPECT_EQ(pane.top, 0);
  EXPECT_EQ(pane.bottom, -1);
  for (int key : kAll) scroll_pane(pane, key);
  for (int r = 1; r <= kPaneRows; ++r)
    EXPECT_EQ(support::row_trimmed(kPaneTop + r - 1), r == 5 ? "           --- EMPTY ---" : "")
        << "pane row " << r;
  EXPECT_EQ(drawn(), 0);
}

// A slot without a NUL shows its first 79 bytes: on the last row an 80th would wrap the cursor
// and scroll the whole pane up.
TEST_F(PaneTest, UnterminatedLineShowsItsFirst79Bytes) {
  load(kPaneRows);
  std::memset(slots_[kPaneRows - 1], 'Z', kSlotWidth);
  fill_pane(kPaneRows);
  EXPECT_EQ(support::row(kPaneTop + kPaneRows - 1), std::string(79, 'Z') + " ");
  EXPECT_EQ(support::row_trimmed(kPaneTop), text_of(0));
}

// The scrolling keys reach the pane through the message screen's key loop.
TEST_F(PaneTest, ShowMessageScrollsWithSpecialKeys) {
  fido_msg = MsgHeader{};
  msg_numbers = {1};
  load(40);
  for (int scan : std::vector<int>{kPgDn, kPgDn} + repeat(kUp, 10) + std::vector<int>{kDown})
    support::special(scan);
  support::key(kKeyEsc);
  EXPECT_EQ(ShowMessage(0, 40), kKeyEsc);
  for (int r = 1; r <= kPaneRows; ++r)
    EXPECT_EQ(support::row_trimmed(kPaneTop + r - 1), text_of(23 + r - 1)) << "pane row " << r;
}

}  // namespace
