// Tests of the message screen on the emulated console: the header block with its run-ons and
// overlaps, the frame, the first page of the body pane, the colours, and the key loop.
#include "viewer/message_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/conio.h"
#include "msgbase/header.h"
#include "msgbase/loader.h"
#include "msgbase/scan.h"
#include "support/fake_device.h"
#include "support/golden.h"
#include "support/message_image.h"

namespace {

using Lines = std::vector<std::string>;

// 0xC4 is the horizontal line character of the DOS code page, one byte per column, so string
// length equals screen width here.
const std::string kRule(71, '\xC4');
const std::string kRuleRow = "  " + kRule;  // the rule stands on columns 3 to 73
const std::string kKeyRow =
    "        <+/-> Next/Prev MSG   <Up/Down Arrow>  <PgUP/PgDN>  <ESC> Exit";
const std::string kEmptyRow = std::string(9, ' ') + "  --- EMPTY ---";  // columns 10 to 25
// The status line with every flag set: 145 columns, so it runs on past column 80.
const std::string kAllFlags =
    "Status  : Priv Crash Rcvd Sent FileAttach InTransit Orphan KillSent Local HoldPickup xxxx "
    "FREQ RetReceiptReq IsRetReceipt AUDIT_REQ FileUpdateReq";
// The label "Subject : " takes 10 columns, so 70 characters end exactly in column 80. The cursor
// then wraps, which is what pushes the status line from row 5 to row 6.
const std::string kSubject70(70, 's');
// 10 columns of label, 35 of name and 4 blanks make 49, so the net/node begins in column 50, just
// where Date and Cost are written over it.
const std::string kName35 = "Cornelius Aldebrand Fotheringay-Vos";
const std::string kDate = "01 Jan 90  12:00:00";

constexpr int kEsc = 27;
// The offset keeps a scan code apart from a character of the same value: special(27) must not
// count as Esc.
int special(int scan) {
  return conio::kSpecialKey + scan;
}

// The header fields of a test message; text fields are copied into their fields byte by byte,
// with no NUL added when they fill the whole width.
struct Fields {
  // kFrom, kTo and kDateAt50 below spell out these defaults as screen text, so a change here must
  // be made there too.
  std::string from = "Joe Sysop", to = "Jane Point", subject = "Hello there", date = kDate;
  int16_t origNet = 250, origNode = 12, destNet = 250, destNode = 3, cost = 0;
  uint16_t attribute = 0;
};

// The header record of f, as loading its file would leave it.
MsgHeader header_of(const Fields& f) {
  support::Header fields{f.from, f.to, f.subject, f.date};
  fields.origNet = f.origNet, fields.origNode = f.origNode;
  fields.destNet = f.destNet, fields.destNode = f.destNode;
  fields.cost = f.cost, fields.attribute = f.attribute;
  const std::string image = support::header_image(fields);
  MsgHeader h;
  // Copies only the record at the front of the image, which must hold at least sizeof h bytes.
  std::memcpy(&h, image.data(), sizeof h);
  return h;
}

// row with text laid over it from 1-based column col, padded with blanks as needed.
std::string at(std::string row, int col, std::string_view text) {
  // Turns the column into a 0-based offset. A 20-character row given the 12 characters of "Cost
  // : 0" at column 50 grows to 49 + 12 = 61, with blanks in columns 21 to 49.
  std::size_t from = static_cast<std::size_t>(col - 1);
  if (row.size() < from + text.size()) row.resize(from + text.size(), ' ');
  // Replaces just as many characters as text has, so anything to its right stays visible, as an
  // overprint on the screen would leave it.
  row.replace(from, text.size(), text);
  return row;
}

// Points the viewer's globals at data owned by the fixture. A test may change fido_msg,
// msg_numbers or the slots after SetUp, but must do so before show, which draws from them.
class MessageScreen : public testing::Test {
 protected:
  void SetUp() override {
    support::install();
    // Zeroing gives unused slots an empty text and puts a NUL in the last byte of each slot, which
    // load never writes.
    std::memset(slots_, 0, sizeof slots_);
    disp_text = slots_;
    fido_msg = header_of(Fields{});
    msg_numbers = {17};
  }
  // The slots die with the fixture, so the global pointer must not outlive them.
  void TearDown() override { disp_text = nullptr; }

