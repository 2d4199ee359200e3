// Fuzz target for the message loader and the message screen: loads arbitrary file bytes, draws
// them with ShowMessage and scrolls the body pane with arbitrary keys, and traps as soon as a
// rule is broken.
//
// Input layout (inputs shorter than 3 bytes are skipped):
//   byte 0       K, the number of key bytes
//   bytes 1-2    the message number on the screen, little-endian signed 16 bits
//   next K bytes the keys, one byte each (fewer when the input ends first), see key_of
//   the rest     the message file: the 190-byte header, then the text
//
// Each input runs three passes over the same loaded message:
//   1. the load itself, compared byte for byte with a straightforward reference loader that
//      cuts the same bytes into an identically prefilled buffer;
//   2. ShowMessage of an empty text (the header and frame alone), whose pane rows are the ground
//      the text is drawn on, then ShowMessage of the text with the keys: before every key is
//      read, the screen must equal a model of the pane built from the rules of the pane;
//   3. fill_pane and scroll_pane on a fresh pane with every key, ending keys passed over, checking
//      top and bottom and every cell after each key.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "console/conio.h"
#include "console/conio_internal.h"
#include "fuzz/check.h"
#include "msgbase/header.h"
#include "msgbase/loader.h"
#include "msgbase/scan.h"
#include "viewer/message_screen.h"
#include "viewer/pane.h"

namespace {

using conio::Cell;

constexpr int kPaneTop = 7;  // screen row of pane row 1
constexpr int kPaneBottom = 23;
constexpr unsigned char kPrefill = 0xFE;  // every buffer byte before a load
constexpr const char* kEmptyMarker = "  --- EMPTY --- ";
constexpr int kScrollScans[] = {conio::kScanUp, conio::kScanDown, conio::kScanPgUp,
                                conio::kScanPgDn};

// ---- Keys -------------------------------------------------------------------------------------

// The key of one input byte, as Device::read_key hands it over. Low three bits:
//   0-3 Up, Down, PgUp, PgDn;  4 special key 0x40 + (b >> 3), the scroll keys' neighbours;
//   5 special key with the scan code b & 0xF8;  6 the ordinary key b (never an ending key, never
//   0); 7 an ending key, chosen by the high bits.
int key_of(unsigned char b) {
  const int high = b >> 3;
  switch (b & 7) {
    case 4:
      return conio::kSpecialKey + 0x40 + high;
    case 5:
      return conio::kSpecialKey + (b & 0xF8);
    case 6:
      return b;
    case 7:
      return kEndingKeys[high % 5];
    default:
      return conio::kSpecialKey + kScrollScans[b & 3];
  }
}

bool is_special(int key) {
  return key >= conio::kSpecialKey;
}

bool is_ending(int key) {
  return std::find(std::begin(kEndingKeys), std::end(kEndingKeys), key) != std::end(kEndingKeys);
}

// ---- Reference loader ------------------------------------------------------------------------

struct Reference {
  unsigned char header[kHeaderSize];
  int lines = 0;
  int col = 0;
};

// Cuts the text the plain way, one byte at a time: ^A for 0x01, CR and soft CR end a line, LF
// is dropped, 79 characters end a line, and the byte after the 256th line ends the text.
Reference reference_load(const unsigned char* file, std::size_t size, TextLine* text) {
  Reference r;
  std::memset(r.header, 0, sizeof r.header);
  std::memcpy(r.header, file, std::min(size, kHeaderSize));
  for (std::size_t pos = kHeaderSize; pos < size && r.lines < kMaxLines; ++pos) {
    char* slot = text[r.lines];
    const unsigned char b = file[pos];
    if (b == 0x0D || b == 0x8D) {
      slot[r.col] = '\0';
      ++r.lines;
      r.col = 0;
      continue;
    }
    if (b == 0x01) {
      slot[r.col++] = '^';
      slot[r.col++] = 'A';
    } else if (b != 0x0A) {
      slot[r.col++] = static_cast<char>(b);
    }
    if (r.col > 78) {
      slot[79] = '\0';
      ++r.lines;
      r.col = 0;
    }
  }
  return r;
}

// ---- Pane model --------------------------------------------------------------------------------

// What the pane must show: its 17 rows of cells, the scroll state and the bells rung so far.
struct Model {
  Cell rows[kPaneRows][conio::kCols];
  Pane pane;
  int bells = 0;
};

void blank(Cell (&row)[conio::kCols]) {
  std::fill(std::begin(row), std::end(row), Cell{});
}

// Draws the bytes of text from pane column 1 of row r: 7 rings, 8 steps back, the rest are cells.
void model_draw_text(Model& m, const char* text, int r, int column = 1) {
  int x = column - 1;
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char b = static_cast<unsigned char>(*p);
    if (b == 7) {
      ++m.bells;
    } else if (b == 8) {
      if (x > 0) --x;
    } else {
      CHECK(x < conio::kCols);  // a text line never wraps
      m.rows[r - 1][x++] = Cell{b, conio::kLightGrey};
    }
  }
}

