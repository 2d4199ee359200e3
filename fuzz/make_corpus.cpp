// make_corpus: writes the seed corpora of the fuzz targets into OUTPUT_DIR/fuzz_message,
// OUTPUT_DIR/fuzz_scan and OUTPUT_DIR/fuzz_presenter: the sample messages, the loader's and the
// screen's edge cases, file names for the scan, and screen sequences for the presenter on each of
// its terminal types (the real message screen of sample/2.msg with line steps among them, also on
// resized terminals), and on a few types of the database that lack strings the others have. The
// committed fuzz/corpus is its output.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "console/conio.h"
#include "console/conio_internal.h"
#include "console/terminal/terminfo.h"
#include "msgbase/loader.h"
#include "msgbase/scan.h"
#include "tests/support/fitted_screen.h"
#include "tests/support/message_image.h"
#include "tests/support/sample_area.h"
#include "tests/support/terminfo_database.h"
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
  support::put_le16(out, 1, number);
  return out + keys + file;
}

std::string file_of(const std::string& text, int16_t attribute = 0,
                    std::string_view subject = "Seed") {
  return support::header_image({.from = "Ann Author",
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

// ---- Presenter inputs: the terminal type, one step for each screen, then cell pairs. ----------

// The terminal types, in the order of the target's kTypes.
constexpr const char* kTypeNames[] = {"xterm-256color", "xterm", "screen", "tmux-256color",
                                      "linux",          "vt100", "ansi",   "teraterm"};
constexpr char kXterm256 = 0, kVt100 = 5, kAnsi = 6, kTeraterm = 7;

// Step flags.
constexpr int kCursor = 1, kFresh = 2, kResize = 4;
constexpr char kLightGrey = 7, kWhite = 15;

// The two size bytes of a resize to rows x cols: with the step's bit 6 (which it sets) a size
// the screen fits, else the place of a size too small among those the target may resize to
// (support::notice_sizes_in_reach).
std::string size_bytes(int& flags, int rows, int cols) {
  if (rows >= 23 && cols >= 80) {
    flags |= 64;
    return {static_cast<char>(rows - 23), static_cast<char>(cols - 80)};
  }
  const std::vector<std::pair<int, int>> sizes = support::notice_sizes_in_reach();
  const auto at = std::find(sizes.begin(), sizes.end(), std::pair{rows, cols});
  if (at != sizes.end()) {
    const auto place = at - sizes.begin();
    return {static_cast<char>(place & 0xFF), static_cast<char>(place >> 8)};
  }
  throw std::runtime_error("no notice of " + std::to_string(cols) + "x" + std::to_string(rows) +
                           " in tests/golden/notice.txt");
}

// A step: flags, cursor column and row, the new size with kResize, the operations.
std::string step(int flags, int col, int row, const std::vector<std::string>& ops, int rows = 25,
                 int cols = 80) {
  if (ops.size() > 7) throw std::length_error("too many operations in a step");
  const std::string size = flags & kResize ? size_bytes(flags, rows, cols) : "";
  std::string out{static_cast<char>(flags | static_cast<int>(ops.size()) << 3),
                  static_cast<char>(col), static_cast<char>(row)};
  out += size;
  for (const std::string& op : ops) out += op;
  return out;
}

// The two type bytes that pick entry name of the database, as the target lists it.
std::string database_type(const std::string& name) {
  std::vector<std::string> listed;
  for (const std::string& n : support::database_entries()) {
    terminal::Terminfo entry;
    terminal::Error problem;
    if (terminal::read_terminfo(n, entry, problem) && support::contradiction(entry) == nullptr)
      listed.push_back(n);
  }
  for (std::size_t i = 0; i < listed.size(); ++i)
    if (listed[i] == name) return {static_cast<char>(0x80 | i >> 8), static_cast<char>(i & 0xFF)};
  throw std::runtime_error("no entry " + name + " in the terminfo database");
}

// A presenter target input: the type (one byte, or two for a database type), the steps (1 to
// 6), the cell pairs.
std::string presenter_input(const std::string& type, const std::vector<std::string>& steps,
                            const std::string& cells) {
  if (steps.empty() || steps.size() > 6) throw std::length_error("1 to 6 steps in a seed");
  std::string out = type + static_cast<char>(steps.size() - 1);
  for (const std::string& s : steps) out += s;
  return out + cells;
}

// Lines inserted (or deleted) through the console's window top..bottom at its row, times times;
// the row that came in filled from the cells or blanked in colour 0-3 (grey, white, black, blue).
std::string window_op(bool del, int times, bool fill, int colour, int top, int bottom, int row) {
  return {static_cast<char>(0 | del << 2 | (times - 1) << 3 | fill << 5 | colour << 6),
          static_cast<char>(top - 1), static_cast<char>(bottom - 1), static_cast<char>(row - 1)};
}

// Rows top..bottom moved n rows (down for n > 0); the rows left kept (0), blanked (1), filled
// from the cells (2) or blanked in the next cell's attribute (3).
std::string block_op(int top, int bottom, int n, int fill) {
  return {static_cast<char>(1 | (n > 0) << 2 | fill << 3), static_cast<char>(top - 1),
          static_cast<char>(bottom - 1), static_cast<char>(std::abs(n) - 1)};
}

// A run of length cells from (row, col): cells of the cycle, or all the next one (same), or
// blanks in its attribute (blank).
std::string run_op(int row, int col, int length, bool same, bool blank) {
  return {static_cast<char>(2 | same << 2 | blank << 3), static_cast<char>(row - 1),
          static_cast<char>(col - 1), static_cast<char>(length - 1)};
}

// Every byte in light grey, then every byte in white.
std::string all_bytes() {
  std::string cells;
  for (char attr : {kLightGrey, kWhite})
    for (int b = 0; b < 256; ++b) cells += {static_cast<char>(b), attr};
  return presenter_input({kXterm256}, {step(kCursor | kFresh, 80, 25, {})}, cells);
}

// A screen full of the bytes that start terminal commands.
std::string escape_bytes() {
  std::string cells;
  const char bytes[] = {'\x1b', '\x07', '\x9b'};
  for (int cell = 0; cell < conio::kCols * conio::kRows; ++cell)
    cells += {bytes[cell % 3], cell % 2 ? kWhite : kLightGrey};
  return presenter_input({kXterm256}, {step(kCursor | kFresh, 40, 13, {})}, cells);
}

// Every attribute once, then lines moved inside and across the pane, blocks of rows moved by
// several rows both ways, and runs of one cell, blanks among them.
std::string all_attributes(const std::string& type) {
  std::string cells;
  for (int attr = 0; attr < 256; ++attr)
    cells += {static_cast<char>('A' + attr % 26), static_cast<char>(attr)};
  return presenter_input(
      type,
      {step(kFresh, 1, 1, {}),
       step(kCursor, 0x7F, 0x0F,
            {window_op(false, 1, false, 0, 1, 25, 7), window_op(true, 1, true, 0, 7, 23, 1),
             window_op(true, 2, false, 3, 7, 23, 17), window_op(false, 1, true, 0, 1, 6, 3)}),
       step(kCursor, 10, 30, {block_op(4, 20, -3, 2), block_op(2, 9, 5, 1)}),
       step(0, 1, 1,
            {run_op(3, 5, 70, true, false), run_op(12, 1, 160, true, true),
             run_op(25, 70, 11, true, false), block_op(10, 25, -6, 3)})},
      cells);
}

// The message screen of sample/2.msg as the viewer draws it: its cells.
std::string message_cells(const std::filesystem::path& sample) {
  static TextLine text[kMaxLines];
  disp_text = text;
  msg_numbers = {2};
  int fd = open_message_file(sample.string().c_str(), "2.msg");
  if (fd < 0) throw std::runtime_error("cannot open " + (sample / "2.msg").string());
  int lines = load_message(fd);
  conio::reset_screen();
  conio::set_device(nullptr);  // with no device the key wait answers Esc at once
  ShowMessage(0, lines);
  std::string out;
  for (const auto& row : conio::screen().cells)
    for (const conio::Cell& c : row) out += {static_cast<char>(c.ch), static_cast<char>(c.attr)};
  return out;
}

// The message screen, then line steps of the pane (rows 7 to 23) as the viewer makes them and as
// blocks of rows moved, a step of several lines, and a line back up.
std::string message_steps(const std::string& type, const std::string& cells) {
  return presenter_input(
      type,
      {step(kFresh, 73, 20, {}), step(0, 73, 20, {window_op(true, 1, true, 0, 7, 23, 1)}),
       step(0, 73, 20, {block_op(8, 23, -1, 2)}), step(0, 73, 20, {block_op(12, 23, -5, 2)}),
       step(0, 73, 20, {window_op(false, 1, true, 0, 7, 23, 1)}), step(kCursor, 73, 20, {})},
      cells);
}

// The message screen on terminals smaller and larger than it, with line steps between.
std::string message_resized(const std::string& type, const std::string& cells) {
  return presenter_input(
      type,
      {step(kFresh | kCursor, 73, 20, {}), step(kResize, 73, 20, {}, 10, 20),
       step(kResize | kCursor, 73, 20, {block_op(8, 23, -1, 2)}, 40, 120),
       step(0, 73, 20, {block_op(7, 22, 1, 2)}),
       step(kResize | kCursor, 5, 30, {window_op(true, 1, true, 0, 7, 23, 1)}, 24, 79),
       step(kResize, 73, 20, {block_op(7, 23, -3, 1)}, 25, 80)},
      cells);
}

// Rows of one glyph over blank rows, drawn afresh after a resize on a terminal that cannot clear:
// taken to differ from them by one bit everywhere, its rows look like a block moved by half the
// screen.
std::string half_rows(const std::string& type) {
  std::string cells;
  for (int cell = 0; cell < conio::kCols * conio::kRows; ++cell)
    cells += {cell < conio::kCols * 12 ? '!' : ' ', kLightGrey};
  return presenter_input(type, {step(kFresh | kResize, 1, 1, {}, 25, 80)}, cells);
}

Seeds presenter_seeds(const std::filesystem::path& sample) {
  const std::string message = message_cells(sample);
  Seeds s = {
      {"blank", presenter_input({kXterm256}, {step(kCursor, 1, 1, {})}, "")},
      {"all-bytes-grey-and-white", all_bytes()},
      {"escape-csi-bell", escape_bytes()},
  };
  for (char type = 0; type < static_cast<char>(std::size(kTypeNames)); ++type) {
    const std::string name = kTypeNames[static_cast<int>(type)];
    s.emplace_back("all-attributes-" + name, all_attributes({type}));
    s.emplace_back("sample-message-" + name, message_steps({type}, message));
  }
  for (char type : {kXterm256, kVt100, kAnsi, kTeraterm})
    s.emplace_back("sample-message-resized-" + std::string(kTypeNames[static_cast<int>(type)]),
                   message_resized({type}, message));
  // No cuf or hpa (pcansi, adm3a), no clear (avatar), csr without ri (eterm), no xenl (ansi.sys).
  for (const char* name : {"pcansi", "adm3a", "avatar", "eterm", "ansi.sys"}) {
    s.emplace_back("sample-message-database-" + std::string(name),
                   message_steps(database_type(name), message));
    s.emplace_back("sample-message-resized-database-" + std::string(name),
                   message_resized(database_type(name), message));
  }
  s.emplace_back("half-rows-database-avatar", half_rows(database_type("avatar")));
  // op is setaf(0) then setab(7), the bytes of black on light grey.
  s.emplace_back("all-attributes-database-tw52", all_attributes(database_type("tw52")));
  return s;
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