  // Puts text into the buffer; returns its line count.
  int load(const Lines& text) {
    // The text must not have more than kMaxLines lines. strncpy fills the rest of its range with
    // NULs, so a shorter line loaded later leaves no tail of a longer one. Slots past the text
    // keep what they had.
    for (std::size_t i = 0; i < text.size(); ++i)
      std::strncpy(disp_text[i], text[i].c_str(), kSlotWidth - 1);
    return static_cast<int>(text.size());
  }
  // Runs ShowMessage on message 0 with the keys queued; the last must end the call.
  int show(int lines, const std::vector<int>& keys = {kEsc}) {
    for (int k : keys) support::record().keys.push_back(k);
    int key = ShowMessage(0, lines);
    // Keys left in the queue mean that an earlier key ended the call, so the steps after it were
    // never tested.
    EXPECT_TRUE(support::record().keys.empty()) << "ShowMessage returned before its last key";
    return key;
  }
  void expect_rows(int first, const Lines& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      int y = first + static_cast<int>(i);
      EXPECT_EQ(support::row_trimmed(y), rows[i]) << "row " << y;
    }
  }

  TextLine slots_[kMaxLines];
};

Lines numbered(int n, int width = 0) {
  Lines out;
  for (int i = 0; i < n; ++i) {
    std::string s = "line " + std::to_string(i);
    if (width > 0) s.resize(static_cast<std::size_t>(width), static_cast<char>('a' + i % 26));
    out.push_back(s);
  }
  return out;
}

// ---- Header block ---------------------------------------------------------------------------

struct HeaderCase {
  // Also becomes the GoogleTest case name, so it must be unique in its table and hold only letters
  // and digits.
  const char* name;
  Fields fields;
  Lines text;  // body lines, so that a run-on into the pane can be seen under line 0
  Lines rows;  // screen rows 1 to 8, trailing blanks removed
};

// GoogleTest finds this overload by argument type and prints the name instead of the raw bytes of
// the struct.
void PrintTo(const HeaderCase& c, std::ostream* os) {
  *os << c.name;
}

// Lets a table entry name only the fields it changes. The parameter is a plain function pointer,
// so the lambdas passed in cannot capture anything.
Fields with(void (*change)(Fields&)) {
  Fields f;
  change(f);
  return f;
}

const std::string kFrom = "From    : Joe Sysop    250/12";
const std::string kTo = "To      : Jane Point    250/3";
const std::string kDateAt50 = "Date     : " + kDate;

