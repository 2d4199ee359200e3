// Tests of the message text loader: the case-blind open, the header read and the line cutting,
// and the committed sample message area.
#include "msgbase/loader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "msgbase/header.h"
#include "support/message_image.h"
#include "support/paths.h"
#include "support/sample_area.h"
#include "support/temp_dir.h"

namespace {

using support::TempDir;
using Lines = std::vector<std::string>;

// Fills the buffer before a load, so a byte the loader wrote can be told from one it left alone.
// NUL would not do, as stored lines end in NUL. A test text holding this character could hide a
// stray write.
constexpr char kUntouched = '#';

// The text buffer, with one guard slot after it that no load may touch.
TextLine buffer[kMaxLines + 1];

// The count is -1 when the file could not be opened, which no expected count equals. The lines
// hold the counted slots only: text left without a line end stays in the buffer and shows up
// through disp_char.
struct Loaded {
  int count;
  Lines lines;
};

// Loads the file name of dir into a buffer filled with kUntouched; the counted lines as strings.
Loaded load_file(const TempDir& dir, const char* name) {
  std::memset(buffer, kUntouched, sizeof buffer);
  // The loader writes through this global pointer, so it has to be set before load_message runs.
  disp_text = buffer;
  int fd = open_message_file(dir.path().c_str(), name);
  EXPECT_GE(fd, 0) << name;
  // EXPECT_GE records the failure but lets the function go on, so a bad descriptor has to be
  // turned away here, before load_message.
  if (fd < 0) return {-1, {}};
  Loaded out{load_message(fd), {}};
  // The limit of 80 keeps strnlen from running on if a line lacks its NUL. A NUL inside a line
  // ends the string early: the bytes "ab", NUL, "cd" come out as "ab".
  for (int i = 0; i < out.count; ++i)
    out.lines.emplace_back(disp_text[i], strnlen(disp_text[i], 80));
  return out;
}

Loaded load_text(const std::string& text) {
  TempDir dir;
  dir.write("1.msg", support::message_image("From", "To", "Subject", text));
  return load_file(dir, "1.msg");
}

// Slots after the line count, beyond the fragment in the slot at the count, and the guard slot
// keep what they held before the load.
void expect_rest_untouched(int count) {
  // The loop includes slot kMaxLines, the guard slot. ASSERT_EQ leaves only this function at the
  // first changed byte; the calling test goes on.
  for (int slot = count; slot <= kMaxLines; ++slot) {
    // An unfinished line takes up the columns before disp_char in the slot at the count. After
    // "abc" with no line end the count is 0 and disp_char is 3, so slot 0 is checked from column
    // 3. With 256 lines that slot is the guard, which must be untouched from column 0.
    int from = slot == count && count < kMaxLines ? disp_char : 0;
    for (int col = from; col < kSlotWidth; ++col) {
      ASSERT_EQ(buffer[slot][col], kUntouched) << "slot " << slot << " column " << col;
    }
  }
}

std::string repeat(char c, int n) {
  return std::string(static_cast<std::size_t>(n), c);
}

// A line is closed as soon as it holds 79 characters. A carriage return right after the 79th
// therefore ends a second, empty line, and 158 characters with no line end give two full lines and
// leave disp_char at 0.
TEST(Loader, CutsTextIntoLines) {
  // Byte 0x01 is stored as the two characters ^A. From column 77 both fit and make up the 79. From
  // column 78 only the ^ fits; the line is closed and the A is dropped instead of opening the next
  // line.
  const std::string x79 = repeat('x', 79), x77 = repeat('x', 77), x78 = repeat('x', 78);
  const struct {
    const char* what;
    // Texts with a NUL are built with an explicit length, since a plain literal would stop at it.
    // Literals are split after a hex escape because the escape would swallow a following hex
    // digit, such as the b after \x8D.
    std::string text;
    Lines lines;
    // Zero when the text ends just after a line was closed. A NUL after the last carriage return
    // is stored like a character, so that case ends with one line and column 1.
    int col;  // disp_char after the load
  } cases[] = {
      {"empty text", "", {}, 0},
      {"no line end", "abc", {}, 3},
      {"carriage return", "abc\r", {"abc"}, 0},
      {"CR LF", "abc\r\n", {"abc"}, 0},
      {"soft return",
       "a\x8D"
       "b\r",
       {"a", "b"},
       0},
      {"two empty lines", "\r\r", {"", ""}, 0},
      {"0x1A and 0xFF kept",
       "a\x1A"
       "b\xFF"
       "c\r",
       {"a\x1A"
        "b\xFF"
        "c"},
       0},
      {"79 characters", x79 + "\r", {x79, ""}, 0},
      {"80 characters", x79 + "y\r", {x79, "y"}, 0},
      {"158 characters, no end", x79 + x79, {x79, x79}, 0},
      {"^A at column 77",
       x77 + "\x01"
             "PATH\r",
       {x77 + "^A", "PATH"},
       0},
      {"^A at column 78",
       x78 + "\x01"
             "z\r",
       {x78 + "^", "z"},
       0},
      {"inner NUL", std::string("ab\0cd\r", 6), {"ab"}, 0},
      {"FTS-0001 final NUL", std::string("abc\r\0", 5), {"abc"}, 1},
      {"control line", "\x01PATH: 451/30\r", {"^APATH: 451/30"}, 0},
      {"^A mid-line",
       "a\x01"
       "b\r",
       {"a^Ab"},
       0},
      {"lone LF", "a\nb\r", {"ab"}, 0},
      {"LF only", "\n\n\n", {}, 0},
      {"LF CR", "\n\r", {""}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded got = load_text(c.text);
    EXPECT_EQ(got.lines, c.lines);
    EXPECT_EQ(got.count, static_cast<int>(c.lines.size()));
    EXPECT_EQ(disp_line, got.count);
    EXPECT_EQ(disp_char, c.col);
    expect_rest_untouched(got.count);
  }
}

TEST(Loader, InnerNulKeepsTheBytesAfterIt) {
  load_text(std::string("ab\0cd\r", 6));
  // The returned line shows only "ab", so the slot itself is compared: c and d follow the inner
  // NUL, and the carriage return has become the closing NUL.
  EXPECT_EQ(std::string(buffer[0], 6), std::string("ab\0cd\0", 6));
}

TEST(Loader, StopsAt256Lines) {
  std::string text;
  // Line i lands in slot i - 1, so slot 255 holds "256" and the lines from 257 on must be left
  // out.
  for (int i = 1; i <= 300; ++i) text += std::to_string(i) + "\r";
  Loaded got = load_text(text);
  ASSERT_EQ(got.count, 256);
  EXPECT_EQ(got.lines[0], "1");
  EXPECT_EQ(got.lines[255], "256");
  expect_rest_untouched(256);

  // The last carriage return closes slot 255. Storing any of the text after it would write into
  // the guard slot.
  std::string exactly = repeat('\r', 256) + "more text after the last slot";
  EXPECT_EQ(load_text(exactly).count, 256);
  expect_rest_untouched(256);
}

TEST(Loader, LinesGoOnAcrossReadBlocks) {
  // Line feeds are read but never stored, so they move text past the 64 KiB read blocks.
  const std::string feeds = repeat('\n', 65536 - 190 - 2);
  // The header counts towards the first block: 190 bytes, 65344 line feeds and the 2 bytes of "ab"
  // make exactly 65536.
  Loaded got = load_text(feeds + "abc\r");  // "ab" ends the first block, "c" starts the next
  EXPECT_EQ(got.lines, Lines{"abc"});

  std::string text;
  // The first 256 lines take up about 257000 bytes, so the loader needs a fourth block to fill the
  // last slot.
  for (int i = 1; i <= 300; ++i) text += repeat('\n', 1000) + std::to_string(i) + "\r";
  got = load_text(text);
  ASSERT_EQ(got.count, 256);
  EXPECT_EQ(got.lines[255], "256");
  expect_rest_untouched(256);
}

TEST(Loader, ReadsTheHeaderIntoTheRecord) {
  std::string image = support::message_image("Marta Quillfeather", "Osric", "Node application", "");
  for (std::size_t i = 144; i < kHeaderSize; ++i) image[i] = static_cast<char>(i);
  TempDir dir;
  dir.write("1.msg", image + "text\r");
  ASSERT_EQ(load_file(dir, "1.msg").count, 1);
  EXPECT_EQ(std::memcmp(&fido_msg, image.data(), kHeaderSize), 0);
}

TEST(Loader, ShortFileZeroesTheHeaderBytesThatDidNotArrive) {
  TempDir dir;
  // A full header of 0x55 is loaded first, so that bytes left over from an earlier message would
  // show in the record.
  dir.write("1.msg", std::string(kHeaderSize, '\x55') + "old\r");
  ASSERT_EQ(load_file(dir, "1.msg").count, 1);
  // The sizes run in this order on one record: the empty file has to clear the 100 bytes the load
  // before it set, and the last size lacks just one byte.
  for (std::size_t size : {std::size_t{100}, std::size_t{0}, kHeaderSize - 1}) {
    SCOPED_TRACE(size);
    dir.write("2.msg", std::string(size, 'S'));
    Loaded got = load_file(dir, "2.msg");
    EXPECT_EQ(got.count, 0);
    EXPECT_EQ(disp_char, 0);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&fido_msg);
    for (std::size_t i = 0; i < kHeaderSize; ++i) {
      ASSERT_EQ(bytes[i], i < size ? 'S' : 0) << "byte " << i;
    }
    expect_rest_untouched(0);
  }
}

// The contents of the file open_message_file opens for name in dir, or "-1" when it opens none.
std::string opened(const TempDir& dir, const char* name) {
  int fd = open_message_file(dir.path().c_str(), name);
  if (fd < 0) return "-1";
  char bytes[64];
  ssize_t n = read(fd, bytes, sizeof bytes);
  int flags = fcntl(fd, F_GETFL);
  close(fd);
  if (!(flags & O_NONBLOCK)) return "reads may wait";
  return std::string(bytes, n > 0 ? static_cast<std::size_t>(n) : 0);
}

TEST(Loader, OpenFindsTheNameInAnyCase) {
  TempDir dir;
  dir.write("12.MSG", "upper 12");
  dir.write("13.msg", "exact 13");
  dir.write("13.MSG", "upper 13");
  // None of the three spellings is the requested 7.msg, so the choice falls to byte order, where M
  // (0x4D) comes before m (0x6D). These files can only exist side by side on a case-sensitive file
  // system.
  dir.write("7.Msg", "mixed 7");
  dir.write("7.mSG", "mixed 7 again");
  dir.write("7.MSG", "upper 7");
  dir.write("target", "linked");
  ASSERT_EQ(symlink("target", dir.file("8.msg").c_str()), 0);
  // The link exists but its target does not, so finding the name is not enough for the open to
  // succeed.
  ASSERT_EQ(symlink("gone", dir.file("9.msg").c_str()), 0);
  EXPECT_EQ(opened(dir, "12.msg"), "upper 12");
  EXPECT_EQ(opened(dir, "13.msg"), "exact 13");  // the exact name comes first
  EXPECT_EQ(opened(dir, "13.MSG"), "upper 13");
  EXPECT_EQ(opened(dir, "7.msg"), "upper 7");  // byte-wise smallest of 7.MSG, 7.Msg, 7.mSG
  EXPECT_EQ(opened(dir, "8.msg"), "linked");
  EXPECT_EQ(opened(dir, "9.msg"), "-1");
  EXPECT_EQ(opened(dir, "10.msg"), "-1");
  EXPECT_EQ(opened(dir, "1.msg"), "-1");  // no prefix or suffix match
}

TEST(Loader, OpenRefusesWhatIsNotARegularFile) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("3.msg").c_str(), 0644), 0);  // an open that waited would hang here
  ASSERT_EQ(mkdir(dir.file("4.msg").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("5.MSG").c_str(), 0755), 0);
  EXPECT_EQ(opened(dir, "3.msg"), "-1");
  EXPECT_EQ(opened(dir, "4.msg"), "-1");
  EXPECT_EQ(opened(dir, "5.msg"), "-1");
  EXPECT_EQ(open_message_file("/dev", "null"), -1);
  // What the scan listed is found past names in other cases that are no regular files.
  ASSERT_EQ(mkdir(dir.file("12.msg").c_str(), 0755), 0);
  // The exact name is a directory, and this FIFO sorts before 12.Msg. Both have to be passed over
  // to reach the regular file.
  ASSERT_EQ(mkfifo(dir.file("12.MSG").c_str(), 0644), 0);
  dir.write("12.Msg", "listed 12");
  EXPECT_EQ(opened(dir, "12.msg"), "listed 12");
  EXPECT_EQ(open_message_file(dir.file("missing").c_str(), "1.msg"), -1);
}

