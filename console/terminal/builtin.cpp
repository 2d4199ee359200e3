// The built-in stand-in entry and the families of terminal names it stands in for. The entry is
// made as a compiled terminfo entry and read by our own reader, so that it goes the one way
// every entry goes and the presenter cannot tell it from one read from the database.
#include "console/terminal/builtin.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace terminal {
namespace {

enum class Match { exact, prefix, suffix };

struct Family {
  const char* name;
  Match match;
  const char* why;  // what tells that the family speaks those sequences
};

// Names whose terminals all take ECMA-48 control sequences (cursor position, erase, scroll
// region, insert and delete line, SGR) and DEC's private modes 7 and 25, as xterm does.
constexpr Family kFamilies[] = {
    {"xterm", Match::prefix, "xterm and the emulators that name themselves after it"},
    {"-256color", Match::suffix, "256-colour variants name an xterm-like base terminal"},
    {"-direct", Match::suffix, "direct-colour variants name an xterm-like base terminal"},
    {"screen", Match::prefix, "GNU screen, which emulates a VT100 with ECMA-48 additions"},
    {"tmux", Match::prefix, "tmux, which speaks what screen speaks and more"},
    {"rxvt", Match::prefix, "rxvt and rxvt-unicode, VT102 emulators with xterm's additions"},
    {"kitty", Match::prefix, "kitty, an xterm-compatible emulator"},
    {"alacritty", Match::exact, "Alacritty, an xterm-compatible emulator"},
    {"foot", Match::prefix, "foot, an xterm-compatible emulator"},
    {"ghostty", Match::exact, "Ghostty, an xterm-compatible emulator"},
    {"wezterm", Match::exact, "WezTerm, an xterm-compatible emulator"},
    {"contour", Match::exact, "Contour, a VT525-level emulator"},
    {"konsole", Match::prefix, "Konsole, an xterm-compatible emulator"},
    {"vte", Match::prefix, "the VTE library's terminals, xterm-compatible"},
    {"gnome", Match::prefix, "GNOME Terminal, built on VTE"},
    {"putty", Match::prefix, "PuTTY, an xterm-like emulator"},
    {"ms-terminal", Match::exact, "Windows Terminal, which speaks what xterm speaks"},
    {"syncterm", Match::exact, "SyncTERM, a BBS terminal taking ECMA-48 and DEC modes 7 and 25"},
    {"ansi-bbs", Match::exact, "ANSI-BBS, the ECMA-48 subset BBS terminals share with SyncTERM"},
};

bool matches(std::string_view term, const Family& f) {
  const std::string_view name = f.name;
  switch (f.match) {
    case Match::exact:
      return term == name;
    case Match::prefix:
      return term.starts_with(name);
    case Match::suffix:
      return term.size() > name.size() && term.ends_with(name);
  }
  return false;
}

struct Named {
  const char* name;
  const char* value;
};

// The strings, each the one form all those terminals take. Left out, since not all of them have
// it: the alternate screen (SyncTERM and the Linux-console-like BBS terminals lack 1049), ech
// (GNU screen's own entry lacks it), rep (many emulators lack it), hpa and vpa, indn and rin,
// and keypad-transmit mode, which no key decoding here needs.
constexpr Named kStrings[] = {
    {"bel", "\007"},
    {"cr", "\r"},
    {"clear", "\033[H\033[2J"},
    {"el", "\033[K"},
    {"cup", "\033[%i%p1%d;%p2%dH"},
    {"csr", "\033[%i%p1%d;%p2%dr"},
    {"ind", "\n"},
    {"ri", "\033M"},
    {"cud1", "\n"},
    {"cuu1", "\033[A"},
    {"cuf1", "\033[C"},
    {"cub1", "\b"},
    {"cud", "\033[%p1%dB"},
    {"cuu", "\033[%p1%dA"},
    {"cuf", "\033[%p1%dC"},
    {"cub", "\033[%p1%dD"},
    {"il1", "\033[L"},
    {"dl1", "\033[M"},
    {"il", "\033[%p1%dL"},
    {"dl", "\033[%p1%dM"},
    {"sgr0", "\033[0m"},
    {"bold", "\033[1m"},
    {"rev", "\033[7m"},
    {"setaf", "\033[3%p1%dm"},
    {"setab", "\033[4%p1%dm"},
    {"op", "\033[39;49m"},
    {"civis", "\033[?25l"},
    {"cnorm", "\033[?25h"},
    {"smam", "\033[?7h"},
    {"rmam", "\033[?7l"},
    // Keys as sent outside keypad-transmit mode; keys.cpp knows the SS3 and VT220 forms as well.
    // Home, End, PgUp and PgDn in the ANSI-BBS forms SyncTERM sends; the xterm forms of those
    // are in keys.cpp's table too.
    {"kcuu1", "\033[A"},
    {"kcud1", "\033[B"},
    {"kcuf1", "\033[C"},
    {"kcub1", "\033[D"},
    {"khome", "\033[H"},
    {"kend", "\033[K"},
    {"kpp", "\033[V"},
    {"knp", "\033[U"},
};

// Wrapping: all of them wrap at the right margin (am), but when differs. xterm and its kin wait
// for the next glyph (xenl); SyncTERM wraps at once. Without xenl the presenter takes the safe
// way for both: it never relies on where the cursor is after the last column, and it draws the
// bottom-right cell with the wrap turned off (rmam, smam).
constexpr const char* kBooleans[] = {"am"};
constexpr Named kNumbers[] = {{"colors", "8"}};

int index_in(std::span<const std::string_view> names, const char* name) {
  const auto at = std::find(names.begin(), names.end(), std::string_view(name));
  return static_cast<int>(at - names.begin());
}

void put16(std::string& out, int v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

// The tables above as a compiled entry in the legacy format (16-bit numbers).
std::string compiled() {
  const std::string names = "tarnwick-builtin|ECMA-48 strings every xterm-like terminal has";
  std::string bools, numbers, offsets, table;
  for (const char* b : kBooleans) {
    const int i = index_in(boolean_names(), b);
    if (static_cast<int>(bools.size()) <= i) bools.resize(static_cast<std::size_t>(i) + 1, '\0');
    bools[static_cast<std::size_t>(i)] = 1;
  }
  std::vector<int> number_values, string_offsets;
  for (const Named& n : kNumbers) {
    const auto i = static_cast<std::size_t>(index_in(number_names(), n.name));
    if (number_values.size() <= i) number_values.resize(i + 1, -1);
    number_values[i] = std::stoi(n.value);
  }
  for (const Named& s : kStrings) {
    const auto i = static_cast<std::size_t>(index_in(string_names(), s.name));
    if (string_offsets.size() <= i) string_offsets.resize(i + 1, -1);
    string_offsets[i] = static_cast<int>(table.size());
    table.append(s.value).push_back('\0');
  }
  for (int v : number_values) put16(numbers, v);
  for (int v : string_offsets) put16(offsets, v);
  std::string out;
  put16(out, 0432);
  put16(out, static_cast<int>(names.size() + 1));
  put16(out, static_cast<int>(bools.size()));
  put16(out, static_cast<int>(number_values.size()));
  put16(out, static_cast<int>(string_offsets.size()));
  put16(out, static_cast<int>(table.size()));
  out.append(names).push_back('\0');
  out += bools;
  if ((names.size() + 1 + bools.size()) % 2 != 0) out += '\0';
  return out + numbers + offsets + table;
}

}  // namespace

bool speaks_ecma48(std::string_view term) {
  return std::any_of(std::begin(kFamilies), std::end(kFamilies),
                     [term](const Family& f) { return matches(term, f); });
}

Terminfo builtin_entry() {
  Terminfo entry;
  Error error;
  // The tables are ours and fixed: the reader cannot refuse them (the unit test reads them).
  parse_terminfo(compiled(), entry, error);
  return entry;
}

}  // namespace terminal
