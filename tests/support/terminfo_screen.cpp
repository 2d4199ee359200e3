// The model terminal of one terminfo entry: its strings filled in and keyed by their bytes, and
// a screen that does what each string says, as a terminal of that type is meant to.
#include "support/terminfo_screen.h"

#include <algorithm>
#include <cstdio>

#include "console/conio.h"
#include "support/utf8.h"

namespace support {
namespace {

using terminal::fill_in;
using terminal::Terminfo;
using terminal::without_padding;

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
      return Kind::style;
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

struct Plain {
  const char* name;
  Action::Op op;
  short a;
};

// The strings without parameters, and what each does.
constexpr Plain kPlain[] = {
    {"clear", Action::clear, 0}, {"el", Action::el, 0},       {"sgr0", Action::sgr0, 0},
    {"op", Action::op, 0},       {"bold", Action::bold, 0},   {"rev", Action::rev, 0},
    {"civis", Action::civis, 0}, {"cnorm", Action::cnorm, 0}, {"smcup", Action::none, 0},
    {"rmcup", Action::none, 0},  {"smkx", Action::none, 0},   {"rmkx", Action::none, 0},
    {"bel", Action::none, 0},    {"cr", Action::cr, 0},       {"ind", Action::ind, 0},
    {"ri", Action::ri, 0},       {"cud1", Action::cud, 1},    {"cuu1", Action::cuu, 1},
    {"cuf1", Action::cuf, 1},    {"cub1", Action::cub, 1},    {"il1", Action::il, 1},
    {"dl1", Action::dl, 1},      {"smam", Action::smam, 0},   {"rmam", Action::rmam, 0},
};

struct Counted {
  const char* name;
  Action::Op op;
  bool across;  // counts up to the columns, else up to the rows
};

// The strings with one parameter, a count or a place.
constexpr Counted kCounted[] = {
    {"cuf", Action::cuf, true},  {"cub", Action::cub, true},  {"ech", Action::ech, true},
    {"cud", Action::cud, false}, {"cuu", Action::cuu, false}, {"indn", Action::indn, false},
    {"rin", Action::rin, false}, {"il", Action::il, false},   {"dl", Action::dl, false},
};

std::string filled(const char* cap, int a, int b = 0) {
  const int params[2] = {a, b};
  char out[4096];
  return std::string(out, fill_in(cap, params, 2, out, sizeof out));
}

// The UTF-8 character at the start of text, or 0 with n = 0 when it is not a valid one.
char32_t decode_utf8(std::string_view text, std::size_t& n) {
  const auto b = static_cast<unsigned char>(text[0]);
  n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || n > text.size()) return n = 0;
  char32_t c = n == 1 ? b : b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto t = static_cast<unsigned char>(text[k]);
    if ((t & 0xC0) != 0x80) return n = 0;
    c = (c << 6) | (t & 0x3F);
  }
  constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return n = 0;
  return c;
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
         op == Action::rep;
}

std::string describe(const Action& a) {
  std::string s = a.cap;
  if (a.code == Action::cup || a.code == Action::csr)
    s.append("(").append(std::to_string(a.a) + "," + std::to_string(a.b) + ")");
  else if (a.a != 0 && std::string_view(a.cap).find('1') == std::string_view::npos)
    s.append("(").append(std::to_string(a.a) + ")");
  return s;
}

// Whether a is a place the program never addresses: beyond the 80x25 screen. A string that
// means such a place and one within (a column of 128 that wraps to 0 in a %c) means the one
// within, since a terminal of that type cannot tell them apart.
bool beyond_screen(const Action& a) {
  switch (a.code) {
    case Action::cup:
      return a.a >= conio::kRows || a.b >= conio::kCols;
    case Action::hpa:
      return a.a >= conio::kCols;
    case Action::vpa:
    case Action::csr:
      return a.a >= conio::kRows;
    default:
      return false;
  }
}

}  // namespace

std::string printable(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == 0x1B) {
      out += "\\E";
    } else if (b < 0x20 || b >= 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\%03o", b);
      out += esc;
    } else {
      out += ch;
    }
  }
  return out;
}

// ---- The strings --------------------------------------------------------------------------

TerminfoStrings::TerminfoStrings(const Terminfo& entry, int rows, int cols)
    : rows_(rows),
      cols_(cols),
      auto_wrap_(entry.flag("am")),
      deferred_wrap_(entry.flag("xenl")),
      backward_wrap_(entry.flag("bw")) {
  add_each(entry);
  std::size_t total = 0;
  for (const auto& [bytes, action] : all_) total += bytes.size();
  pool_.reserve(total);  // the keys point into it: it must not move
  meanings_.reserve(all_.size());
  for (const auto& [bytes, action] : all_) {
    if (bytes.empty()) continue;
    const std::size_t at = pool_.size();
    pool_ += bytes;
    const std::string_view key(pool_.data() + at, bytes.size());
    Meaning& m = meanings_[key];
    bool known = false;
    for (int i = 0; i < m.count; ++i) known = known || m.act[i] == action;
    if (known) continue;
    if (m.count == Meaning::kMost) {
      // Full: a place within the screen takes the room of one beyond it.
      for (Action& a : m.act)
        if (beyond_screen(a) && !beyond_screen(action)) {
          a = action;
          break;
        }
      continue;
    }
    m.act[m.count++] = action;
    auto& lengths = lengths_[static_cast<unsigned char>(bytes[0])];
    const auto n = static_cast<unsigned char>(std::min<std::size_t>(bytes.size(), 255));
    if (std::find(lengths.begin(), lengths.end(), n) == lengths.end()) {
      lengths.push_back(n);
      std::sort(lengths.begin(), lengths.end(), std::greater<>());
    }
  }
  all_.clear();
  all_.shrink_to_fit();
}

