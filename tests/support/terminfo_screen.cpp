// The model terminal of one terminfo entry: a screen that does what each of the entry's strings
// says (terminfo_strings.cpp reads them), as a terminal of that type is meant to.
#include "support/terminfo_screen.h"

#include <algorithm>
#include <cstdio>

#include "support/utf8.h"

namespace support {
namespace {

// What kind of thing an action does: draws attributes, changes a state that draws nothing, or
// changes the screen or the cursor. Only one of the last kind can be meant by a string.
enum class Kind { style, state, screen };

Kind kind_of(Action::Op op) {
  switch (op) {
    case Action::sgr0:
    case Action::bold:
    case Action::rev:
    case Action::setaf:
    case Action::setab:
    case Action::op:
    case Action::smacs:
    case Action::rmacs:
      return Kind::style;
    case Action::enacs:
    case Action::civis:
    case Action::cnorm:
    case Action::smam:
    case Action::rmam:
    case Action::none:
      return Kind::state;
    default:
      return Kind::screen;
  }
}

// What an action needs to know of the cursor to be done.
bool needs_row(Action::Op op) {
  switch (op) {
    case Action::cuf:
    case Action::cub:
    case Action::cud:
    case Action::cuu:
    case Action::ind:
    case Action::ri:
    case Action::hpa:
    case Action::cr:
    case Action::ech:
    case Action::el:
    case Action::ed:
    case Action::il:
    case Action::dl:
    case Action::rep:
      return true;
    default:
      return false;
  }
}
bool needs_column(Action::Op op) {
  return op == Action::cuf || op == Action::cub || op == Action::ech || op == Action::el ||
         op == Action::ed || op == Action::rep;
}

std::string describe(const Action& a) {
  std::string s = a.cap;
  if (a.code == Action::cup || a.code == Action::csr)
    s.append("(").append(std::to_string(a.a) + "," + std::to_string(a.b) + ")");
  else if (a.a != 0 && std::string_view(a.cap).find('1') == std::string_view::npos)
    s.append("(").append(std::to_string(a.a) + ")");
  return s;
}

}  // namespace

TerminfoScreen::TerminfoScreen(const TerminfoStrings& strings, int rows, int cols, bool utf8,
                               char32_t fill)
    : strings_(strings), utf8_(utf8), auto_wrap_(strings.auto_wrap()) {
  resize(rows, cols);
  for (ModelCell& c : cells_) c.glyph = fill;
}

void TerminfoScreen::resize(int rows, int cols) {
  std::vector<ModelCell> cells(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
  for (int r = 0; r < std::min(rows, rows_); ++r)
    for (int c = 0; c < std::min(cols, cols_); ++c)
      cells[static_cast<std::size_t>(r * cols + c)] = cell(r, c);
  cells_.swap(cells);
  rows_ = rows;
  cols_ = cols;
  top_ = 0;
  bottom_ = rows_ - 1;
  row_ = col_ = -1;
  wrap_pending_ = false;
}

bool TerminfoScreen::write(std::string_view bytes, std::string& error) {
  std::string why;
  std::size_t i = 0, start = 0;  // start: where what is being read begins
  for (; i < bytes.size() && why.empty();) {
    start = i;
    const std::string_view rest = bytes.substr(i);
    // The longest string that fits here; a longer one for a place beyond the screen (a column
    // of 100 where the entry's cup ends in its digits) is a shorter one and a glyph.
    std::size_t n = rest.size() + 1;
    const TerminfoStrings::Meaning* m = strings_.match(rest, n);
    for (std::size_t shorter = n; m != nullptr && !fits(*m);) {
      const TerminfoStrings::Meaning* next = strings_.match(rest, shorter);
      if (next == nullptr) break;
      m = next;
      n = shorter;
    }
    if (m != nullptr) {
      if (!apply(*m, why))
        why = std::string("\"").append(printable(rest.substr(0, n))) + "\": " + why;
      i += n;
      continue;
    }
    read_glyph(rest, written_ + start, n, why);
    i += n;
  }
  if (why.empty()) {
    written_ += bytes.size();
    return true;
  }
  char at[32];
  std::snprintf(at, sizeof at, "at byte %zu: ", written_ + start);
  error = at + why;
  written_ += bytes.size();
  return false;
}

// Whether m means something at a place within the screen, or no place at all.
bool TerminfoScreen::fits(const TerminfoStrings::Meaning& m) const {
  for (int i = 0; i < m.count; ++i)
    if (in_range(m.act[i]) && !m.act[i].beyond_screen()) return true;
  return false;
}

bool TerminfoScreen::in_range(const Action& a) const {
  switch (a.code) {
    case Action::cup:
      return a.a < rows_ && a.b < cols_;
    case Action::csr:
      return a.b < rows_;
    case Action::hpa:
      return a.a < cols_;
    case Action::vpa:
      return a.a < rows_;
    default:
      return true;
  }
}

// Whether actions x and y, which one string means, do the same here: a move down or up by one
// that is also a line feed or a reverse index (as LF is cud1 and ind), a reverse scroll that is
// also a line insert at the top of the region, a scroll that is also a line delete there.
bool TerminfoScreen::agree(const Action& x, const Action& y) const {
  const auto one_way = [&](const Action& p, const Action& q) {
    if (p.code == Action::ind) return q.code == Action::cud && q.a == 1;
    if (p.code == Action::ri) return (q.code == Action::cuu || q.code == Action::il) && q.a == 1;
    if (p.code == Action::rin) return q.code == Action::il && q.a == p.a;
    if (p.code == Action::indn) return q.code == Action::dl && q.a == p.a;
    return false;
  };
  const bool lines =
      x.code == Action::il || x.code == Action::dl || y.code == Action::il || y.code == Action::dl;
  return (one_way(x, y) || one_way(y, x)) && (!lines || row_ == top_);
}

// Applies what a string means here: its style and state actions, and the one thing it does to
// the screen or the cursor, which every capability sharing it must agree on.
bool TerminfoScreen::apply(const TerminfoStrings::Meaning& m, std::string& why) {
  const Action* screen = nullptr;
  int usable = 0;
  for (int i = 0; i < m.count; ++i) {
    const Action& a = m.act[i];
    if (!in_range(a)) continue;
    ++usable;
    if (kind_of(a.code) != Kind::screen) continue;
    if (screen == nullptr || *screen == a || (a.beyond_screen() && !screen->beyond_screen())) {
      if (screen == nullptr) screen = &a;
      continue;
    }
    if (screen->beyond_screen() && !a.beyond_screen()) {
      screen = &a;
      continue;
    }
    if (agree(*screen, a)) {
      // The line feed or the reverse index: what the bytes do wherever the cursor is.
      if (a.code == Action::ind || a.code == Action::ri) screen = &a;
      continue;
    }
    why = "both " + describe(*screen) + " and " + describe(a);
    return false;
  }
  if (usable == 0) {
    why = describe(m.act[0]) + " is beyond the screen";
    return false;
  }
  for (int i = 0; i < m.count; ++i)
    if (in_range(m.act[i]) && kind_of(m.act[i].code) != Kind::screen && !act(m.act[i], why))
      return false;
  return screen == nullptr || act(*screen, why);
}

bool TerminfoScreen::act(const Action& a, std::string& why) {
  if ((row_ < 0 && needs_row(a.code)) || (col_ < 0 && needs_column(a.code))) {
    why = describe(a) + " while the cursor is not known";
    return false;
  }
  if (kind_of(a.code) == Kind::screen && a.code != Action::rep) wrap_pending_ = false;
  switch (a.code) {
    case Action::cup:
      row_ = a.a;
      col_ = a.b;
      break;
    case Action::hpa:
      col_ = a.a;
      break;
    case Action::vpa:
      row_ = a.a;
      break;
    case Action::cuf:
      col_ = std::min(col_ + a.a, cols_ - 1);
      break;
    case Action::cub:
      col_ -= a.a;
      // bw: a move left from the first column goes on from the last of the row above.
      for (; col_ < 0 && strings_.backward_wrap() && row_ > 0; --row_) col_ += cols_;
      col_ = std::max(col_, 0);
      break;
    case Action::cud:
      row_ = std::min(row_ + a.a, row_ <= bottom_ ? bottom_ : rows_ - 1);
      break;
    case Action::cuu:
      row_ = std::max(row_ - a.a, row_ >= top_ ? top_ : 0);
      break;
    case Action::cr:
      col_ = 0;
      break;
    case Action::ind:
      line_feed();
      break;
    case Action::ri:
      if (row_ == top_)
        scroll(top_, bottom_, -1);
      else if (row_ > 0)
        --row_;
      break;
    case Action::indn:
      scroll(top_, bottom_, a.a);
      break;
    case Action::rin:
      scroll(top_, bottom_, -a.a);
      break;
    case Action::csr:
      top_ = a.a;
      bottom_ = a.b;
      row_ = col_ = -1;  // terminals differ on where the cursor goes
      break;
    case Action::il:
    case Action::dl:
      // Only inside the scroll region, as on the VT100 and its kin; the cursor stays on its row,
      // in a column where terminals differ (where it was, or the left edge), so known only at
      // the left edge.
      if (row_ >= top_ && row_ <= bottom_)
        scroll(row_, bottom_,
               a.code == Action::dl ? std::min<int>(a.a, bottom_ - row_ + 1)
                                    : -std::min<int>(a.a, bottom_ - row_ + 1));
      if (col_ != 0) col_ = -1;
      break;
    case Action::ech:
      erase(row_, col_, std::min(col_ + a.a, cols_));
      break;
    case Action::el:
      erase(row_, col_, cols_);
      break;
    case Action::ed:
      if (row_ == 0 && col_ == 0) {
        clear_all();
        break;
      }
      erase(row_, col_, cols_);
      for (int r = row_ + 1; r < rows_; ++r) erase(r, 0, cols_);
      break;
    case Action::clear:
      clear_all();
      row_ = col_ = 0;
      break;
    case Action::rep:
      if (last_ == 0) {
        why = "rep with no glyph before it";
        return false;
      }
      for (int i = 1; i < a.a; ++i) glyph(last_, why);
      break;
    case Action::sgr0:
      pen_ = ModelCell{};
      break;
    case Action::bold:
      pen_.bold = true;
      break;
    case Action::rev:
      pen_.reverse = true;
      break;
    case Action::setaf:
      pen_.fg = a.a;
      break;
    case Action::setab:
      pen_.bg = a.a;
      break;
    case Action::op:
      pen_.fg = pen_.bg = -1;
      break;
    case Action::smacs:
      // The smacs in an sgr0 is no request for the set: it shifts to one that holds the line
      // drawing only once the entry's enacs has put it there.
      if (a.a == 1 && strings_.has_enacs() && !enacs_sent_) break;
      acs_ = true;
      break;
    case Action::rmacs:
      acs_ = false;
      break;
    case Action::enacs:
      enacs_sent_ = true;
      break;
    case Action::civis:
      cursor_visible_ = false;
      break;
    case Action::cnorm:
      cursor_visible_ = true;
      break;
    case Action::smam:
      auto_wrap_ = true;
      break;
    case Action::rmam:
      auto_wrap_ = false;
      break;
    case Action::none:
      break;
  }
  if (a.code != Action::rep) last_ = 0;
  return true;
}

// Reads the glyph rest starts with, at offset at of all bytes written, into n bytes; or says
// why it is none. In the alternate set a byte acsc maps shows its glyph there, even a control
// byte no string starts; any other byte is read as itself, and counted when it is no blank.
void TerminfoScreen::read_glyph(std::string_view rest, std::size_t at, std::size_t& n,
                                std::string& why) {
  const auto b = static_cast<unsigned char>(rest[0]);
  n = 1;
  if (acs_ && b == ' ') ++acs_blanks_;
  if (acs_ && strings_.acs().shown(b) != 0) {
    if (b < 0x20 || (b >= 0x7F && b < 0xA0)) ++acs_controls_;
    glyph(strings_.acs().shown(b), why);
    return;
  }
  char32_t g = b;
  if (utf8_ && b >= 0x80) g = decode_utf8(rest, n);
  if (b < 0x20 || b == 0x7F || (utf8_ && (n == 0 || (g >= 0x80 && g < 0xA0))) ||
      (!utf8_ && b >= 0x80 && b < 0xA0)) {
    why = "byte \\" + printable(rest.substr(0, 1)).substr(1) + " is no string of the entry";
    n = 1;
    return;
  }
  if (acs_ && g != U' ' && acs_unnamed_++ == 0) {
    char where[64];
    std::snprintf(where, sizeof where, "at byte %zu: U+%04X '", at, static_cast<unsigned>(g));
    first_acs_unnamed_ = where;
    append_utf8(first_acs_unnamed_, g);
    first_acs_unnamed_ += "'";
  }
  glyph(g, why);
}

bool TerminfoScreen::glyph(char32_t g, std::string& why) {
  if (row_ < 0 || col_ < 0) {
    why = "a glyph while the cursor is not known";
    return false;
  }
  if (wrap_pending_) {
    wrap_pending_ = false;
    col_ = 0;
    line_feed();
  }
  ModelCell& c = cells_[index(row_, col_)];
  c = pen_;
  c.glyph = g;
  c.acs = acs_;
  c.written = true;
  if (acs_ && strings_.has_enacs() && !enacs_sent_) ++acs_before_enacs_;
  last_ = g;
  if (col_ < cols_ - 1)
    ++col_;
  else if (auto_wrap_ && strings_.deferred_wrap())
    wrap_pending_ = true;
  else if (auto_wrap_) {
    col_ = 0;
    line_feed();
  }
  return true;
}

void TerminfoScreen::line_feed() {
  if (row_ == bottom_)
    scroll(top_, bottom_, 1);
  else if (row_ < rows_ - 1)
    ++row_;
}

void TerminfoScreen::scroll(int top, int bottom, int n) {
  const int height = bottom - top + 1;
  const int k = std::min(std::abs(n), height);
  const auto row_at = [&](int r) {
    return cells_.begin() + static_cast<std::ptrdiff_t>(index(r, 0));
  };
  if (n > 0) {
    if (top == top_) rows_to_history_ += k;
    std::copy(row_at(top + k), row_at(bottom + 1), row_at(top));
    for (int r = bottom - k + 1; r <= bottom; ++r) erase(r, 0, cols_);
  } else {
    std::copy_backward(row_at(top), row_at(bottom + 1 - k), row_at(bottom + 1));
    for (int r = top; r < top + k; ++r) erase(r, 0, cols_);
  }
}

void TerminfoScreen::erase(int row, int from, int to) {
  for (int c = from; c < to; ++c) {
    ModelCell& cell = cells_[index(row, c)];
    cell = ModelCell{};
    cell.bg = pen_.bg;  // a terminal erases in the present background, where it has one
  }
}

void TerminfoScreen::clear_all() {
  for (int r = 0; r < rows_; ++r) {
    bool glyphs = false;
    for (int c = 0; c < cols_; ++c)
      glyphs = glyphs || (cell(r, c).written && cell(r, c).glyph != U' ');
    rows_to_history_ += glyphs;
    erase(r, 0, cols_);
  }
}

int TerminfoScreen::trailing_written_blanks(int row) const {
  int c = cols_;
  while (c > 0 && !cell(row, c - 1).written) --c;
  int blanks = 0;
  for (; c > 0 && cell(row, c - 1).written && cell(row, c - 1).glyph == U' '; --c) ++blanks;
  return blanks;
}

std::string TerminfoScreen::text() const {
  std::string out;
  for (int r = 0; r < rows_; ++r) {
    int end = cols_;
    while (end > 0 && cell(r, end - 1).glyph == U' ') --end;
    for (int c = 0; c < end; ++c) append_utf8(out, cell(r, c).glyph);
    out += '\n';
  }
  return out;
}

}  // namespace support
