// The emulated PC text console: the screen state and the conio operations that draw on it.
#include "console/conio.h"

#include <algorithm>

#include "console/conio_internal.h"

namespace conio {
namespace {

// The console's whole state.
struct Console {
  Screen screen;
  const Device* device = nullptr;
  int pending_scan = -1;  // second half of a special key, handed out by the next getch
};
Console console;

int clamp(int v, int lo, int hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

Cell& cell_at(int x, int y) {
  return console.screen.cells[y - 1][x - 1];
}

// Blanks columns left..right of screen row y with the given colour.
void blank_row(int y, int left, int right, unsigned char attr) {
  std::fill(&cell_at(left, y), &cell_at(right, y) + 1, Cell{' ', attr});
}

// Copies columns left..right of screen row from to screen row to.
void copy_row(int from, int to, int left, int right) {
  std::copy(&cell_at(left, from), &cell_at(right, from) + 1, &cell_at(left, to));
}

// Moves window rows first+1..bottom up one; the bottom row is blanked in the current colour.
void window_rows_up(int first) {
  const Screen& s = console.screen;
  for (int y = first; y < s.bottom; ++y) copy_row(y + 1, y, s.left, s.right);
  blank_row(s.bottom, s.left, s.right, s.attr);
}

// Moves window rows first..bottom-1 down one; row first is blanked in the current colour.
void window_rows_down(int first) {
  const Screen& s = console.screen;
  for (int y = s.bottom; y > first; --y) copy_row(y - 1, y, s.left, s.right);
  blank_row(first, s.left, s.right, s.attr);
}

// Keeps the cursor inside the active window, so window output can never land outside it.
void clamp_to_window() {
  Screen& s = console.screen;
  s.x = clamp(s.x, s.left, s.right);
  s.y = clamp(s.y, s.top, s.bottom);
}

void window_line_feed() {
  Screen& s = console.screen;
  if (++s.y > s.bottom) {
    window_rows_up(s.top);
    s.y = s.bottom;
  }
}

// One byte of window output: the four control bytes act, every other byte is a cell.
void window_put(unsigned char byte) {
  Screen& s = console.screen;
  switch (byte) {
    case 7:
      if (console.device != nullptr && console.device->bell != nullptr) console.device->bell();
      return;
    case 8:
      if (s.x > s.left) --s.x;
      return;
    case 10:
      window_line_feed();
      return;
    case 13:
      s.x = s.left;
      return;
  }
  cell_at(s.x, s.y) = Cell{byte, s.attr};
  if (++s.x > s.right) {
    s.x = s.left;
    window_line_feed();
  }
}

// Scrolls the whole screen up one row. The new bottom row is blank but keeps the colours the
// old bottom row had, as ordinary output never changes a cell's colour.
void screen_line_feed() {
  Screen& s = console.screen;
  s.x = 1;
  if (++s.y <= kRows) return;
  s.y = kRows;
  Cell last[kCols];
  for (int x = 1; x <= kCols; ++x) last[x - 1] = cell_at(x, kRows);
  for (int y = 1; y < kRows; ++y) copy_row(y + 1, y, 1, kCols);
  for (int x = 1; x <= kCols; ++x) cell_at(x, kRows) = Cell{' ', last[x - 1].attr};
}

// Ordinary output; line_breaks_act tells whether '\n' goes to the next row or is a glyph.
void tty_write(std::string_view text, bool line_breaks_act) {
  Screen& s = console.screen;
  s.x = clamp(s.x, 1, kCols);
  s.y = clamp(s.y, 1, kRows);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (line_breaks_act && byte == '\n') {
      screen_line_feed();
      continue;
    }
    cell_at(s.x, s.y).ch = byte;
    if (++s.x > kCols) screen_line_feed();
  }
}

}  // namespace

Screen& screen() {
  return console.screen;
}

void reset_screen() {
  console.screen = Screen{};
  console.pending_scan = -1;
}

void set_device(const Device* device) {
  console.device = device;
}

void show() {
  if (console.device != nullptr && console.device->show != nullptr)
    console.device->show(console.screen);
}

void window(int left, int top, int right, int bottom) {
  if (left < 1 || left > right || right > kCols || top < 1 || top > bottom || bottom > kRows) {
    return;
  }
  Screen& s = console.screen;
  s.left = left;
  s.top = top;
  s.right = right;
  s.bottom = bottom;
  s.x = left;
  s.y = top;
}

void clrscr() {
  Screen& s = console.screen;
  for (int y = s.top; y <= s.bottom; ++y) blank_row(y, s.left, s.right, s.attr);
  s.x = s.left;
  s.y = s.top;
}

void gotoxy(int x, int y) {
  Screen& s = console.screen;
  if (x < 1 || x > s.right - s.left + 1 || y < 1 || y > s.bottom - s.top + 1) return;
  s.x = s.left + x - 1;
  s.y = s.top + y - 1;
}

void textcolor(int color) {
  Screen& s = console.screen;
  s.attr = static_cast<unsigned char>((s.attr & 0xF0) | (color & 0x0F));
}

void cputs(std::string_view text) {
  clamp_to_window();
  for (char c : text) window_put(static_cast<unsigned char>(c));
}

void tty_puts(std::string_view text) {
  tty_write(text, true);
}

void tty_put_glyphs(std::string_view text) {
  tty_write(text, false);
}

void insline() {
  const Screen& s = console.screen;
  if (s.y >= s.top && s.y <= s.bottom) window_rows_down(s.y);
}

void delline() {
  const Screen& s = console.screen;
  if (s.y >= s.top && s.y <= s.bottom) window_rows_up(s.y);
}

void _setcursortype(int type) {
  console.screen.cursor_visible = type != 0;
}

int getch() {
  if (console.pending_scan >= 0) {
    int scan = console.pending_scan;
    console.pending_scan = -1;
    return scan;
  }
  show();
  // With nowhere to read keys from, Esc is the answer that lets every key loop end.
  if (console.device == nullptr || console.device->read_key == nullptr) return 27;
  int key = console.device->read_key();
  if (key >= kSpecialKey) {
    console.pending_scan = key - kSpecialKey;
    return 0;
  }
  return key;
}

bool kbhit() {
  if (console.pending_scan >= 0) return true;
  return console.device != nullptr && console.device->key_waiting != nullptr &&
         console.device->key_waiting();
}

void sound(int hz) {
  if (console.device != nullptr && console.device->tone != nullptr) console.device->tone(hz);
}

void nosound() {
  sound(0);
}

void delay(int ms) {
  show();
  if (console.device != nullptr && console.device->wait != nullptr) console.device->wait(ms);
}

}  // namespace conio