void TerminfoStrings::add(std::string&& bytes, const Action& a) {
  if (!bytes.empty() && bytes.size() < 256) all_.emplace_back(std::move(bytes), a);
}

void TerminfoStrings::add_each(const Terminfo& entry) {
  for (const Plain& p : kPlain)
    if (const char* s = entry.text(p.name)) add(without_padding(s), {p.op, p.a, 0, p.name});
  for (const Counted& c : kCounted) {
    const char* s = entry.text(c.name);
    if (s == nullptr) continue;
    for (int n = 1, most = c.across ? cols_ : rows_; n <= most; ++n)
      add(filled(s, n), {c.op, static_cast<short>(n), 0, c.name});
  }
  if (const char* s = entry.text("hpa"))
    for (int c = 0; c < cols_; ++c)
      add(filled(s, c), {Action::hpa, static_cast<short>(c), 0, "hpa"});
  if (const char* s = entry.text("vpa"))
    for (int r = 0; r < rows_; ++r)
      add(filled(s, r), {Action::vpa, static_cast<short>(r), 0, "vpa"});
  if (const char* s = entry.text("cup"))
    for (int r = 0; r < rows_; ++r)
      for (int c = 0; c < cols_; ++c)
        add(filled(s, r, c), {Action::cup, static_cast<short>(r), static_cast<short>(c), "cup"});
  if (const char* s = entry.text("csr"))
    for (int t = 0; t < rows_; ++t)
      for (int b = t; b < rows_; ++b)
        add(filled(s, t, b), {Action::csr, static_cast<short>(t), static_cast<short>(b), "csr"});
  const int colours = std::min(entry.number("colors"), 16);
  for (const char* name : {"setaf", "setab"})
    if (const char* s = entry.text(name))
      for (int i = 0; i < colours; ++i)
        add(filled(s, i),
            {name[4] == 'f' ? Action::setaf : Action::setab, static_cast<short>(i), 0, name});
  // rep repeats the glyph just written: what follows the glyph in it, where it comes first.
  if (const char* s = entry.text("rep"))
    for (int n = 2; n <= cols_; ++n) {
      std::string x = filled(s, 'X', n);
      if (x.size() > 1 && x[0] == 'X' && filled(s, 'Y', n) == std::string("Y").append(x, 1))
        add(x.substr(1), {Action::rep, static_cast<short>(n), 0, "rep"});
    }
}

const TerminfoStrings::Meaning* TerminfoStrings::match(std::string_view text,
                                                       std::size_t& len) const {
  for (unsigned char n : lengths_[static_cast<unsigned char>(text[0])]) {
    if (n > text.size() || n >= len) continue;
    const auto it = meanings_.find(text.substr(0, n));
    if (it != meanings_.end()) {
      len = n;
      return &it->second;
    }
  }
  return nullptr;
}

// ---- The screen ---------------------------------------------------------------------------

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
    const auto b = static_cast<unsigned char>(rest[0]);
    char32_t g = b;
    n = 1;
    if (utf8_ && b >= 0x80) g = decode_utf8(rest, n);
    if (b < 0x20 || b == 0x7F || (utf8_ && (n == 0 || (g >= 0x80 && g < 0xA0))) ||
        (!utf8_ && b >= 0x80 && b < 0xA0)) {
      why = "byte \\" + printable(rest.substr(0, 1)).substr(1) + " is no string of the entry";
      n = 1;
    } else {
      glyph(g, why);
    }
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
    if (in_range(m.act[i]) && !beyond_screen(m.act[i])) return true;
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
    if (screen == nullptr || *screen == a || (beyond_screen(a) && !beyond_screen(*screen))) {
      if (screen == nullptr) screen = &a;
      continue;
    }
    if (beyond_screen(*screen) && !beyond_screen(a)) {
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
      // Only inside the scroll region, as on the VT100 and its kin; the cursor is left where
      // terminals differ.
      if (row_ >= top_ && row_ <= bottom_)
        scroll(row_, bottom_,
               a.code == Action::dl ? std::min<int>(a.a, bottom_ - row_ + 1)
                                    : -std::min<int>(a.a, bottom_ - row_ + 1));
      col_ = -1;
      break;
    case Action::ech:
      erase(row_, col_, std::min(col_ + a.a, cols_));
      break;
    case Action::el:
      erase(row_, col_, cols_);
      break;
    case Action::clear:
      for (int r = 0; r < rows_; ++r) erase(r, 0, cols_);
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