const HeaderCase kHeaderCases[] = {
    {"Ordinary",
     {},
     {"first line"},
     {"Message : 17", at(kFrom, 50, kDateAt50), at(kTo, 50, "Cost     : 0"),
      "Subject : Hello there", "Status  :", kRuleRow, "first line", ""}},
    {"AllSixteenFlagsRunIntoRowSixUnderTheRule",
     with([](Fields& f) { f.attribute = 0xFFFF; }),
     {},
     {"Message : 17", at(kFrom, 50, kDateAt50), at(kTo, 50, "Cost     : 0"),
      "Subject : Hello there", kAllFlags.substr(0, 80), kAllFlags.substr(80, 2) + kRule, "", ""}},
    {"FirstAndLastFlag",
     with([](Fields& f) { f.attribute = 0x8001; }),
     {},
     {"Message : 17", at(kFrom, 50, kDateAt50), at(kTo, 50, "Cost     : 0"),
      "Subject : Hello there", "Status  : Priv FileUpdateReq", kRuleRow, "", ""}},
    {"NegativeNumbers",
     with([](Fields& f) {
       f.origNet = -1, f.origNode = -2, f.destNet = -32768, f.destNode = -1, f.cost = -5;
     }),
     {},
     {"Message : 17", at("From    : Joe Sysop    -1/-2", 50, kDateAt50),
      at("To      : Jane Point    -32768/-1", 50, "Cost     : -5"), "Subject : Hello there",
      "Status  :", kRuleRow, "", ""}},
    {"Name35PutsNetNodeAtColumn50UnderDateAndCost",
     with([](Fields& f) {
       // "-32768/-32768" has 13 characters and fills columns 50 to 62, while "Cost     : 0" ends
       // in column 61.
       f.from = kName35, f.to = kName35, f.destNet = -32768, f.destNode = -32768;
     }),
     {},
     // The Cost is one column shorter than "-32768/-32768", whose last digit stays visible.
     {"Message : 17", "From    : " + kName35 + "    " + kDateAt50,
      "To      : " + kName35 + "    Cost     : 08", "Subject : Hello there", "Status  :", kRuleRow,
      "", ""}},
    {"Name34LeavesFirstDigitOfNetBeforeDate",
     with([](Fields& f) { f.from = kName35.substr(0, 34), f.origNet = 452, f.origNode = 7; }),
     {},
     {"Message : 17", "From    : " + kName35.substr(0, 34) + "    4" + kDateAt50,
      at(kTo, 50, "Cost     : 0"), "Subject : Hello there", "Status  :", kRuleRow, "", ""}},
    {"Subject70FillsRowFourAndLeavesRowFiveEmpty",
     with([](Fields& f) { f.subject = kSubject70; }),
     {},
     {"Message : 17", at(kFrom, 50, kDateAt50), at(kTo, 50, "Cost     : 0"),
      "Subject : " + kSubject70, "", "St" + kRule, "", ""}},
    {"Subject71PutsLastCharacterOnRowFive",
     with([](Fields& f) { f.subject = kSubject70 + "Z", f.attribute = 0x0001; }),
     {},
     {"Message : 17", at(kFrom, 50, kDateAt50), at(kTo, 50, "Cost     : 0"),
      "Subject : " + kSubject70, "Z", "St" + kRule, "", ""}},
    {"StatusFromRowSixRunsIntoPaneRowOneUnderLineZero",
     with([](Fields& f) { f.subject = kSubject70, f.attribute = 0xFFFF; }),
     {"first line", "second"},
     {"Message : 17", at(kFrom, 50, kDateAt50), at(kTo, 50, "Cost     : 0"),
      "Subject : " + kSubject70, "", kAllFlags.substr(0, 2) + kRule + kAllFlags.substr(73, 7),
      at(kAllFlags.substr(80), 1, "first line"), "second"}},
    {"UnterminatedFieldsStopAtTheirWidth",
     with([](Fields& f) {
       // 36 and 72 bytes fill their fields with no NUL, so reading on would show the next field's
       // bytes. The name ends in column 46 and the net/node starts in 51, hidden by the date from
       // column 50. 70 of the 72 subject characters fit on row 4 and two go to row 5.
       f.from = std::string(36, 'F'), f.to = "T", f.subject = std::string(72, 'S');
       f.date = std::string(20, 'D');
     }),
     {},
     {"Message : 17", "From    : " + std::string(36, 'F') + "   Date     : " + std::string(20, 'D'),
      at("To      : T    250/3", 50, "Cost     : 0"), "Subject : " + std::string(70, 'S'), "SS",
      "St" + kRule, "", ""}},
    {"ControlBytesInFieldsAreCells",
     with([](Fields& f) {
       // In the header a bell, backspace, carriage return or line feed takes a cell like a letter,
       // and the test expects no bell to sound. In the body pane, bell and backspace act instead.
       f.from = "A\nB\x1b[2J", f.to = "T\x0c\r", f.subject = "Ring\x07 bell\rX\x08Y";
       f.date = "\t01 Jan 90";
     }),
     {},
     {"Message : 17", at("From    : A\nB\x1b[2J    250/12", 50, "Date     : \t01 Jan 90"),
      at("To      : T\x0c\r    250/3", 50, "Cost     : 0"), "Subject : Ring\x07 bell\rX\x08Y",
      "Status  :", kRuleRow, "", ""}},
};

