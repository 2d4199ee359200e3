// The terminal's own strings, prepared from its terminfo entry: every capability the presenter
// writes, with parameters filled in by tiparm and padding done by tputs, once, at start.
#include "console/terminal_caps.h"

#include <cerrno>
#include <cstring>
#include <memory>

// term.h turns the long capability names (lines, columns, bell, ...) into macros; this file
// uses only the short names, as strings.
#include <term.h>

namespace terminal {
namespace {

using conio::kCols;
using conio::kRows;

// What the pool may grow to: Pieces point into it with 16 bits. An entry needs about 20 kB.
constexpr std::size_t kMaxPool = 0xFFFF;

std::string* put_target = nullptr;  // where put_byte appends; tputs takes no context

int put_byte(int c) {
  put_target->push_back(static_cast<char>(c));
  return c;
}

// A capability's string, or null when the terminal lacks it.
const char* string_cap(const char* name) {
  char* s = tigetstr(name);
  return s == nullptr || s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

// Fills the pool of one Caps; notes when tiparm ran out of memory.
struct Loader {
  Caps& caps;
  bool out_of_memory = false;
  bool too_long = false;  // the strings outgrew what a Piece can point into

  // Adds text with its padding done; an empty piece for null.
  Piece add(const char* text) {
    Piece p;
    if (text == nullptr) return p;
    const std::size_t at = caps.pool.size();
    put_target = &caps.pool;
    tputs(text, 1, put_byte);
    put_target = nullptr;
    if (caps.pool.size() > kMaxPool) {
      too_long = true;
      caps.pool.resize(at);
      return p;
    }
    p.at = static_cast<std::uint16_t>(at);
    p.len = static_cast<std::uint16_t>(caps.pool.size() - at);
    return p;
  }

  // The capability with parameters a and b filled in.
  Piece add(const char* cap, int a, int b = 0) {
    if (cap == nullptr) return {};
    errno = 0;
    char* text = tiparm(cap, a, b);
    if (text == nullptr && errno == ENOMEM) out_of_memory = true;
    return add(text);
  }

  // Entries 1..n of a table by count.
  void counts(Piece* table, int n, const char* name) {
    const char* cap = string_cap(name);
    for (int i = 1; i <= n; ++i) table[i] = add(cap, i);
  }

  // The rep string's tail for each count: what follows the glyph itself. Taken only when rep
  // writes its character first and nowhere else, so any glyph, UTF-8 included, can stand there.
  void repeats() {
    const char* cap = string_cap("rep");
    if (cap == nullptr) return;
    for (int n = 2; n <= kCols; ++n) {
      std::string x = tiparm_text(cap, 'X', n), y = tiparm_text(cap, 'Y', n);
      if (x.size() < 2 || x[0] != 'X' || y[0] != 'Y' || x.substr(1) != y.substr(1) ||
          x.find('X', 1) != std::string::npos)
        return;
      caps.rep[n] = add(x.c_str() + 1);
    }
  }

  std::string tiparm_text(const char* cap, int a, int b) {
    errno = 0;
    char* text = tiparm(cap, a, b);
    if (text == nullptr && errno == ENOMEM) out_of_memory = true;
    return text == nullptr ? std::string() : std::string(text);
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
    for (const Named& n : kPlain) caps.*n.piece = add(string_cap(n.name));
  }

  void parametrised() {
    const char* cup = string_cap("cup");
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) caps.cup[r][c] = add(cup, r, c);
    const char* hpa = string_cap("hpa");
    for (int c = 0; c < kCols; ++c) caps.hpa[c] = add(hpa, c);
    const char* vpa = string_cap("vpa");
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
    const char* csr = string_cap("csr");
    if (csr != nullptr) caps.csr_source = csr;
    for (int top = 0; top < kRows; ++top)
      for (int bottom = top; bottom < kRows; ++bottom)
        caps.csr[top][bottom] = add(csr, top, bottom);
    const char* setaf = string_cap("setaf");
    const char* setab = string_cap("setab");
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

bool load_caps(const char* term, int fd, Caps& caps, std::string& error) {
  if (term == nullptr || *term == '\0') {
    error = "TERM is not set; it must name the type of this terminal";
    return false;
  }
  const std::string name = "\"" + printable(term) + "\"";
  int status = 0;
  errno = 0;
  if (setupterm(term, fd, &status) != 0) {
    if (errno == ENOMEM) {
      error = "out of memory";
      return false;
    }
    errno = 0;
    error = "unknown terminal type " + name + " (TERM): no terminfo entry for it";
    return false;
  }
  // Made anew in place: a Caps is too large for a temporary on the stack.
  std::destroy_at(&caps);
  std::construct_at(&caps);
  caps.auto_wrap = tigetflag("am") > 0;
  caps.deferred_wrap = tigetflag("xenl") > 0;
  caps.colours = tigetnum("colors") > 0 ? tigetnum("colors") : 0;
  caps.term_rows = tigetnum("lines") > 0 ? tigetnum("lines") : 0;
  caps.term_cols = tigetnum("cols") > 0 ? tigetnum("cols") : 0;
  caps.pool.reserve(24 * 1024);  // one block, not a trail of outgrown ones
  Loader loader{caps};
  loader.plain();
  loader.parametrised();
  if (loader.out_of_memory) {
    errno = ENOMEM;
    error = "out of memory";
    return false;
  }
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
  if (caps.csr_source.empty() || cur_term == nullptr) return 0;
  const char* text = tiparm(caps.csr_source.c_str(), top, bottom);
  if (text == nullptr) return 0;
  // Padding would need tputs and its output function; a region string without delays is
  // taken as it stands, and one with them is not used for sizes beyond the prepared ones.
  if (std::strstr(text, "$<") != nullptr) return 0;
  const std::size_t n = std::strlen(text);
  if (n > room) return 0;
  std::memcpy(out, text, n);
  return n;
}

void release_caps() {
  if (cur_term != nullptr) del_curterm(cur_term);
}

}  // namespace terminal
