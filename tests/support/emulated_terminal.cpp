// A terminal emulated by libvterm: set-up, the screen callbacks that record mode changes, and
// the reading of rows, cells and the cursor.
#include "support/emulated_terminal.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace support {
namespace {

int colour_index(const VTermState* state, const VTermColor& c, bool is_fg) {
  if (is_fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  for (int i = 0; i < 256; ++i) {
    VTermColor p;
    vterm_state_get_palette_color(state, i, &p);
    if (p.rgb.red == c.rgb.red && p.rgb.green == c.rgb.green && p.rgb.blue == c.rgb.blue) return i;
  }
  return -2;
}

}  // namespace

EmulatedTerminal::EmulatedTerminal(int rows, int cols, Answer answer)
    : vt_(vterm_new(rows, cols)), rows_(rows), cols_(cols), answer_(std::move(answer)) {
  // Value-initialised, then set by name: libvterm versions differ in their number of callbacks.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = on_settermprop;
    c.bell = on_bell;
    return c;
  }();
  if (!vt_) throw std::runtime_error("cannot make a libvterm terminal");
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, on_output, this);
  state_ = vterm_obtain_state(vt_);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);
}

EmulatedTerminal::~EmulatedTerminal() {
  vterm_free(vt_);
}

int EmulatedTerminal::on_settermprop(VTermProp prop, VTermValue* val, void* user) {
  TermProps& p = static_cast<EmulatedTerminal*>(user)->props_;
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
      p.cursor_visible = val->boolean;
      break;
    case VTERM_PROP_ALTSCREEN:
      p.alt = val->boolean;
      break;
    case VTERM_PROP_REVERSE:
      p.reverse = val->boolean;
      break;
    case VTERM_PROP_TITLE:
    case VTERM_PROP_ICONNAME:
      ++p.titles;
      break;
    case VTERM_PROP_MOUSE:
      p.mouse = val->number;
      break;
    case VTERM_PROP_CURSORSHAPE:
      p.shape = val->number;
      break;
    default:
      break;  // cursor blink: the normal-cursor sequence may set it
  }
  return 1;
}

int EmulatedTerminal::on_bell(void* user) {
  ++static_cast<EmulatedTerminal*>(user)->props_.bells;
  return 1;
}

void EmulatedTerminal::on_output(const char* bytes, size_t len, void* user) {
  auto* t = static_cast<EmulatedTerminal*>(user);
  if (t->capturing_)
    t->captured_.append(bytes, len);
  else if (t->answer_)
    t->answer_(std::string_view(bytes, len));
}

void EmulatedTerminal::write(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

void EmulatedTerminal::resize(int rows, int cols) {
  // libvterm 0.1.4, making its ordinary (not alternate) screen shorter, scrolls the rows that no
  // longer fit up into its scrollback and moves the cursor up with them without stopping at the
  // top row: a cursor above the rows kept ends up off the screen, and the next erase there writes
  // outside libvterm's buffers. Such a terminal has its cursor put on its bottom row first, which
  // the rows kept always reach.
  if (rows < rows_ && !props_.alt) write("\x1B[" + std::to_string(rows_) + ";1H");
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
  // A resized xterm makes the whole screen its scroll region again; libvterm 0.1.4 keeps the old
  // one, even below its new bottom row, and then scrolls rows by a negative count. The region is
  // reset here as xterm does it, the cursor and attributes kept (saved and restored around it).
  write("\x1B\x37\x1B[r\x1B\x38");  // ESC 7, CSI r, ESC 8
}

std::string EmulatedTerminal::row(int y) const {
  std::string out;
  if (y < 1 || y > rows_) return out;
  for (int x = 0; x < cols_; ++x) {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{y - 1, x}, &c);
    if (c.chars[0] == 0 || c.chars[0] == static_cast<uint32_t>(-1)) {
      out += ' ';
      continue;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i) append_utf8(out, c.chars[i]);
    if (c.width == 2) ++x;
  }
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

CellView EmulatedTerminal::cell(int x, int y) const {
  CellView view;
  VTermScreenCell c{};
  if (x < 1 || x > cols_ || y < 1 || y > rows_) return view;
  vterm_screen_get_cell(screen_, VTermPos{y - 1, x - 1}, &c);
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i)
    if (c.chars[i] != static_cast<uint32_t>(-1)) view.chars += static_cast<char32_t>(c.chars[i]);
  view.fg = colour_index(state_, c.fg, true);
  view.bg = colour_index(state_, c.bg, false);
  view.bold = c.attrs.bold;
  view.reverse = c.attrs.reverse;
  return view;
}

bool EmulatedTerminal::screen_cell(int x, int y, VTermScreenCell& out) const {
  return vterm_screen_get_cell(screen_, VTermPos{y - 1, x - 1}, &out) == 1;
}

int EmulatedTerminal::cursor_x() const {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  return pos.col + 1;
}

int EmulatedTerminal::cursor_y() const {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  return pos.row + 1;
}

Picture EmulatedTerminal::picture(std::string title) const {
  Picture p(std::move(title), rows_, cols_);
  for (int y = 1; y <= rows_; ++y)
    for (int x = 1; x <= cols_; ++x) {
      const CellView c = cell(x, y);
      p.at(y - 1, x - 1) = {c.chars.empty() ? U' ' : c.chars[0], c.fg, c.bg, c.bold, c.reverse};
    }
  p.cursor = props_.cursor_visible ? Picture::Cursor::shown : Picture::Cursor::hidden;
  if (props_.cursor_visible) {
    p.cursor_x = cursor_x();
    p.cursor_y = cursor_y();
  }
  return p;
}

void EmulatedTerminal::key(VTermKey key) {
  vterm_keyboard_key(vt_, key, VTERM_MOD_NONE);
}

void EmulatedTerminal::empty_paste() {
  vterm_keyboard_start_paste(vt_);
  vterm_keyboard_end_paste(vt_);
}

bool EmulatedTerminal::application_keys() {
  capturing_ = true;
  captured_.clear();
  vterm_keyboard_key(vt_, VTERM_KEY_UP, VTERM_MOD_NONE);
  vterm_keyboard_key(vt_, VTERM_KEY_KP_0, VTERM_MOD_NONE);
  capturing_ = false;
  return captured_.find("\x1bO") != std::string::npos;  // SS3: an application-mode key
}

}  // namespace support