// Why open_message_file opens nothing for name in dir: "file: errno's name", or "file: not
// regular"; what it opened, when it did.
std::string why_not(const std::string& dir, const char* name) {
  OpenFailure why;
  const int fd = open_message_file(dir.c_str(), name, &why);
  if (fd >= 0) {
    close(fd);
    return "opened";
  }
  return why.file + ": " + (why.error != 0 ? strerrorname_np(why.error) : "not regular");
}

// The reason is the exact name's, unless no file has that name: then the first other spelling's
// that was tried, byte-wise.
TEST(Loader, OpenSaysWhyItOpensNothing) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("3.msg").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(dir.file("4.msg").c_str(), 0755), 0);
  ASSERT_EQ(symlink("gone", dir.file("5.msg").c_str()), 0);
  ASSERT_EQ(symlink("6.msg", dir.file("6.msg").c_str()), 0);
  ASSERT_EQ(mkdir(dir.file("7.mSG").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(dir.file("7.MSG").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(dir.file("8.msg").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(dir.file("8.MSG").c_str(), 0644), 0);
  const std::map<std::string, std::string> cases = {
      {"1.msg", "1.msg: ENOENT"},      {"3.msg", "3.msg: not regular"},
      {"4.msg", "4.msg: not regular"}, {"5.msg", "5.msg: ENOENT"},
      {"6.msg", "6.msg: ELOOP"},       {"7.msg", "7.MSG: not regular"},
      {"8.msg", "8.msg: not regular"},
  };
  for (const auto& [name, reason] : cases) EXPECT_EQ(why_not(dir.path(), name.c_str()), reason);
  EXPECT_EQ(why_not(dir.file("missing"), "1.msg"), "1.msg: ENOENT");
}

// A 32-bit build without large files cannot open a file of 2 GiB or more (EOVERFLOW). The file is
// sparse, and the load stops when the buffer is full, so this costs next to nothing.
static_assert(sizeof(off_t) == 8, "the build has no large-file support (_FILE_OFFSET_BITS=64)");
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34)
static_assert(sizeof(time_t) == 8, "the build has no 64-bit time (_TIME_BITS=64)");
#endif

TEST(Loader, OpensAndLoadsAFileOfMoreThan2GiB) {
  TempDir dir;
  dir.write("1.msg", support::message_image("From", "To", "Large", "first line\r"));
  ASSERT_EQ(truncate(dir.file("1.msg").c_str(), off_t{9} << 28), 0) << std::strerror(errno);
  Loaded got = load_file(dir, "1.msg");
  ASSERT_EQ(got.count, kMaxLines);
  EXPECT_EQ(got.lines[0], "first line");
  EXPECT_EQ(got.lines[1], "");  // NUL bytes: each slot is 79 of them and holds no text
}

TEST(Loader, MessageFileNameIsTheSignedNumber) {
  const struct {
    int16_t number;
    const char* name;
  } cases[] = {
      {12, "12.msg"}, {0, "0.msg"}, {-5, "-5.msg"}, {-32768, "-32768.msg"}, {32767, "32767.msg"}};
  for (const auto& c : cases) {
    char out[20];
    message_file_name(c.number, out, sizeof out);
    EXPECT_STREQ(out, c.name);
  }
  // Four bytes hold three characters and the NUL, so "1234.msg" is cut to "123".
  char small[4];
  message_file_name(1234, small, sizeof small);
  EXPECT_STREQ(small, "123");
}

// Every file of dir, by name, with its bytes.
std::map<std::string, std::string> files_of(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

const std::filesystem::path kSampleDir = support::kSampleDir;

TEST(SampleArea, CommittedFilesAreWhatTheGeneratorWrites) {
  TempDir dir;
  sample::write_sample_area(dir.path());
  auto fresh = files_of(dir.path());
  auto committed = files_of(kSampleDir);
  ASSERT_EQ(fresh.size(), 12u);
  for (const auto& [name, bytes] : fresh) {
    // This check must come before committed[name], which would insert an empty entry for a missing
    // name and so spoil the size comparison after the loop.
    ASSERT_TRUE(committed.count(name)) << name << " missing from sample/";
    EXPECT_TRUE(committed[name] == bytes) << name << " differs: run make_sample sample";
  }
  // Every generated name was found above, so equal sizes mean that the two directories hold the
  // same names.
  EXPECT_EQ(committed.size(), fresh.size()) << "sample/ holds files the generator does not write";
}

TEST(SampleArea, EachMessageLoadsAsIntended) {
  const struct {
    const char* name;
    int lines;
    int line;  // a line to check, and its text
    // The text of 17.msg is exactly 79 characters with its trailing space, because lines are cut
    // at the width and not at a word.
    const char* text;
  } cases[] = {
      {"2.msg", 14, 0, "^AINTL 2:451/3 2:451/12"},
      {"3.msg", 13, 12, "^APATH: 451/30"},
      {"5.msg", 256, 255,
       "256 Q: When is the mail hour?  A: 02:30 to 03:30 local time, every night."},
      {"17.msg", 7, 0,
       "Tobias, my editor has no word wrap at all, so this whole paragraph goes out as "},
      {"40.msg", 6, 1, "returns, so each paragraph is stored as"},
      {"41.msg", 2, 1, "Agreed: mail hour stays, the hub moves to a faster line."},
      {"42.msg", 2, 1, "Thanks for the minutes. -- Cornelius"},
      {"100.msg", 1, 0, "Every attribute bit of this message is set on purpose."},
      {"101.msg", 3, 2, "Pim"},
      {"250.msg", 0, -1, ""},
      {"1000.msg", 11, 4, "\xB3 Node \xB3 System               \xB3"},
      {"1001.msg", 6, 5, " * Origin: Die K\x94nigsbox, Brackwater-Ost (2:452/7)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(buffer, kUntouched, sizeof buffer);
    disp_text = buffer;
    int fd = open_message_file(kSampleDir.c_str(), c.name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(load_message(fd), c.lines);
    // 250.msg has no lines, and its index of -1 would point before the buffer.
    if (c.line >= 0) {
      EXPECT_STREQ(disp_text[c.line], c.text);
    }
  }
}

TEST(SampleArea, HeadersHoldTheirEdgeCases) {
  // Each call overwrites fido_msg, so the expectations for a message must come before the next
  // load.
  auto load = [](const char* name) {
    disp_text = buffer;  // each test runs in a process of its own, so no earlier test set it
    int fd = open_message_file(kSampleDir.c_str(), name);
    EXPECT_GE(fd, 0) << name;
    if (fd >= 0) load_message(fd);
  };
  load("41.msg");
  // 71 characters fill the 72-byte field up to its closing NUL, as 35 do in the 36-byte sender
  // name below.
  EXPECT_EQ(strnlen(fido_msg.subject, sizeof fido_msg.subject), 71u);
  load("42.msg");
  EXPECT_EQ(strnlen(fido_msg.fromUserName, sizeof fido_msg.fromUserName), 35u);
  EXPECT_EQ(fido_msg.cost.value(), 35);
  load("100.msg");
  // The value is signed, so with all 16 bits set it reads as -1; the cast makes it comparable with
  // 0xFFFF.
  EXPECT_EQ(static_cast<uint16_t>(fido_msg.Attribute.value()), 0xFFFF);
  load("101.msg");
  EXPECT_EQ(fido_msg.origNet.value(), -1);
  load("1000.msg");
  EXPECT_EQ(fido_msg.nextReply.value(), 1001);
  load("1001.msg");
  EXPECT_EQ(fido_msg.replyTo.value(), 1000);
  for (const char* name : {"2.msg", "41.msg", "1001.msg"}) {
    load(name);
    const std::string date(fido_msg.DateTime);
    ASSERT_EQ(date.size(), 19u) << name;  // "DD Mon YY  HH:MM:SS"
    // The day, month and year take columns 0 to 8, so the two spaces stand at 9 and 10.
    EXPECT_EQ(date.substr(9, 2), "  ") << name;
  }
  // The file is a header and nothing else, which is why it loads with no lines.
  EXPECT_EQ(std::filesystem::file_size(kSampleDir / "250.msg"), kHeaderSize);
}

}  // namespace
