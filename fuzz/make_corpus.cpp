// make_corpus: writes the seed corpora of the fuzz targets into OUTPUT_DIR/fuzz_message,
// OUTPUT_DIR/fuzz_scan and OUTPUT_DIR/fuzz_presenter: the sample messages, the loader's and the
// screen's edge cases, file names for the scan, and screens for the presenter (one of them the
// real message screen of sample/2.msg). The committed fuzz/corpus is its output.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "console/conio.h"
#include "msgbase/loader.h"
#include "msgbase/scan.h"
#include "tests/support/message_image.h"
#include "tools/sample_area.h"
#include "viewer/message_screen.h"

namespace {

using namespace std::string_literals;

using Seeds = std::vector<std::pair<std::string, std::string>>;  // file name, bytes

// Key bytes as the message target reads them (its key_of).
constexpr char kUp = 0, kDown = 1, kPgUp = 2, kPgDn = 3;
constexpr char kEsc = 7, kPlus = 15, kMinus = 23;
constexpr char kNeighbour = 0x4C;  // special key 0x49 by the neighbour rule: PgUp
constexpr char kOtherScan = 0x4D;  // special key 0x48 by the scan-code rule: Up
constexpr char kOrdinary = 'n';

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A message target input: the keys, the message number and the file bytes.
std::string message_input(const std::string& keys, int16_t number, const std::string& file) {
  if (keys.size() > 255) throw std::length_error("too many keys in a seed");
  std::string out(3, '\0');
  out[0] = static_cast<char>(keys.size());
  fake::put_le16(out, 1, number);
  return out + keys + file;
}

std::string file_of(const std::string& text, int16_t attribute = 0,
                    std::string_view subject = "Seed") {
  return fake::header_image({.from = "Ann Author",
                             .to = "Bob Reader",
                             .subject = subject,
                             .date = "01 Jan 90  00:00:00",
                             .attribute = attribute}) +
         text;
}

const std::string kWalk =
    std::string{kDown, kDown, kDown, kPgDn, kPgDn, kUp, kPgUp, kNeighbour, kOtherScan, kOrdinary} +
    repeat(std::string(1, kDown), 20) + std::string{kPgUp, kPgUp, kPlus};

Seeds message_seeds() {
  Seeds s;
  for (const sample::Message& m : sample::sample_messages())
    s.emplace_back("sample-" + std::to_string(m.number), message_input(kWalk, m.number, m.bytes));
  const std::pair<const char*, std::string> texts[] = {
      {"empty-text", ""},
      {"no-line-end", "abc"},
      {"cr", "abc\r"},
      {"cr-lf", "abc\r\n"},
      {"soft-return",
       "a\x8D"
       "b\r"},
      {"two-crs", "\r\r"},
      {"lone-lf", "a\nb\rc\n\n\r"},
      {"line-79", std::string(79, 'x') + "\r"},
      {"line-80", std::string(80, 'y') + "\r"},
      {"caret-a-at-77", std::string(77, 'c') + "\x01"
                                               "PATH: 2:452/7\r"},
      {"caret-a-at-78", std::string(78, 'c') + "\x01"
                                               "next\r"},
      {"kludges", "\x01MSGID: 2:452/7 1\r\x01PID: x\rtext\r\x01"},
      {"inner-nul", std::string("ab\0cd\rend\r\0", 11)},
      {"eof-and-ff", "\x1A\xFF\x1A\r\xFF\r"},
      {"bell-and-back",
       "bell\x07 here\r\x08start\r"
       "ab\x08\x08\x08"
       "cd\r\x07\x07\r"},
      {"control-bytes", std::string("\x02\x03\x04\x05\x06\t\x0B\x0C\x0E\x1B[2J\x7F\r", 15)},
      {"lines-300", repeat("x\r", 300)},
      {"long-lines-260", repeat(std::string(80, 'L'), 259)},
      {"pages-40", repeat("page line\r", 40)},
  };
  const std::string keys =
      kWalk + repeat(std::string(1, kPgDn), 20) + repeat(std::string(1, kUp), 20);
  for (const auto& [name, text] : texts)
    s.emplace_back(name, message_input(keys, 1, file_of(text)));
  s.emplace_back("short-header", message_input(keys, 2, file_of("").substr(0, 100)));
  s.emplace_back("header-only", message_input(std::string(1, kEsc), -32768, file_of("")));
  s.emplace_back(
      "status-into-pane",
      message_input(std::string{kUp, kDown, kUp, kDown, kDown, kUp, kUp, kPgDn, kPgUp, kMinus},
                    32767, file_of(repeat("status\r", 40), -1, std::string(71, 'S'))));
  return s;
}

// Names for the scan target, separated as it reads them ("/" file, NUL directory, "//" link).
Seeds scan_seeds() {
  using namespace std::string_literals;
  return {
      {"numeric-order", "3.MSG/10.MSG/2.MSG"},
      {"same-number", "7.MSG/07.MSG"},
      {"no-digits", "NOTES.MSG/notes.txt"},
      {"signs", "-5.msg/ +7.Msg/\t\v12.msg/+-3.msg/- 4.msg"},
      {"wrapping",
       "40000.msg/65537.msg/4294967297.msg/2147483648.msg/-2147483649.msg/99999999999.msg"},
      {"not-utf8",
       "\xff\xfe.msg/\xc3(.MSG/\x80"
       "9.msg"},
      {"hidden-and-short", ".hidden.msg/.msg/msg/x.msgx/.5.MSG/y.ms"},
      {"leading-zeros", "0012.MSG/0.msg/00000.mSg"},
      {"directory",
       "a.msg\0"
       "5.MSG\0"
       "6.txt"s},
      {"links",
       "1.msg//8.msg\0\0"
       "9.msg//link.txt"s},
      {"long-name", std::string(251, '1') + ".msg/" + std::string(252, '2') + ".msg"},
  };
}

// ---- Presenter screens: flags, cursor column and row, scroll operations, then cell pairs. ----

constexpr char kShowA = 1, kShowB = 2;
constexpr char kLightGrey = 7, kWhite = 15;

std::string screen_head(char flags, int ops, int col, int row) {
  return {static_cast<char>(flags | (ops << 2)), static_cast<char>(col), static_cast<char>(row)};
}

// Every byte in light grey, then every byte in white.
std::string all_bytes() {
  std::string out = screen_head(kShowA | kShowB, 0, 80, 25);
  for (char attr : {kLightGrey, kWhite})
    for (int b = 0; b < 256; ++b) out += {static_cast<char>(b), attr};
  return out;
}

// A screen full of the bytes that start terminal commands.
std::string escape_bytes() {
  std::string out = screen_head(kShowA, 0, 40, 13);
  const char bytes[] = {'\x1b', '\x07', '\x9b'};
  for (int cell = 0; cell < conio::kCols * conio::kRows; ++cell)
    out += {bytes[cell % 3], cell % 2 ? kWhite : kLightGrey};
  return out;
}

// Every attribute once, with line moves inside and across the pane.
std::string all_attributes_scrolled() {
  std::string out = screen_head(kShowB, 4, 0x7F, 0x0F);
  out += "\x00\x18\x03\x06"s;  // insline, whole screen, row 7
  out += "\x09\x06\x16\x00"s;  // delline at pane row 1, new row filled
  out += "\x1B\x06\x16\x10"s;  // two dellines in the pane, blanked in colour 1
  out += "\x28\x00\x05\x02"s;  // insline in rows 1 to 6, new row filled
  for (int attr = 0; attr < 256; ++attr)
    out += {static_cast<char>('A' + attr % 26), static_cast<char>(attr)};
  return out;
}

// The message screen of sample/2.msg as the viewer draws it, then a Down and an Up of the pane.
std::string sample_message_screen(const std::filesystem::path& sample) {
  static TextLine text[kMaxLines];
  disp_text = text;
  msg_numbers = {2};
  int fd = open_message_file(sample.string().c_str(), "2.msg");
  if (fd < 0) throw std::runtime_error("cannot open " + (sample / "2.msg").string());
  int lines = load_message(fd);
  conio::reset_screen();
  conio::set_device(nullptr);  // with no device the key wait answers Esc at once
  ShowMessage(0, lines);
  std::string out = screen_head(0, 2, 73, 20);
  out += "\x09\x06\x16\x00"s;  // delline at pane row 1, the new bottom row filled
  out += "\x08\x06\x16\x00"s;  // insline at pane row 1, the new top row filled
  for (const auto& row : conio::screen().cells)
    for (const conio::Cell& c : row) out += {static_cast<char>(c.ch), static_cast<char>(c.attr)};
  return out;
}

Seeds presenter_seeds(const std::filesystem::path& sample) {
  return {
      {"blank", screen_head(kShowA, 0, 1, 1)},
      {"all-bytes-grey-and-white", all_bytes()},
      {"escape-csi-bell", escape_bytes()},
      {"all-attributes-scrolled", all_attributes_scrolled()},
      {"sample-message", sample_message_screen(sample)},
  };
}

void write_seeds(const std::filesystem::path& dir, const Seeds& seeds) {
  std::filesystem::create_directories(dir);
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + (dir / name).string());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_corpus OUTPUT_DIR SAMPLE_DIR\n");
    return 2;
  }
  try {
    write_seeds(std::filesystem::path(argv[1]) / "fuzz_message", message_seeds());
    write_seeds(std::filesystem::path(argv[1]) / "fuzz_scan", scan_seeds());
    write_seeds(std::filesystem::path(argv[1]) / "fuzz_presenter", presenter_seeds(argv[2]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_corpus: %s\n", e.what());
    return 1;
  }
  return 0;
}
