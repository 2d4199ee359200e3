// The terminal's own strings, from its terminfo entry: the plain capabilities the presenter
// writes, with padding left out, at start, and those with parameters filled in for a value when
// the presenter first asks for it. The entry is read by ourselves (terminfo.h, its strings'
// language tparm.h), so running out of memory anywhere in here ends the program by its own
// rule.
#include "console/terminal/caps.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "console/terminal/builtin.h"
#include "console/terminal/terminfo.h"
#include "console/terminal/tparm.h"

namespace terminal {
namespace {

using conio::kCols;
using conio::kRows;

// The short names of the capabilities with parameters, by Param.
constexpr const char* kParamNames[kParams] = {
    "cup", "hpa",  "vpa", "cuf", "cub", "cud", "cuu",   "ech",
    "rep", "indn", "rin", "il",  "dl",  "csr", "setaf", "setab",
};

// Room for one filled-in string on the stack: real entries' strings are a few dozen bytes. A
// longer one gets room of its own size.
constexpr std::size_t kRoom = 1024;

// The TERM value made safe to print on one line, in double quotes: each byte that is no
// printable ASCII as '?', and past kMostQuoted characters cut, with "..." after the quotes to say
// so.
std::string quoted(const char* text) {
  constexpr std::size_t kMostQuoted = 64;
  std::string out = "\"";
  std::size_t n = 0;
  for (; text[n] != '\0' && n < kMostQuoted; ++n)
    out += (text[n] >= 0x20 && text[n] <= 0x7E) ? text[n] : '?';
  out += '"';
  if (text[n] != '\0') out += "...";
  return out;
}

// Appends text to out with its padding left out: the bytes it added.
std::size_t append_without_padding(std::string& out, const char* text) {
  const std::size_t at = out.size(), len = std::strlen(text);
  out.resize(at + len);  // without padding a string is never longer
  out.resize(at + without_padding({text, len}, out.data() + at, len));
  return out.size() - at;
}

// The strings without parameters, their padding left out; empty ones where the entry has none.
void add_plain(Caps& caps, std::string& pool) {
  const Terminfo& entry = caps.entry;
  using Field = Prepared Caps::*;
  struct Named {
    Field prepared;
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
      {&Caps::smacs, "smacs"}, {&Caps::rmacs, "rmacs"}, {&Caps::enacs, "enacs"},
  };
  for (const Named& n : kPlain) {
    const char* text = entry.text(n.name);
    if (text == nullptr) continue;
    const std::size_t at = pool.size(), kept = append_without_padding(pool, text);
    if (kept > 0)
      caps.*n.prepared = {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(kept)};
  }
}

// The capabilities with parameters as the entry has them, their padding taken out before any
// parameter is filled in.
void add_sources(Caps& caps) {
  const Terminfo& entry = caps.entry;
  for (int p = 0; p < kParams; ++p) {
    const char* text = entry.text(kParamNames[p]);
    if (text == nullptr) continue;
    std::string& source = caps.source[p];
    source.resize(std::strlen(text));  // without padding a string is never longer
    source.resize(without_padding(text, source.data(), source.size(), PaddingIn::unfilled));
  }
}

// Whether term is one of GNU screen's types: screen, screen.xterm-256color, screen-256color and
// the rest of the database's screen* entries.
bool screens_type(const char* term) {
  return std::strncmp(term, "screen", 6) == 0;
}

// Makes caps.erase in pool: ed from the second row, where GNU screen takes it for no clear, then
// el on the first, on a type that keeps_history and has them; clear on any other.
void add_erase(Caps& caps, std::string& pool) {
  caps.erase = caps.clear;
  if (!caps.keeps_history) return;
  const char* ed = caps.entry.text("ed");
  if (ed == nullptr || caps.el.len == 0 || caps.cup(1, 0).len == 0) return;
  std::string bytes(caps[caps.cup(1, 0)]);  // made apart: pool may move while it grows
  append_without_padding(bytes, ed);
  bytes.append(caps[caps.cup(0, 0)]).append(caps[caps.el]);
  caps.erase = {static_cast<std::uint32_t>(pool.size()), static_cast<std::uint32_t>(bytes.size())};
  pool.append(bytes);
}

// Whether the cursor can be addressed: cup fills in at the screen's corners. The other
// positions are prepared when they are first needed.
bool every_position_addressable(const Caps& caps) {
  if (!caps.has(Param::cup)) return false;
  for (int r : {0, kRows - 1})
    for (int c : {0, kCols - 1})
      if (caps.cup(r, c).len == 0) return false;
  return true;
}

}  // namespace

std::string_view Caps::filled_in(Param p, int a, int b, std::span<char> room,
                                 std::string& larger) const {
  const char* cap = source[static_cast<int>(p)].c_str();
  const int params[2] = {a, b};
  const std::size_t n = tparm(cap, params, 2, room.data(), room.size());
  if (n <= room.size()) return {room.data(), n};
  larger.resize(n);
  tparm(cap, params, 2, larger.data(), larger.size());
  return larger;
}

Prepared Caps::prepare(Param p, int slot, int a, int b) const {
  Prepared& kept = slots_[kFirst[static_cast<int>(p)] + slot];
  const bool tried = kept.at == kNone;
  kept.at = kNone;  // until a string is prepared
  if (tried || !has(p)) return {};
  char room[kRoom];
  std::string larger;
  std::string_view bytes;
  if (p == Param::rep) {
    // Taken only when rep writes its character first and nowhere else, so any glyph, UTF-8
    // included, can stand there: what follows it is the same for 'X' and for 'Y'.
    char other[kRoom];
    std::string other_larger;
    const std::string_view xs = filled_in(p, 'X', a, room, larger);
    const std::string_view ys = filled_in(p, 'Y', a, other, other_larger);
    if (xs.size() < 2 || xs[0] != 'X' || ys.size() != xs.size() || ys[0] != 'Y' ||
        xs.substr(1) != ys.substr(1) || xs.find('X', 1) != std::string_view::npos)
      return {};
    bytes = xs.substr(1);
  } else {
    bytes = filled_in(p, a, b, room, larger);
  }
  if (bytes.empty()) return {};
  kept = {static_cast<std::uint32_t>(pool_.size()), static_cast<std::uint32_t>(bytes.size())};
  pool_.append(bytes);
  return kept;
}

Palette palette_of(const Caps& caps) {
  Palette p;
  p.colour = caps.colours >= 8 && caps.setaf(7).len > 0 && caps.sgr0.len > 0;
  p.bright = p.colour && caps.colours >= 16 && caps.setaf(15).len > 0;
  p.default_bg = p.colour && caps.op.len > 0;
  return p;
}

bool load_caps(const char* term, Caps& caps, Error& error) {
  // Made anew in place: a Caps is too large for a temporary on the stack.
  std::destroy_at(&caps);
  std::construct_at(&caps);
  if (term == nullptr || *term == '\0') {
    error = {Error::Kind::failed, "TERM is not set; it must name the type of this terminal"};
    return false;
  }
  const std::string name = quoted(term);
  Error unread;
  const bool found = read_terminfo(term, caps.entry, unread);
  if (!found && unread.kind == Error::Kind::not_found && speaks_ecma48(term)) {
    caps.entry = builtin_entry();
    caps.stand_in =
        "no terminfo entry for " + name + " (TERM); built-in xterm-like strings stood in";
  } else if (!found) {
    const bool unknown = unread.kind != Error::Kind::failed;
    error = {Error::Kind::failed, (unknown ? "unknown terminal type " : "terminal type ") + name +
                                      " (TERM): " + unread.reason};
    return false;
  }
  const Terminfo& entry = caps.entry;
  caps.auto_wrap = entry.flag("am");
  caps.deferred_wrap = entry.flag("xenl");
  caps.colours = entry.number("colors") > 0 ? entry.number("colors") : 0;
  caps.term_rows = entry.number("lines") > 0 ? entry.number("lines") : 0;
  caps.term_cols = entry.number("cols") > 0 ? entry.number("cols") : 0;
  add_sources(caps);
  if (const char* acsc = entry.text("acsc")) caps.acsc = acsc;
  // One block for what a session makes: the plain strings and the moves of a few screens.
  caps.pool_.reserve(2048);
  add_plain(caps, caps.pool_);
  if (!every_position_addressable(caps)) {
    error = {Error::Kind::failed,
             "terminal type " + name +
                 " (TERM) cannot move the cursor; a full-screen terminal is needed"};
    return false;
  }
  caps.keeps_history = screens_type(term);
  add_erase(caps, caps.pool_);
  return true;
}

std::size_t region_string(const Caps& caps, int top, int bottom, char* out, std::size_t room) {
  const std::string& csr = caps.source[static_cast<int>(Param::csr)];
  if (csr.empty()) return 0;
  const int params[2] = {top, bottom};
  return tparm(csr.c_str(), params, 2, out, room);
}

}  // namespace terminal
