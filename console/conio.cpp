// The emulated PC text console: the screen state and the conio operations that draw on it, with
// the printf-style formatter shared by window output (cprintf) and ordinary output (tty_printf).
#include "console/conio.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace conio {
namespace {

Screen the_screen;
const Device* the_device = nullptr;
int pending_scan = -1;  // second half of a special key, handed out by the next getch

// Receives each output byte; literal is true for bytes of the format text itself.
using Emit = void (*)(unsigned char byte, bool literal);

// ---- Formatter -----------------------------------------------------------------------------

// One conversion of a format: the text to give snprintf (stars already resolved), its
// length modifier and its conversion letter.
struct Conversion {
  std::string directive;
  std::string length;
  char letter = 0;
};

// Formats one value with a single-conversion directive built by parse_conversion. The directive
// always matches the value's type (format_conversion picks the type from it), so the format cannot
// be a literal here and the compiler's check has nothing to add.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string format_one(const char* directive, ...) {
  va_list ap;
  va_start(ap, directive);
  va_list again;
  va_copy(again, ap);
  char small[128];
  int n = std::vsnprintf(small, sizeof small, directive, ap);
  va_end(ap);
  std::string out;
  if (n < 0) {
    // Nothing can be shown for a value the C library refuses (a wide char outside the locale).
  } else if (static_cast<std::size_t>(n) < sizeof small) {
    out.assign(small, static_cast<std::size_t>(n));
  } else {
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), directive, again);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return out;
}
#pragma GCC diagnostic pop

bool is_one_of(char c, const char* set) {
  return c != 0 && std::strchr(set, c) != nullptr;
}

// Copies the digits (or the star, resolved from the arguments) of a width or precision.
void take_number(const char*& p, std::string& directive, va_list* ap) {
  if (*p == '*') {
    directive += std::to_string(va_arg(*ap, int));
    ++p;
    return;
  }
  while (*p >= '0' && *p <= '9') directive += *p++;
}

// Reads the conversion starting after '%'; p is left after its letter. A letter of 0 means
// the format ended or held no known conversion there.
Conversion parse_conversion(const char*& p, va_list* ap) {
  Conversion c;
  c.directive = "%";
  while (is_one_of(*p, "-+ #0")) c.directive += *p++;
  take_number(p, c.directive, ap);
  if (*p == '.') {
    c.directive += *p++;
    take_number(p, c.directive, ap);
  }
  while (is_one_of(*p, "hljztL")) c.length += *p++;
  c.directive += c.length;
  if (is_one_of(*p, "diuoxXcspneEfFgGaA%")) {
    c.letter = *p++;
    c.directive += c.letter;
  }
  return c;
}

std::string format_signed(const Conversion& c, va_list* ap) {
  const std::string& l = c.length;
  const char* s = c.directive.c_str();
  if (l == "l") return format_one(s, va_arg(*ap, long));
  if (l == "ll") return format_one(s, va_arg(*ap, long long));
  if (l == "j") return format_one(s, va_arg(*ap, std::intmax_t));
  if (l == "z" || l == "t") return format_one(s, va_arg(*ap, std::ptrdiff_t));
  return format_one(s, va_arg(*ap, int));  // also h and hh: promoted to int, cut by snprintf
}

std::string format_unsigned(const Conversion& c, va_list* ap) {
  const std::string& l = c.length;
  const char* s = c.directive.c_str();
  if (l == "l") return format_one(s, va_arg(*ap, unsigned long));
  if (l == "ll") return format_one(s, va_arg(*ap, unsigned long long));
  if (l == "j") return format_one(s, va_arg(*ap, std::uintmax_t));
  if (l == "z" || l == "t") return format_one(s, va_arg(*ap, std::size_t));
  return format_one(s, va_arg(*ap, unsigned));
}

