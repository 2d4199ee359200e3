// Tests of the message number list: which directory entries are listed, their numbers, the order.
#include "msgbase/scan.h"

#include <dirent.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "msgbase/scan_internal.h"
#include "support/temp_dir.h"

namespace {

using support::TempDir;

// The list find_em makes of a directory holding the given empty files.
std::vector<int16_t> scan_of(std::initializer_list<const char*> names) {
  TempDir dir;
  for (const char* name : names) dir.write(name, "");
  long count = find_em(dir.path().c_str(), nullptr);
  return {msg_numbers.begin(), msg_numbers.begin() + count};
}

using List = std::vector<int16_t>;

TEST(Scan, NumberOfNameReadsLikeAtolThenKeepsLow16Bits) {
  // Parsing skips white space, takes one sign and reads digits up to the first other character.
  // The value wraps at 32 bits, then its low 16 are read as signed: 40000 - 65536 = -25536, and
  // -32769 + 65536 = 32767.
  const struct {
    const char* name;
    int16_t expected;
  } cases[] = {
      {"12.msg", 12},
      {"0012.MSG", 12},
      {"07.MSG", 7},
      {"NOTES.MSG", 0},
      {".msg", 0},
      {"-5.MSG", -5},
      {"+12.msg", 12},
      {" +12.msg", 12},
      {"\t\n\v\f\r 9.msg", 9},
      {"+-3.msg", 0},  // one sign only
      {"- 3.msg", 0},
      {"32767.msg", 32767},
      {"32768.msg", -32768},
      {"40000.msg", -25536},
      {"65535.msg", -1},
      {"65536.msg", 0},
      {"65538.msg", 2},
      {"-32769.msg", 32767},
      {"4294967297.msg", 1},      // 2^32 + 1 wraps to 1 in 32 bits
      {"4295032833.msg", 1},      // 2^32 + 65537: 65537 in 32 bits, 1 in 16
      {"12345678901.msg", 7221},  // 12345678901 mod 2^32 = 3755744309, low 16 bits 7221
      {"-4294967295.msg", 1},
      {"12abc.msg", 12},
      {"1.2.msg", 1},
  };
  // number_of_name does not judge the name: ".msg" gives 0 here, though is_message_name refuses
  // it.
  for (const auto& c : cases) EXPECT_EQ(number_of_name(c.name), c.expected) << c.name;
}

TEST(Scan, MessageNameEndsInMsgInAnyCaseAndIsNotHidden) {
  const struct {
    const char* name;
    bool listed;
  } cases[] = {
      {"1.msg", true},      {"1.MSG", true},         {"1.Msg", true}, {"notes.mSg", true},
      {"a.msg.bak", false}, {"1.msgx", false},       {"1msg", false}, {"msg", false},
      {".msg", false},      {".5.msg", false},       {"5.ms", false}, {"", false},
      {"x.msg ", false},    {"long name.msg", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_message_name(c.name), c.listed) << '"' << c.name << '"';
}

TEST(Scan, IcompGivesTheSignOfTheDifference) {
  const struct {
    // For -32768 and 32767 the difference is -65535; cut to 16 bits it would become 1 and reverse
    // the order.
    int16_t a, b;
    int sign;
  } cases[] = {{1, 2, -1}, {2, 1, 1}, {5, 5, 0}, {-32768, 32767, -1}, {32767, -32768, 1}};
  for (const auto& c : cases) {
    int r = iComp(&c.a, &c.b);
    // Reduces the result to -1, 0 or 1, since a sort needs just its sign.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
  }
}

TEST(Scan, ListsNumbersInNumericOrder) {
  // Sorted as text, 10 would come before 2. In the next check, two names with the same number give
  // two entries.
  EXPECT_EQ(scan_of({"3.MSG", "10.MSG", "2.MSG"}), (List{2, 3, 10}));
  EXPECT_EQ(scan_of({"7.MSG", "07.MSG"}), (List{7, 7}));
  EXPECT_EQ(scan_of({"NOTES.MSG", "4.msg"}), (List{0, 4}));
  EXPECT_EQ(scan_of({"-5.MSG", "1.msg", "40000.msg"}), (List{-25536, -5, 1}));
  EXPECT_EQ(scan_of({"65538.msg", "4294967297.msg", " +12.msg"}), (List{1, 2, 12}));
  EXPECT_EQ(scan_of({"1.Msg", "2.mSG", "3.msg"}), (List{1, 2, 3}));
}

TEST(Scan, OnlyMessageNamesOfRegularFilesAreListed) {
  TempDir dir;
  dir.write("1.msg", "");
  dir.write("a.msg.bak", "");
  dir.write("2.txt", "");
  dir.write(".3.msg", "");
  ASSERT_EQ(mkdir(dir.file("5.MSG").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(dir.file("6.msg").c_str(), 0644), 0);
  ASSERT_EQ(symlink("1.msg", dir.file("8.msg").c_str()), 0);     // link to a file: listed
  ASSERT_EQ(symlink("gone.msg", dir.file("9.msg").c_str()), 0);  // dangling: not listed
  ASSERT_EQ(symlink("5.MSG", dir.file("10.msg").c_str()), 0);    // link to a directory
  long count = find_em(dir.path().c_str(), nullptr);
  EXPECT_EQ(List(msg_numbers.begin(), msg_numbers.begin() + count), (List{1, 8}));
}

// A 32-bit build without large files gets EOVERFLOW from readdir for an inode number or a
// directory offset past 32 bits (XFS, NFS, ext4 under qemu-user), which ends the scan early.
static_assert(sizeof(dirent::d_ino) == 8 && sizeof(dirent::d_off) == 8,
              "the build has no large-file support (_FILE_OFFSET_BITS=64)");

TEST(Scan, EmptyMissingOrNotADirectoryGivesNoneAndSaysWhy) {
  TempDir dir;
  dir.write("1.msg", "");
  dir.write("file", "");
  ASSERT_EQ(mkdir(dir.file("empty").c_str(), 0755), 0);
  const struct {
    std::string path;
    long count;
    int error;
  } cases[] = {
      {dir.path(), 1, 0},
      {dir.file("empty"), 0, 0},
      {dir.file("no-such-dir"), 0, ENOENT},
      {dir.file("file"), 0, ENOTDIR},
  };
  for (const auto& c : cases) {
    int error = -1;
    EXPECT_EQ(find_em(c.path.c_str(), &error), c.count) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
    EXPECT_EQ(find_em(c.path.c_str(), nullptr), c.count) << c.path;  // the reason is optional
  }
}

// A directory with the search bit alone, as another user's area may be. Root reads any
// directory, so as root the scan runs in a child that has become the user nobody.
TEST(Scan, DirectoryWithoutReadPermissionGivesNoneAndSaysWhy) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
  const std::string locked = dir.file("locked");
  ASSERT_EQ(mkdir(locked.c_str(), 0111), 0);
  dir.write("locked.msg", "");  // beside it, so a scan of the wrong directory would list one
  auto scan = [&] {
    int error = -1;
    long count = find_em(locked.c_str(), &error);
    return count == 0 && error == EACCES ? 0 : 1;
  };
  int status = 0;
  if (geteuid() != 0) {
    status = scan();
  } else {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
      _exit(setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0 ? scan() : 2);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    status = WEXITSTATUS(status);
  }
  chmod(locked.c_str(), 0755);
  EXPECT_EQ(status, 0) << "not (0 messages, EACCES); 2: the child could not become nobody";
}

TEST(Scan, ARescanReplacesTheEarlierList) {
  EXPECT_EQ(scan_of({"1.msg", "2.msg", "3.msg"}).size(), 3u);
  EXPECT_EQ(scan_of({"9.msg"}), (List{9}));
  // Checks the list itself, as scan_of cuts its copy to the count and would hide old numbers left
  // behind it.
  EXPECT_EQ(msg_numbers.size(), 1u);
}

TEST(Scan, MoreThan8192FilesAreAllListedAndSorted) {
  TempDir dir;
  const int kFiles = 9000;
  for (int i = 0; i < kFiles; ++i) dir.write(std::to_string((i * 7919) % kFiles) + ".msg", "");
  long count = find_em(dir.path().c_str(), nullptr);
  ASSERT_EQ(count, kFiles);
  for (int i = 0; i < kFiles; ++i) ASSERT_EQ(msg_numbers[i], i);
}

}  // namespace
