// The emulated PC text console: an 80x25 screen of code page 437 cells with colours, an
// active window and one cursor, and the conio-style operations the viewer draws with.
// Nothing here knows about a terminal; a Device shows the screen and supplies keys.
#pragma once

#include <cstdint>
#include <string_view>

namespace conio {

inline constexpr int kCols = 80;
inline constexpr int kRows = 25;

// PC colour attributes: low nibble foreground, high nibble background.
inline constexpr unsigned char kLightGrey = 7;
inline constexpr unsigned char kWhite = 15;

// Added to a scan code by Device::read_key for a special key (getch then yields 0, scan).
inline constexpr int kSpecialKey = 0x100;
// PC scan codes of the keys the viewer acts on.
inline constexpr int kScanUp = 0x48;
inline constexpr int kScanPgUp = 0x49;
inline constexpr int kScanDown = 0x50;
inline constexpr int kScanPgDn = 0x51;

struct Cell {
  unsigned char ch = ' ';  // code page 437 byte
  unsigned char attr = kLightGrey;
  bool operator==(const Cell&) const = default;
};

// The whole console state. Coordinates stored here are 1-based screen coordinates.
struct Screen {
  Cell cells[kRows][kCols];                              // cells[row - 1][column - 1]
  int left = 1, top = 1, right = kCols, bottom = kRows;  // active window, inclusive
  int x = 1, y = 1;                                      // the cursor
  unsigned char attr = kLightGrey;  // colour of window output and of blanked cells
  bool cursor_visible = true;
};

// Where the screen is shown and keys come from. Every member may be null.
struct Device {
  void (*show)(const Screen& screen);  // bring the display up to date with the screen
  int (*read_key)();                   // block for a key: 0-255, or kSpecialKey + scan code
  void (*bell)();                      // byte 7 drawn by cputs
  void (*tone)(int hz);                // speaker on at hz, or off for 0
  void (*wait)(int ms);                // sleep, leaving typed keys queued
  bool (*key_waiting)();               // whether a key is typed and waiting, without waiting
};

// The console state. Tests and fuzz targets read it and set cells, cursor and window directly.
Screen& screen();
// The device stays in use until the next call. A null device or member makes that part do
// nothing, and getch then answers Esc.
void set_device(const Device* device);
// Brings the display up to date. getch and delay do this themselves before they wait.
void show();

// Makes the inclusive screen rectangle the active window and homes the cursor; bad ones ignored.
void window(int left, int top, int right, int bottom);
// Blanks the active window in the current colour; cursor to the window's (1, 1).
void clrscr();
// Moves the cursor to window column x, row y; a position outside the window is ignored.
void gotoxy(int x, int y);
// Sets the foreground colour of later window output and blanked cells; background stays.
void textcolor(int color);

// Window output, for the body lines, the rules, the key line and the empty marker: draws at the
// cursor in the current colour, never outside the active window (a cursor left outside is first
// brought to its nearest edge). Byte 7 rings the bell, 8 steps back (not past the left edge), 10
// moves down, 13 goes to the left edge; every other byte, NUL included, is a glyph. Wraps at the
// right edge, scrolls the window past its bottom row.
void cputs(std::string_view text);
// Ordinary output of the program's own text, not confined to the window: '\n' goes to column 1
// of the next row, every other byte is a glyph. A glyph in column 80 moves on at once, the whole
// screen scrolls below row 25, and cells keep their colours (only the glyph changes).
void tty_puts(std::string_view text);
// Ordinary output of text that came from a file (names, subject, date): as tty_puts, but every
// byte, '\n' included, is a glyph, so the text moves the cursor only by filling cells.
void tty_put_glyphs(std::string_view text);

// Inserts a blank row at the cursor's row of the window; rows below move down, the last is lost.
// The cursor stays.
void insline();
// Deletes the cursor's row of the window; rows below move up, a blank row enters at the bottom.
// The cursor stays.
void delline();
// 0 hides the cursor, any other type shows it.
void _setcursortype(int type);
// Shows the screen, then waits for a key without echo: its code, or 0 then the scan code.
int getch();
// Whether a key is waiting for getch, without waiting; false with nowhere to read keys from.
bool kbhit();
// The tone lasts until nosound.
void sound(int hz);
void nosound();
// Shows the screen, then waits ms milliseconds; keys typed meanwhile stay queued for getch.
void delay(int ms);

}  // namespace conio