// The bytes a conversion produces, taking its argument.
std::string format_conversion(const Conversion& c, va_list* ap) {
  const char* s = c.directive.c_str();
  const bool wide = c.length == "l";
  switch (c.letter) {
    case 'd':
    case 'i':
      return format_signed(c, ap);
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      return format_unsigned(c, ap);
    case 'c':
      return wide ? format_one(s, va_arg(*ap, std::wint_t)) : format_one(s, va_arg(*ap, int));
    case 's':
      if (wide) return format_one(s, va_arg(*ap, const wchar_t*));
      return format_one(s, va_arg(*ap, const char*));
    case 'p':
      return format_one(s, va_arg(*ap, void*));
    case 'n':
      va_arg(*ap, void*);  // a console has no use for writing counts back; the pointer is skipped
      return {};
    default:  // the floating conversions
      if (c.length == "L") return format_one(s, va_arg(*ap, long double));
      return format_one(s, va_arg(*ap, double));
  }
}

// Walks the format, handing literal bytes and argument bytes to emit; returns the byte count.
int run_format(const char* format, va_list* ap, Emit emit) {
  int count = 0;
  auto out = [&](const std::string& bytes, bool literal) {
    for (char b : bytes) emit(static_cast<unsigned char>(b), literal);
    count += static_cast<int>(bytes.size());
  };
  for (const char* p = format; *p != 0;) {
    if (*p != '%') {
      out(std::string(1, *p++), true);
      continue;
    }
    const char* start = p++;
    Conversion c = parse_conversion(p, ap);
    if (c.letter == '%') {
      out("%", true);
    } else if (c.letter == 0) {
      out(std::string(start, p), true);  // not a conversion: shown as it was written
    } else {
      out(format_conversion(c, ap), false);
    }
  }
  return count;
}

// ---- Screen operations ---------------------------------------------------------------------

