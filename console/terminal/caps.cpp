// The terminal's own strings, from its terminfo entry: the plain capabilities the presenter
// writes, with padding left out, at start, and those with parameters filled in for a value when
// the presenter first asks for it. The entry is read by ourselves (console/terminfo.*), so
// running out of memory anywhere in here ends the program by its own rule.
#include "console/terminal/caps.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "console/terminal/builtin.h"
#include "console/terminal/terminfo.h"

namespace terminal {
namespace {

using conio::kCols;
using conio::kRows;

Terminfo entry;        // the terminal type's entry, kept for its key strings
std::string stand_in;  // what to tell when the built-in entry stood in for a missing one

// The short names of the capabilities with parameters, by Param.
constexpr const char* kParamNames[kParams] = {
    "cup", "hpa",  "vpa", "cuf", "cub", "cud", "cuu",   "ech",
    "rep", "indn", "rin", "il",  "dl",  "csr", "setaf", "setab",
};

// Room for one filled-in string on the stack: real entries' strings are a few dozen bytes.
constexpr std::size_t kRoom = 1024;
// Room for one that does not fit there.
constexpr std::size_t kLargerRoom = 64 * 1024;

// The TERM value made safe to print on one line, in double quotes.
std::string quoted(const char* text) {
  std::string out = "\"";
  for (const char* p = text; *p && out.size() < 65; ++p)
    out += (*p >= 0x20 && *p <= 0x7E) ? *p : '?';
  out += '"';
  return out;
}

// The strings without parameters, their padding left out; empty pieces where the entry has none.
void add_plain(Caps& caps, std::string& pool) {
  struct Named {
    Prepared Caps::*piece;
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
  for (const Named& n : kPlain) {
    const char* text = entry.text(n.name);
    if (text == nullptr) continue;
    const std::size_t at = pool.size(), len = std::strlen(text);
    pool.resize(at + len);  // without padding a string is never longer
    const std::size_t made = without_padding({text, len}, pool.data() + at, len);
    pool.resize(at + made);
    if (made > 0)
      caps.*n.piece = {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(made)};
  }
}

// Whether the cursor can be addressed: cup fills in at the screen's corners. The other
// positions are made when they are first needed.
bool every_position_addressable(const Caps& caps) {
  if (!caps.has(Param::cup)) return false;
  for (int r : {0, kRows - 1})
    for (int c : {0, kCols - 1})
      if (caps.cup(r, c).len == 0) return false;
  return true;
}

}  // namespace

std::string_view Caps::filled(Param p, int a, int b, char* out, std::string& larger) const {
  const char* cap = source[static_cast<int>(p)].c_str();
  const int params[2] = {a, b};
  std::size_t n = fill_in(cap, params, 2, out, kRoom);
  const unsigned bit = 1u << static_cast<int>(p);
  if (n > 0 || (no_larger_ & bit) != 0) return {out, n};
  // Tried once in a larger buffer; a capability that fails there too fails for another reason
  // and is not tried there again.
  larger.resize(kLargerRoom);
  n = fill_in(cap, params, 2, larger.data(), larger.size());
  if (n == 0) no_larger_ |= bit;
  return {larger.data(), n};
}

Prepared Caps::make(Param p, int v, int a, int b) const {
  Prepared& slot = made_[kFirst[static_cast<int>(p)] + v];
  const bool tried = slot.at == kAbsent;
  slot.at = kAbsent;  // until a string is made
  if (tried || !has(p)) return {};
  char out[kRoom];
  std::string larger;
  std::string_view bytes;
  if (p == Param::rep) {
    // Taken only when rep writes its character first and nowhere else, so any glyph, UTF-8
    // included, can stand there: what follows it is the same for 'X' and for 'Y'.
    char other[kRoom];
    std::string other_larger;
    const std::string_view xs = filled(p, 'X', a, out, larger);
    const std::string_view ys = filled(p, 'Y', a, other, other_larger);
    if (xs.size() < 2 || xs[0] != 'X' || ys.size() != xs.size() || ys[0] != 'Y' ||
        xs.substr(1) != ys.substr(1) || xs.find('X', 1) != std::string_view::npos)
      return {};
    bytes = xs.substr(1);
  } else {
    bytes = filled(p, a, b, out, larger);
  }
  if (bytes.empty()) return {};
  slot = {static_cast<std::uint32_t>(pool_.size()), static_cast<std::uint32_t>(bytes.size())};
  pool_.append(bytes);
  return slot;
}

void Caps::drop(Param p) {
  source[static_cast<int>(p)].clear();
  const int first = kFirst[static_cast<int>(p)];
  std::fill(made_ + first, made_ + kFirst[static_cast<int>(p) + 1], Prepared{});
}

Palette palette_of(const Caps& caps) {
  Palette p;
  p.colour = caps.colours >= 8 && caps.setaf(7).len > 0 && caps.sgr0.len > 0;
  p.bright = p.colour && caps.colours >= 16 && caps.setaf(15).len > 0;
  p.default_bg = p.colour && caps.op.len > 0;
  return p;
}

bool load_caps(const char* term, Caps& caps, std::string& error) {
  if (term == nullptr || *term == '\0') {
    error = "TERM is not set; it must name the type of this terminal";
    return false;
  }
  const std::string name = quoted(term);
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
  for (int p = 0; p < kParams; ++p)
    if (const char* text = entry.text(kParamNames[p])) caps.source[p] = text;
  // One block for what a session makes: the plain strings and the moves of a few screens.
  caps.pool_.reserve(2048);
  add_plain(caps, caps.pool_);
  if (!every_position_addressable(caps)) {
    error = "terminal type " + name +
            " (TERM) cannot move the cursor; a full-screen terminal is needed";
    return false;
  }
  errno = 0;
  return true;
}

std::size_t region_string(const Caps& caps, int top, int bottom, char* out, std::size_t room) {
  const std::string& csr = caps.source[static_cast<int>(Param::csr)];
  if (csr.empty()) return 0;
  const int params[2] = {top, bottom};
  return fill_in(csr.c_str(), params, 2, out, room);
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