class HeaderLayout : public MessageScreen, public testing::WithParamInterface<HeaderCase> {};

// Rows 24 and 25 are compared as well, to show that a run-on higher up has not scrolled or shifted
// the lower frame.
TEST_P(HeaderLayout, DrawsRowsOneToEight) {
  const HeaderCase& c = GetParam();
  fido_msg = header_of(c.fields);
  show(load(c.text));
  expect_rows(1, c.rows);
  EXPECT_EQ(support::record().bells, 0);
  expect_rows(24, {kRuleRow, kKeyRow});
}

INSTANTIATE_TEST_SUITE_P(MessageScreen, HeaderLayout, testing::ValuesIn(kHeaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Row 5 with each status bit set alone, in bit order, as tests/golden/status_rows.txt has it.
TEST_F(MessageScreen, EachFlagPrintsItsGoldenLabel) {
  std::string rows;
  for (int bit = 0; bit < 16; ++bit) {
    // SetUp ran only once for this test, so each round installs the device anew and row 5 holds no
    // labels from the bit before.
    support::install();
    Fields f;
    f.attribute = static_cast<uint16_t>(1 << bit);
    fido_msg = header_of(f);
    show(0);
    rows += "bit " + std::to_string(bit) + ": " + support::row_trimmed(5) + "\n";
  }
  EXPECT_EQ(support::golden_mismatch("status_rows.txt", rows), "");
}

TEST_F(MessageScreen, MessageNumberComesFromTheIndex) {
  msg_numbers = {-32768, -5, 32767};
  const std::pair<long, std::string> cases[] = {
      {0, "Message : -32768"}, {1, "Message : -5"}, {2, "Message : 32767"}};
  for (const auto& [index, row] : cases) {
    support::install();
    support::key(kEsc);
    // Called directly because show is tied to message 0, while this test needs other places in
    // msg_numbers.
    ShowMessage(index, 0);
    EXPECT_EQ(support::row_trimmed(1), row);
  }
}

// ---- Body pane ------------------------------------------------------------------------------

struct BodyCase {
  const char* name;
  Lines text;
  int lines;   // the line count handed over; text beyond it must never show
  Lines rows;  // screen rows 7 to 23
  int bells;
};

void PrintTo(const BodyCase& c, std::ostream* os) {
  *os << c.name;
}

// The pane has 17 rows, 7 to 23. The added empty strings demand that the rows below the text are
// blank.
Lines blank_rows(Lines shown) {
  shown.resize(17);
  return shown;
}

Lines with_empty_marker() {
  Lines rows(17);
  // Index 4 is the fifth pane row, screen row 7 + 4 = 11.
  rows[4] = kEmptyRow;
  return rows;
}

// The last case traces the control bytes. In "ab" with three backspaces and "c", two backspaces
// reach column 1, the third has nowhere to go, and "c" replaces "a", giving "cb". One bell in its
// first line and two in its last make 3. The literals are split because a hex escape would take a
// following "c" or "d" as another digit.
const BodyCase kBodyCases[] = {
    {"EmptyShowsMarkerOnRowEleven", {}, 0, with_empty_marker(), 0},
    {"FragmentAfterLastLineIsNotShown", {"FRAGMENT"}, 0, with_empty_marker(), 0},
    {"FiveLinesOnRowsSevenToEleven", numbered(5), 5, blank_rows(numbered(5)), 0},
    {"SeventeenLinesFillThePane", numbered(17), 17, numbered(17), 0},
    {"TwentyLinesShowTheFirstSeventeen", numbered(20), 20, numbered(17), 0},
    {"FullWidthLinesNeitherWrapNorScroll", numbered(20, 79), 20, numbered(17, 79), 0},
    {"UncountedSlotStaysHidden", {"one", "two", "FRAGMENT"}, 2, blank_rows({"one", "two"}), 0},
    {"BellBackspaceAndGlyphBytes",
     {"ab\x07"
      "c",
      "abc\x08"
      "d",
      "\x08x",
      "ab\x08\x08\x08"
      "c",
      "a\tb\x1b[31m\x0c\x1a\x7f\xff", "\x07\x07"},
     6,
     blank_rows({"abc", "abd", "x", "cb", "a\tb\x1b[31m\x0c\x1a\x7f\xff", ""}),
     3},
};

class BodyFill : public MessageScreen, public testing::WithParamInterface<BodyCase> {};

TEST_P(BodyFill, DrawsFirstPage) {
  const BodyCase& c = GetParam();
  // The count load returns is dropped on purpose: c.lines may be smaller, and the slots beyond it
  // must stay hidden.
  load(c.text);
  show(c.lines);
  expect_rows(7, c.rows);
  EXPECT_EQ(support::record().bells, c.bells);
}

INSTANTIATE_TEST_SUITE_P(MessageScreen, BodyFill, testing::ValuesIn(kBodyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageScreen, BellSoundsEachTimeItsLineIsDrawn) {
  // One line more than the pane holds, the smallest count at which Down can act.
  Lines text = numbered(18);
  text[0] += "\x07";
  text[17] += "\x07";
  int lines = load(text);
  // Fill draws line 0; Down draws 17; Up draws 0; PgDn draws 16 and 17; PgUp draws 0 to 16.
  show(lines, {special(conio::kScanDown), special(conio::kScanUp), special(conio::kScanPgDn),
               special(conio::kScanPgUp), kEsc});
  EXPECT_EQ(support::record().bells, 5);
}

TEST_F(MessageScreen, StatusRunOnLeavesPaneWithFirstLineStep) {
  fido_msg = header_of(with([](Fields& f) { f.subject = kSubject70, f.attribute = 0xFFFF; }));
  int lines = load(numbered(18));
  show(lines, {special(conio::kScanDown), kEsc});
  Lines rows = numbered(18);
  rows.erase(rows.begin());
  expect_rows(7, rows);
}

// ---- Colours and cursor ---------------------------------------------------------------------

// The colour every cell must have: the frame in white, everything else in the clear colour, and
// pane text in light grey on the cleared background.
unsigned char expected_attr(int x, int y, unsigned char cleared) {
  // The high four bits are the background, which the viewer must keep; only the text colour
  // changes.
  const unsigned char white = (cleared & 0xF0) | conio::kWhite;
  const unsigned char grey = (cleared & 0xF0) | conio::kLightGrey;
  // Columns 1 and 2 are left of the rule and keep the clear colour, and so do the 8 blanks that
  // lead the key row below.
  if ((y == 6 || y == 24) && x >= 3 && x <= 73) return white;
  if (y == 25 && x >= 9 && x <= 70) return white;
  // Tied to numbered(5, 20) in the test that follows: five rows, 20 columns. Cells right of the
  // text are not drawn and keep the clear colour.
  if (y >= 7 && y <= 23 && x <= 20 && y - 7 < 5) return grey;  // the text lines drawn
  return cleared;
}

TEST_F(MessageScreen, HeaderKeepsClearColourFrameIsWhitePaneIsGrey) {
  // Under 0x07 the clear colour is already light grey on black, so pane text and header look the
  // same; 0x1E, with another background and text colour, tells them apart.
  for (unsigned char cleared : {0x07, 0x1E}) {
    support::install();
    conio::screen().attr = cleared;  // the colours current when the screen is drawn
    int lines = load(numbered(5, 20));
    show(lines);
    for (int y = 1; y <= conio::kRows; ++y)
      for (int x = 1; x <= conio::kCols; ++x)
        ASSERT_EQ(conio::screen().cells[y - 1][x - 1].attr, expected_attr(x, y, cleared))
            << "column " << x << " row " << y << " cleared " << int(cleared);
    EXPECT_EQ(conio::screen().attr, (cleared & 0xF0) | conio::kLightGrey);
  }
}

// The pane window, rows 7 to 23 at full width, is still in force when ShowMessage returns, so
// later output is confined to it until the window is set again.
TEST_F(MessageScreen, EndsWithCursorHiddenAndPaneActive) {
  show(load(numbered(3)));
  const conio::Screen& s = conio::screen();
  EXPECT_FALSE(s.cursor_visible);
  EXPECT_EQ(s.left, 1);
  EXPECT_EQ(s.top, 7);
  EXPECT_EQ(s.right, 80);
  EXPECT_EQ(s.bottom, 23);
}

TEST_F(MessageScreen, RedrawsWholeScreenOverEarlierContents) {
  for (auto& row : conio::screen().cells)
    for (auto& cell : row) cell = {'#', 0x4F};
  // A small window is left active, so ShowMessage must widen it before clearing, or the '#' cells
  // outside it would remain.
  conio::window(5, 5, 20, 10);
  conio::_setcursortype(0);
  show(load(numbered(2)));
  expect_rows(1, {"Message : 17"});
  expect_rows(7, blank_rows(numbered(2)));
  EXPECT_EQ(support::row_trimmed(24), kRuleRow);
}

// ---- Key loop -------------------------------------------------------------------------------

TEST_F(MessageScreen, ReturnsEachEndingKey) {
  // Esc, '+', '-', '=' and '_'. The key itself is returned, so the caller can tell which one ended
  // the call.
  for (int key : {27, 43, 45, 61, 95}) {
    support::install();
    EXPECT_EQ(show(load(numbered(40)), {key}), key);
  }
}

TEST_F(MessageScreen, OtherKeysChangeNothing) {
  const int lines = load(numbered(40));
  show(lines);
  // Must be a copy, not a reference, since the screen is set up afresh and drawn again below.
  const conio::Screen before = conio::screen();

  support::install();
  // '+' + 128 would pass for '+' if only the low seven bits were looked at, and special(43) would
  // if the special offset were dropped.
  const std::vector<int> ignored = {
      'a', 'A', '0', ' ', 13, 10, 8, 9, 1, 3, 127, 255, '+' + 128,
      // special keys other than the four scrolling keys, also those whose scan code equals an
      // ending key's character code
      special(0x4B), special(0x47), special(0x4A), special(0x4C), special(0x4D), special(0x4E),
      special(0x4F), special(0x52), special(0x53), special(0x3B), special(0x00), special(27),
      special(43), special(45), special(61), special(95), special(0xFF), kEsc};
  EXPECT_EQ(show(lines, ignored), kEsc);
  const conio::Screen& after = conio::screen();
  for (int y = 1; y <= conio::kRows; ++y)
    for (int x = 1; x <= conio::kCols; ++x) {
      const conio::Cell& b = before.cells[y - 1][x - 1];
      const conio::Cell& a = after.cells[y - 1][x - 1];
      ASSERT_TRUE(a.ch == b.ch && a.attr == b.attr) << "column " << x << " row " << y;
    }
  // The cursor position is compared too, because a key that printed a blank over a blank would
  // leave the cells equal.
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.y, before.y);
  EXPECT_EQ(after.cursor_visible, before.cursor_visible);
  EXPECT_EQ(support::record().bells, 0);
  EXPECT_TRUE(support::record().tones.empty());
}

TEST_F(MessageScreen, ChangesNeitherHeaderNorText) {
  fido_msg = header_of(with([](Fields& f) { f.attribute = 0xFFFF; }));
  const int lines = load(numbered(40, 79));
  const MsgHeader header = fido_msg;
  // Takes the whole buffer, unused slots and bytes after each NUL included, so a stray write
  // anywhere in it shows up.
  std::vector<char> text(&disp_text[0][0], &disp_text[0][0] + sizeof slots_);
  // With 40 lines each of these keys really scrolls: the top line goes from 0 to 16, 17, 16 and
  // back to 0.
  show(lines, {special(conio::kScanPgDn), special(conio::kScanDown), special(conio::kScanUp),
               special(conio::kScanPgUp), kEsc});
  EXPECT_EQ(std::memcmp(&header, &fido_msg, sizeof header), 0);
  EXPECT_EQ(std::memcmp(text.data(), slots_, sizeof slots_), 0);
  EXPECT_EQ(msg_numbers, std::vector<int16_t>{17});
}

}  // namespace