int clamp(int v, int lo, int hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

Cell& cell_at(int x, int y) {
  return the_screen.cells[y - 1][x - 1];
}

// Blanks columns left..right of screen row y with the given colour.
void blank_row(int y, int left, int right, unsigned char attr) {
  for (int x = left; x <= right; ++x) cell_at(x, y) = Cell{' ', attr};
}

// Copies columns left..right of screen row from to screen row to.
void copy_row(int from, int to, int left, int right) {
  for (int x = left; x <= right; ++x) cell_at(x, to) = cell_at(x, from);
}

// Moves window rows first+1..bottom up one; the bottom row is blanked in the current colour.
void window_rows_up(int first) {
  const Screen& s = the_screen;
  for (int y = first; y < s.bottom; ++y) copy_row(y + 1, y, s.left, s.right);
  blank_row(s.bottom, s.left, s.right, s.attr);
}

// Moves window rows first..bottom-1 down one; row first is blanked in the current colour.
void window_rows_down(int first) {
  const Screen& s = the_screen;
  for (int y = s.bottom; y > first; --y) copy_row(y - 1, y, s.left, s.right);
  blank_row(first, s.left, s.right, s.attr);
}

// Keeps the cursor inside the active window, so window output can never land outside it.
void clamp_to_window() {
  Screen& s = the_screen;
  s.x = clamp(s.x, s.left, s.right);
  s.y = clamp(s.y, s.top, s.bottom);
}

void window_line_feed() {
  Screen& s = the_screen;
  if (++s.y > s.bottom) {
    window_rows_up(s.top);
    s.y = s.bottom;
  }
}

// One byte of cprintf output: the four control bytes act, every other byte is a cell.
void window_put(unsigned char byte, bool /*literal*/) {
  Screen& s = the_screen;
  switch (byte) {
    case 7:
      if (the_device != nullptr && the_device->bell != nullptr) the_device->bell();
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
  Screen& s = the_screen;
  s.x = 1;
  if (++s.y <= kRows) return;
  s.y = kRows;
  Cell last[kCols];
  for (int x = 1; x <= kCols; ++x) last[x - 1] = cell_at(x, kRows);
  for (int y = 1; y < kRows; ++y) copy_row(y + 1, y, 1, kCols);
  for (int x = 1; x <= kCols; ++x) cell_at(x, kRows) = Cell{' ', last[x - 1].attr};
}

// One byte of tty_printf output: only a line break of the format itself acts; text from an
// argument is drawn as it stands, so a file's bytes can never move the cursor.
void tty_put(unsigned char byte, bool literal) {
  Screen& s = the_screen;
  if (literal && byte == '\n') {
    screen_line_feed();
    return;
  }
  cell_at(s.x, s.y).ch = byte;
  if (++s.x > kCols) screen_line_feed();
}

// Ordinary output; line_breaks_act tells whether '\n' goes to the next row or is a glyph.
void tty_write(std::string_view text, bool line_breaks_act) {
  Screen& s = the_screen;
  s.x = clamp(s.x, 1, kCols);
  s.y = clamp(s.y, 1, kRows);
  for (char c : text) tty_put(static_cast<unsigned char>(c), line_breaks_act);
}

}  // namespace

Screen& screen() {
  return the_screen;
}

void reset_screen() {
  the_screen = Screen{};
  pending_scan = -1;
}

void set_device(const Device* device) {
  the_device = device;
}

void show() {
  if (the_device != nullptr && the_device->show != nullptr) the_device->show(the_screen);
}

void window(int left, int top, int right, int bottom) {
  if (left < 1 || left > right || right > kCols || top < 1 || top > bottom || bottom > kRows) {
    return;
  }
  Screen& s = the_screen;
  s.left = left;
  s.top = top;
  s.right = right;
  s.bottom = bottom;
  s.x = left;
  s.y = top;
}

void clrscr() {
  Screen& s = the_screen;
  for (int y = s.top; y <= s.bottom; ++y) blank_row(y, s.left, s.right, s.attr);
  s.x = s.left;
  s.y = s.top;
}

void gotoxy(int x, int y) {
  Screen& s = the_screen;
  if (x < 1 || x > s.right - s.left + 1 || y < 1 || y > s.bottom - s.top + 1) return;
  s.x = s.left + x - 1;
  s.y = s.top + y - 1;
}

void textcolor(int color) {
  Screen& s = the_screen;
  s.attr = static_cast<unsigned char>((s.attr & 0xF0) | (color & 0x0F));
}

int cprintf(const char* format, ...) {
  clamp_to_window();
  va_list ap;
  va_start(ap, format);
  int n = run_format(format, &ap, window_put);
  va_end(ap);
  return n;
}

int tty_printf(const char* format, ...) {
  Screen& s = the_screen;
  s.x = clamp(s.x, 1, kCols);
  s.y = clamp(s.y, 1, kRows);
  va_list ap;
  va_start(ap, format);
  int n = run_format(format, &ap, tty_put);
  va_end(ap);
  return n;
}

void cputs(std::string_view text) {
  clamp_to_window();
  for (char c : text) window_put(static_cast<unsigned char>(c), false);
}

void tty_puts(std::string_view text) {
  tty_write(text, true);
}

void tty_put_glyphs(std::string_view text) {
  tty_write(text, false);
}

void insline() {
  const Screen& s = the_screen;
  if (s.y >= s.top && s.y <= s.bottom) window_rows_down(s.y);
}

void delline() {
  const Screen& s = the_screen;
  if (s.y >= s.top && s.y <= s.bottom) window_rows_up(s.y);
}

void _setcursortype(int type) {
  the_screen.cursor_visible = type != 0;
}

int getch() {
  if (pending_scan >= 0) {
    int scan = pending_scan;
    pending_scan = -1;
    return scan;
  }
  show();
  // With nowhere to read keys from, Esc is the answer that lets every key loop end.
  if (the_device == nullptr || the_device->read_key == nullptr) return 27;
  int key = the_device->read_key();
  if (key >= kSpecialKey) {
    pending_scan = key - kSpecialKey;
    return 0;
  }
  return key;
}

void sound(int hz) {
  if (the_device != nullptr && the_device->tone != nullptr) the_device->tone(hz);
}

void nosound() {
  sound(0);
}

void delay(int ms) {
  show();
  if (the_device != nullptr && the_device->wait != nullptr) the_device->wait(ms);
}

}  // namespace conio
