// End-to-end tests of the program's start and end: the banner, the no-files report and its key
// wait, the fatal ends with their texts on screen and on stderr, redirected standard streams,
// and the orderly end after Esc with the terminal given back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "e2e/harness.h"
#include "support/golden.h"
#include "support/message_image.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kNoFiles = " No Fido format files (\"*.msg\") found!";
const std::string kNoFilesError = "tarnwick: No Fido format files (\"*.msg\") found!\n";

using e2e::expect_restored;
using e2e::has_esc;
using e2e::in;
using e2e::in_real_time;
using e2e::kBannerTitle;
using e2e::kSampleDir;

long long ms_since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// The banner as tests/golden/banner.txt shows it: the title and the credit lines centred, in
// the terminal's own colours, the cursor after the last.
TEST(Banner, ShowsItsGoldenPicture) {
  support::TempDir area;
  e2e::Session s(in_real_time(area.path()));
  ASSERT_TRUE(s.wait_row(2, kBannerTitle)) << s.screen_text();
  s.settle();
  EXPECT_EQ(support::golden_mismatch("banner.txt", support::render({s.picture("the banner")})), "");
}

TEST(Banner, StaysFourSecondsThenClears) {
  support::TempDir area;
  auto start = Clock::now();
  e2e::Session s(in_real_time(area.path()));
  ASSERT_TRUE(s.wait_row(2, kBannerTitle));
  ASSERT_TRUE(s.wait_for([&] { return s.row(2).empty(); }, 8s));
  long long shown = ms_since(start);
  EXPECT_GE(shown, 3500);
  EXPECT_LE(shown, 6000);
  s.settle();  // the clear may still be arriving below row 2
  const support::Picture banner = support::golden_pictures("banner.txt").at(0);
  for (int y = 1; y <= banner.rows; ++y) {
    const std::string text = banner.row_text(y - 1);
    const std::string line = text.substr(std::min(text.find_first_not_of(' '), text.size()));
    if (!line.empty()) {
      EXPECT_EQ(s.row(y).find(line), std::string::npos) << "row " << y;
    }
  }
}

// The prompt as tests/golden/no_files.txt shows it, on rows 3 and 5, the cursor after it; the
// program waits for a key.
TEST(NoFiles, ShowsItsGoldenPictureAwaitingAKey) {
  support::TempDir area;
  e2e::Session s(in(area.path()));
  ASSERT_TRUE(s.wait_row(5, "Press Enter", 10s)) << s.screen_text();
  s.settle();
  EXPECT_EQ(support::golden_mismatch("no_files.txt", support::render({s.picture("the prompt")})),
            "");
  EXPECT_TRUE(s.running());
}

// Any key ends the wait: a printable one, an arrow (a special key) and Enter.
class NoFilesKey : public testing::TestWithParam<std::string_view> {};

TEST_P(NoFilesKey, EndsWithStatusOneAndTheTerminalRestored) {
  support::TempDir area;
  e2e::Session s(in(area.path()));
  ASSERT_TRUE(s.wait_row(5, "Press Enter", 10s)) << s.screen_text();
  s.send(GetParam());
  EXPECT_EQ(s.wait_exit(3s), 1);
  expect_restored(s);
  EXPECT_EQ(s.left_row(3), kNoFiles);
  EXPECT_EQ(s.stderr_text(), kNoFilesError);
}

std::string key_name(const testing::TestParamInfo<std::string_view>& info) {
  const char* names[] = {"Letter", "Arrow", "Enter"};
  return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Keys, NoFilesKey, testing::Values("x", e2e::kUp, "\r"), key_name);

TEST(NoFiles, KeyTypedDuringTheBannerEndsTheWaitAtOnce) {
  support::TempDir area;
  auto start = Clock::now();
  e2e::Session s(in_real_time(area.path()));
  ASSERT_TRUE(s.wait_row(2, kBannerTitle));
  s.send("q");
  EXPECT_EQ(s.wait_exit(10s), 1);
  long long ran = ms_since(start);
  EXPECT_GE(ran, 3500);  // the key does not cut the banner short
  EXPECT_LE(ran, 5500);
  EXPECT_EQ(s.left_row(3), kNoFiles);
  EXPECT_EQ(s.stderr_text(), kNoFilesError);
}

// With stderr on the terminal too, the fatal text must come after the restore, or it would
// vanish with the alternate screen.
TEST(NoFiles, FatalTextFollowsTheRestoreOnTheTerminal) {
  support::TempDir area;
  e2e::Options o = in(area.path());
  o.stderr_to_terminal = true;
  e2e::Session s(o);
  ASSERT_TRUE(s.wait_row(5, "Press Enter", 10s));
  s.send("x");
  EXPECT_EQ(s.wait_exit(3s), 1);
  expect_restored(s);
  EXPECT_NE(s.screen_text().find(kNoFilesError.substr(0, kNoFilesError.size() - 1)),
            std::string::npos)
      << s.screen_text();
}