void model_refill(Model& m) {
  Pane& p = m.pane;
  int n = p.top;
  for (; n < p.top + kPaneRows && n < p.lines; ++n) model_draw_text(m, disp_text[n], n - p.top + 1);
  p.bottom = n - 1;
}

void model_fill(Model& m, int lines) {
  m.pane = Pane{0, -1, lines};
  if (lines == 0)
    model_draw_text(m, kEmptyMarker, 5, 10);
  else
    model_refill(m);
}

void model_scroll(Model& m, int scan) {
  Pane& p = m.pane;
  if (scan == conio::kScanUp && p.top > 0) {
    std::memmove(&m.rows[1], &m.rows[0], sizeof m.rows[0] * (kPaneRows - 1));  // insline
    blank(m.rows[0]);
    --p.top;
    p.bottom = std::min(p.bottom, p.top + kPaneRows - 1);
    model_draw_text(m, disp_text[p.top], 1);
  } else if (scan == conio::kScanDown && p.bottom + 1 < p.lines) {
    std::memmove(&m.rows[0], &m.rows[1], sizeof m.rows[0] * (kPaneRows - 1));  // delline
    blank(m.rows[kPaneRows - 1]);
    ++p.top;
    ++p.bottom;
    model_draw_text(m, disp_text[p.bottom], kPaneRows);
  } else if ((scan == conio::kScanPgUp && p.top > 0) ||
             (scan == conio::kScanPgDn && p.top + kPageStep < p.lines)) {
    for (auto& row : m.rows) blank(row);
    p.top = scan == conio::kScanPgUp ? std::max(0, p.top - kPageStep) : p.top + kPageStep;
    model_refill(m);
  }
}

// ---- Checks ------------------------------------------------------------------------------------

bool same_row(const Cell* a, const Cell* b) {
  return std::memcmp(a, b, sizeof(Cell) * conio::kCols) == 0;
}

void check_pane_state(const Pane& p, int lines) {
  CHECK(p.lines == lines);
  CHECK(p.top >= 0 && p.top <= std::max(0, lines - 1));
  CHECK(p.bottom == std::min(p.top + kPageStep, lines - 1));
}

void check_pane_cells(const Model& m) {
  const conio::Screen& s = conio::screen();
  for (int r = 0; r < kPaneRows; ++r) CHECK(same_row(s.cells[kPaneTop - 1 + r], m.rows[r]));
}

// ---- Passes ------------------------------------------------------------------------------------

TextLine loaded[kMaxLines + 1];  // the text buffer, and a guard slot no load may touch
TextLine expected[kMaxLines + 1];
int memfd = -1;

struct Input {
  int16_t number;
  const unsigned char* keys;
  std::size_t key_count;
  const unsigned char* file;
  std::size_t file_size;
};

// Writes the file bytes to the memory file and loads them; returns the line count.
int load(const Input& in) {
  CHECK(ftruncate(memfd, 0) == 0);
  CHECK(pwrite(memfd, in.file, in.file_size, 0) == static_cast<ssize_t>(in.file_size));
  int fd = dup(memfd);
  CHECK(fd >= 0 && lseek(fd, 0, SEEK_SET) == 0);
  return load_message(fd);  // closes fd
}

void check_buffer_unchanged() {
  CHECK(std::memcmp(loaded, expected, sizeof loaded) == 0);
}

int load_and_check(const Input& in) {
  std::memset(loaded, kPrefill, sizeof loaded);
  std::memset(expected, kPrefill, sizeof expected);
  disp_text = loaded;
  const int lines = load(in);
  const Reference ref = reference_load(in.file, in.file_size, expected);
  CHECK(lines >= 0 && lines <= kMaxLines);
  CHECK(lines == ref.lines && disp_line == ref.lines && disp_char == ref.col);
  CHECK(std::memcmp(&fido_msg, ref.header, kHeaderSize) == 0);
  check_buffer_unchanged();
  for (int i = 0; i < lines; ++i) {
    const char* end = static_cast<const char*>(std::memchr(loaded[i], '\0', kSlotWidth));
    CHECK(end != nullptr);
    // Line feeds never reach the buffer and a CR ends its line, so the pane never sees either.
    CHECK(std::memchr(loaded[i], '\n', end - loaded[i]) == nullptr);
    CHECK(std::memchr(loaded[i], '\r', end - loaded[i]) == nullptr);
  }
  return lines;
}

// The state the device callbacks of the ShowMessage pass work on.
struct ShowPass {
  const Input* in = nullptr;
  std::size_t next = 0;  // keys handed out so far
  bool esc_given = false;
  int bells = 0;
  Model model;
  conio::Screen frame;  // the screen of the empty text: header, frame and the pane's ground
} pass;

