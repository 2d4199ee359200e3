// The terminal's own strings, prepared from its terminfo entry: every capability the presenter
// writes, with parameters filled in and padding left out, once, at start. The entry is read by
// ourselves (console/terminfo.*), so running out of memory anywhere in here ends the program by
// its own rule.
#include "console/terminal/caps.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "console/terminal/builtin.h"
#include "console/terminal/terminfo.h"

namespace terminal {
namespace {

using conio::kCols;
using conio::kRows;

// What the pool may grow to: Pieces point into it with 16 bits. An entry needs about 20 kB.
constexpr std::size_t kMaxPool = 0xFFFF;

Terminfo entry;        // the terminal type's entry, kept for its key strings
std::string stand_in;  // what to tell when the built-in entry stood in for a missing one

// Fills the pool of one Caps.
struct Loader {
  Caps& caps;
  bool too_long = false;  // the strings outgrew what a Piece can point into

  // Adds bytes as they stand.
  Piece add_bytes(std::string_view bytes) {
    Piece p;
    if (bytes.empty()) return p;
    if (caps.pool.size() + bytes.size() > kMaxPool) {
      too_long = true;
      return p;
    }
    p.at = static_cast<std::uint16_t>(caps.pool.size());
    p.len = static_cast<std::uint16_t>(bytes.size());
    caps.pool.append(bytes);
    return p;
  }

  // Adds a string without parameters, its padding left out; an empty piece for null.
  Piece add(const char* text) {
    if (text == nullptr) return {};
    char out[1024];
    return add_bytes({out, without_padding(text, out, sizeof out)});
  }

  // The capability with parameters a and b filled in.
  Piece add(const char* cap, int a, int b = 0) {
    if (cap == nullptr) return {};
    const int params[2] = {a, b};
    char out[1024];
    return add_bytes({out, fill_in(cap, params, 2, out, sizeof out)});
  }

  // Entries 1..n of a table by count.
  void counts(Piece* table, int n, const char* name) {
    const char* cap = entry.text(name);
    for (int i = 1; i <= n; ++i) table[i] = add(cap, i);
  }

  // The rep string's tail for each count: what follows the glyph itself. Taken only when rep
  // writes its character first and nowhere else, so any glyph, UTF-8 included, can stand there.
  void repeats() {
    const char* cap = entry.text("rep");
    if (cap == nullptr) return;
    for (int n = 2; n <= kCols; ++n) {
      const int with_x[2] = {'X', n}, with_y[2] = {'Y', n};
      char x[256], y[256];
      const std::string_view xs(x, fill_in(cap, with_x, 2, x, sizeof x));
      const std::string_view ys(y, fill_in(cap, with_y, 2, y, sizeof y));
      if (xs.size() < 2 || xs[0] != 'X' || ys.size() != xs.size() || ys[0] != 'Y' ||
          xs.substr(1) != ys.substr(1) || xs.find('X', 1) != std::string_view::npos)
        return;
      caps.rep[n] = add_bytes(xs.substr(1));
    }
  }

  void plain() {
    struct Named {
      Piece Caps::*piece;
      const char* name;
    };
    static constexpr Named kPlain[] = {
        {&Caps::clear, "clear"}, {&Caps::el, "el"},       {&Caps::sgr0, "sgr0"},
        {&Caps::op, "op"},       {&Caps::bold, "bold"},   {&Caps::rev, "rev"},
        {&Caps::civis, "civis"}, {&Caps::cnorm, "cnorm"}, {&Caps::smcup, "smcup"},
        {&Caps::rmcup, "rmcup"}, {&Caps::smkx, "smkx"},   {&Caps::rmkx, "rmkx"},
        {&Caps::bel, "bel"},     {&Caps::cr, "cr"},       {&Caps::ind, "ind"},
        {&Caps::ri, "ri"},       {&Caps::cud1, "cud1"},   {&Caps::cuu1, "cuu1"},
        {&Caps::cuf1, "cuf1"},   {&Caps::cub1, "cub1"},   {&Caps::il1, "il1"},
        {&Caps::dl1, "dl1"},     {&Caps::smam, "smam"},   {&Caps::rmam, "rmam"},
    };
    for (const Named& n : kPlain) caps.*n.piece = add(entry.text(n.name));
  }