// A directory that cannot be read shows the same report and waits the same way; after the end a
// second line on stderr says why.
TEST(NoFiles, UnreadableDirectoryAddsTheReasonAfterTheEnd) {
  if (!e2e::held_to_permissions())
    GTEST_SKIP() << "running as root without the power to drop capabilities (CAP_SETPCAP)";
  support::TempDir parent;
  const std::string area = parent.file("area");
  ASSERT_EQ(mkdir(area.c_str(), 0111), 0);  // the search bit alone: it can be entered, not read
  struct Unlock {  // so that the temporary directory can be removed, however the test ends
    const std::string& path;
    ~Unlock() { chmod(path.c_str(), 0755); }
  } unlock{area};
  e2e::Session s(e2e::with_faults(area, {"FAULT_FAST_CLOCK=1"}));
  ASSERT_TRUE(s.wait_row(5, "Press Enter", 10s)) << s.screen_text();
  EXPECT_EQ(s.row(3), kNoFiles);
  s.send("x");
  EXPECT_EQ(s.wait_exit(3s), 1);
  expect_restored(s);
  EXPECT_EQ(s.stderr_text(),
            kNoFilesError + "tarnwick: cannot read the directory: Permission denied\n");
}

// A redirected standard stream: one line on stderr, status 1, and no escape byte anywhere.
TEST(NotATerminal, StdoutToAFileEndsAtOnceWithOneLine) {
  support::TempDir area;
  e2e::Options o = in(area.path());
  o.stdout_to_file = true;
  e2e::Session s(o);
  EXPECT_EQ(s.wait_exit(3s), 1);
  std::string err = s.stderr_text();
  EXPECT_EQ(err.rfind("tarnwick: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(err.back(), '\n');
  EXPECT_FALSE(has_esc(s.raw()));
  EXPECT_FALSE(has_esc(err));
}

TEST(NotATerminal, StdinNotATerminalEndsAtOnceWithOneLine) {
  support::TempDir area;
  e2e::Options o = in(area.path());
  o.stdin_from_null = true;
  e2e::Session s(o);
  EXPECT_EQ(s.wait_exit(3s), 1);
  std::string err = s.stderr_text();
  EXPECT_EQ(err.rfind("tarnwick: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_FALSE(has_esc(s.raw())) << s.raw();
  EXPECT_EQ(s.screen_text(), std::string(24, '\n'));
}

// The alternate screen is left as it stands: the terminal shows what it showed before the start.
TEST(End, EscOnAMessageEndsWithStatusZeroAndTheScreenAsFound) {
  e2e::Session s(in(kSampleDir));
  ASSERT_TRUE(s.wait_row(1, "Message : ", 10s)) << s.screen_text();
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
  expect_restored(s);
  for (int y = 1; y <= 25; ++y) EXPECT_EQ(s.row(y), "") << "row " << y;
  EXPECT_EQ(s.stderr_text(), "");
}

// The first listed number names a file that does not exist: the end comes before any message.
struct Missing {
  const char* stored;  // the file in the area
  const char* opened;  // the name the program looks for
};

void PrintTo(const Missing& m, std::ostream* os) {
  *os << m.stored;
}

class MissingFirstFile : public testing::TestWithParam<Missing> {};

TEST_P(MissingFirstFile, EndsWithNotFoundOnRowThree) {
  support::TempDir area;
  area.write(GetParam().stored, support::message_image("A", "B", "C", "text\r"));
  e2e::Session s(in(area.path()));
  std::string name = GetParam().opened;
  EXPECT_EQ(s.wait_exit(10s), 1);
  expect_restored(s);
  EXPECT_EQ(s.left_row(1), "");
  EXPECT_EQ(s.left_row(3), " " + name + " NOT FOUND");
  EXPECT_EQ(s.stderr_text(), "tarnwick: " + name + " NOT FOUND\ntarnwick: " + name + ": " +
                                 std::strerror(ENOENT) + "\n");
}

std::string missing_name(const testing::TestParamInfo<Missing>& info) {
  const char* names[] = {"NoDigits", "LeadingZero"};
  return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Names, MissingFirstFile,
                         testing::Values(Missing{"NOTES.MSG", "0.msg"}, Missing{"07.MSG", "7.msg"}),
                         missing_name);

}  // namespace