void count_bell() {
  ++pass.bells;
}

// Everything outside the pane is the header and frame; the pane is what the model says.
void check_show_screen() {
  const conio::Screen& s = conio::screen();
  for (int y = 1; y <= conio::kRows; ++y)
    if (y < kPaneTop || y > kPaneBottom) CHECK(same_row(s.cells[y - 1], pass.frame.cells[y - 1]));
  check_pane_cells(pass.model);
  CHECK(pass.bells == pass.model.bells);
  CHECK(!s.cursor_visible);
  CHECK(s.left == 1 && s.top == kPaneTop && s.right == conio::kCols && s.bottom == kPaneBottom);
}

int read_scripted_key() {
  check_show_screen();
  CHECK(!pass.esc_given);  // the message screen returns on Esc
  if (pass.next == pass.in->key_count) {
    pass.esc_given = true;
    return kKeyEsc;
  }
  const int key = key_of(pass.in->keys[pass.next++]);
  if (is_special(key)) model_scroll(pass.model, key - conio::kSpecialKey);
  return key;
}

int read_esc() {
  return kKeyEsc;
}

// Takes the screen of the empty text as the ground: the EMPTY marker is on pane row 5, and the
// header reaches into pane row 1 at most (a long status line), never further.
void take_frame() {
  static const conio::Device device{nullptr, read_esc, count_bell, nullptr, nullptr, nullptr};
  conio::reset_screen();
  conio::set_device(&device);
  CHECK(ShowMessage(0, 0) == kKeyEsc);
  pass.frame = conio::screen();
  pass.model = Model{};
  model_draw_text(pass.model, kEmptyMarker, 5, 10);
  for (int r = 2; r <= kPaneRows; ++r)
    CHECK(same_row(pass.frame.cells[kPaneTop - 2 + r], pass.model.rows[r - 1]));
  std::copy(std::begin(pass.frame.cells[kPaneTop - 1]), std::end(pass.frame.cells[kPaneTop - 1]),
            pass.model.rows[0]);
  blank(pass.model.rows[4]);
  pass.model.bells = 0;
}

void show_pass(const Input& in, int lines) {
  take_frame();
  static const conio::Device device{nullptr, read_scripted_key, count_bell,
                                    nullptr, nullptr,           nullptr};
  pass.in = &in;
  pass.next = 0;
  pass.esc_given = false;
  pass.bells = 0;
  model_fill(pass.model, lines);
  conio::reset_screen();
  conio::set_device(&device);
  const int key = ShowMessage(0, lines);
  const int expected_key = pass.esc_given ? kKeyEsc : key_of(in.keys[pass.next - 1]);
  CHECK(key == expected_key && is_ending(key));
  check_show_screen();
  check_buffer_unchanged();
}

int bells = 0;
void count_pane_bell() {
  ++bells;
}

void pane_pass(const Input& in, int lines) {
  static const conio::Device device{nullptr, nullptr, count_pane_bell, nullptr, nullptr, nullptr};
  conio::reset_screen();
  conio::set_device(&device);
  conio::window(1, kPaneTop, conio::kCols, kPaneBottom);
  bells = 0;
  Model model{};
  model_fill(model, lines);
  Pane pane = fill_pane(lines);
  for (std::size_t i = 0;; ++i) {
    check_pane_state(pane, lines);
    CHECK(pane.top == model.pane.top && pane.bottom == model.pane.bottom);
    check_pane_cells(model);
    CHECK(bells == model.bells);
    if (i == in.key_count) break;
    const int key = key_of(in.keys[i]);
    if (!is_special(key)) continue;
    scroll_pane(pane, key - conio::kSpecialKey);
    model_scroll(model, key - conio::kSpecialKey);
  }
  const conio::Screen& s = conio::screen();
  for (int y = 1; y <= conio::kRows; ++y)
    if (y < kPaneTop || y > kPaneBottom)
      for (const Cell& c : s.cells[y - 1]) CHECK(c.ch == ' ' && c.attr == conio::kLightGrey);
  check_buffer_unchanged();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  memfd = memfd_create("fuzz_message", MFD_CLOEXEC);
  if (memfd < 0) {
    std::perror("fuzz_message: memfd_create");
    return 1;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 3) return -1;  // not added to the corpus
  Input in;
  in.number = static_cast<int16_t>(data[1] | (data[2] << 8));
  in.keys = data + 3;
  in.key_count = std::min<std::size_t>(data[0], size - 3);
  in.file = in.keys + in.key_count;
  in.file_size = size - 3 - in.key_count;
  msg_numbers.assign(1, in.number);
  const int lines = load_and_check(in);
  show_pass(in, lines);
  pane_pass(in, lines);
  return 0;
}