  void parametrised() {
    const char* cup = entry.text("cup");
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) caps.cup[r][c] = add(cup, r, c);
    const char* hpa = entry.text("hpa");
    for (int c = 0; c < kCols; ++c) caps.hpa[c] = add(hpa, c);
    const char* vpa = entry.text("vpa");
    for (int r = 0; r < kRows; ++r) caps.vpa[r] = add(vpa, r);
    counts(caps.cuf, kCols, "cuf");
    counts(caps.cub, kCols, "cub");
    counts(caps.cud, kRows, "cud");
    counts(caps.cuu, kRows, "cuu");
    counts(caps.ech, kCols, "ech");
    counts(caps.indn, kRows, "indn");
    counts(caps.rin, kRows, "rin");
    counts(caps.il, kRows, "il");
    counts(caps.dl, kRows, "dl");
    const char* csr = entry.text("csr");
    if (csr != nullptr) caps.csr_source = csr;
    for (int top = 0; top < kRows; ++top)
      for (int bottom = top; bottom < kRows; ++bottom)
        caps.csr[top][bottom] = add(csr, top, bottom);
    const char* setaf = entry.text("setaf");
    const char* setab = entry.text("setab");
    for (int i = 0; i < 16 && i < caps.colours; ++i) {
      caps.setaf[i] = add(setaf, i);
      caps.setab[i] = add(setab, i);
    }
    repeats();
  }
};

bool every_position_addressable(const Caps& caps) {
  for (const auto& row : caps.cup)
    for (const Piece& p : row)
      if (p.len == 0) return false;
  return true;
}

// The TERM value made safe to print on one line.
std::string printable(const char* text) {
  std::string out;
  for (const char* p = text; *p && out.size() < 64; ++p)
    out += (*p >= 0x20 && *p <= 0x7E) ? *p : '?';
  return out;
}

}  // namespace

Palette palette_of(const Caps& caps) {
  Palette p;
  p.colour = caps.colours >= 8 && caps.setaf[7].len > 0 && caps.sgr0.len > 0;
  p.bright = p.colour && caps.colours >= 16 && caps.setaf[15].len > 0;
  p.default_bg = p.colour && caps.op.len > 0;
  return p;
}

bool load_caps(const char* term, Caps& caps, std::string& error) {
  if (term == nullptr || *term == '\0') {
    error = "TERM is not set; it must name the type of this terminal";
    return false;
  }
  const std::string name = "\"" + printable(term) + "\"";
  TerminfoProblem problem;
  errno = 0;
  stand_in.clear();
  const bool found = read_terminfo(term, entry, problem);
  if (!found && problem.fault == TerminfoFault::not_found && speaks_ecma48(term)) {
    entry = builtin_entry();
    stand_in = "no terminfo entry for " + name + " (TERM); built-in xterm-like strings stood in";
  } else if (!found) {
    if (problem.fault == TerminfoFault::out_of_memory) {
      errno = ENOMEM;
      error = "out of memory";
    } else if (problem.fault == TerminfoFault::not_found ||
               problem.fault == TerminfoFault::bad_name) {
      errno = 0;
      error = "unknown terminal type " + name + " (TERM): no terminfo entry for it";
    } else {
      errno = 0;
      error = "terminal type " + name + " (TERM): " + problem.detail;
    }
    return false;
  }
  // Made anew in place: a Caps is too large for a temporary on the stack.
  std::destroy_at(&caps);
  std::construct_at(&caps);
  caps.auto_wrap = entry.flag("am");
  caps.deferred_wrap = entry.flag("xenl");
  caps.colours = entry.number("colors") > 0 ? entry.number("colors") : 0;
  caps.term_rows = entry.number("lines") > 0 ? entry.number("lines") : 0;
  caps.term_cols = entry.number("cols") > 0 ? entry.number("cols") : 0;
  caps.pool.reserve(24 * 1024);  // one block, not a trail of outgrown ones
  Loader loader{caps};
  loader.plain();
  loader.parametrised();
  if (loader.too_long) {
    error = "terminal type " + name + " (TERM) has control strings too long to prepare";
    return false;
  }
  if (!every_position_addressable(caps)) {
    error = "terminal type " + name +
            " (TERM) cannot move the cursor; a full-screen terminal is needed";
    return false;
  }
  errno = 0;
  return true;
}

std::size_t region_string(const Caps& caps, int top, int bottom, char* out, std::size_t room) {
  if (caps.csr_source.empty()) return 0;
  const int params[2] = {top, bottom};
  return fill_in(caps.csr_source.c_str(), params, 2, out, room);
}

std::string_view terminfo_string(const char* name) {
  const char* s = entry.text(name);
  return s == nullptr ? std::string_view() : std::string_view(s);
}

const std::string& stand_in_note() {
  return stand_in;
}

void release_caps() {
  entry = Terminfo();
  stand_in.clear();
}

}  // namespace terminal
