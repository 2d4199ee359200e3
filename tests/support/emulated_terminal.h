// A terminal emulated by libvterm, for the end-to-end harness and the presenter fuzz target:
// what a program writes is played into it, and its screen, cursor and mode changes read back.
#pragma once

#include <vterm.h>

#include <functional>
#include <string>
#include <string_view>

#include "support/golden.h"
#include "support/utf8.h"

namespace support {

// What the program told the terminal to change besides the screen, as libvterm reports it.
struct TermProps {
  bool cursor_visible = true, alt = false, reverse = false;
  int titles = 0;  // window title and icon name changes
  int mouse = 0, shape = 0;
  int bells = 0;
  bool operator==(const TermProps&) const = default;
};

// One cell as the terminal shows it.
struct CellView {
  std::u32string chars;  // the code points in the cell, empty for a blank never written
  int fg = -1, bg = -1;  // palette index, -1 for the default colour, -2 a colour off the palette
  bool bold = false, reverse = false;
};

class EmulatedTerminal {
 public:
  // Takes the bytes the terminal sends of itself: answers to queries and the keys it is made to
  // send.
  using Answer = std::function<void(std::string_view bytes)>;

  // A freshly reset UTF-8 terminal of rows x cols with an alternate screen.
  EmulatedTerminal(int rows, int cols, Answer answer);
  ~EmulatedTerminal();
  EmulatedTerminal(const EmulatedTerminal&) = delete;
  EmulatedTerminal& operator=(const EmulatedTerminal&) = delete;

  // Plays bytes the program wrote.
  void write(std::string_view bytes);
  // Changes the size, as a terminal window does when it is resized.
  void resize(int rows, int cols);
  int rows() const { return rows_; }
  int cols() const { return cols_; }

  // The changes seen so far.
  const TermProps& props() const { return props_; }
  // Row y (1-based) as UTF-8, trailing blanks removed; empty outside the screen.
  std::string row(int y) const;
  // Cell at column x, row y (1-based); a default cell outside the screen.
  CellView cell(int x, int y) const;
  // libvterm's own record of the cell at column x, row y (1-based); false if it has none.
  bool screen_cell(int x, int y, VTermScreenCell& out) const;
  int cursor_x() const;  // 1-based
  int cursor_y() const;  // 1-based
  // What it shows, as a golden picture titled title: every cell, and the cursor where it stands
  // or that it is hidden.
  Picture picture(std::string title) const;

  // Makes the terminal send what the key sends in its present cursor and keypad modes.
  void key(VTermKey key);
  // Makes the terminal send an empty paste: the brackets when bracketed paste is on, else nothing.
  void empty_paste();
  // Whether the cursor keys or the keypad are in application mode (what keypad-transmit turns
  // on), told by what the terminal would send for Up and keypad 0; nothing is sent.
  bool application_keys();

 private:
  static int on_settermprop(VTermProp prop, VTermValue* val, void* user);
  static int on_bell(void* user);
  static void on_output(const char* bytes, size_t len, void* user);

  VTerm* vt_;
  VTermScreen* screen_;
  VTermState* state_;
  int rows_, cols_;
  Answer answer_;
  TermProps props_;
  bool capturing_ = false;  // the terminal's output goes to captured_, not to answer_
  std::string captured_;
};

}  // namespace support
