// The built-in stand-in entry and the families of terminal names it stands in for. The entry is
// written as a compiled terminfo entry by the one writer of that form and read by our own reader,
// so that it goes the one way every entry goes and the presenter cannot tell it from one read
// from the database.
#include "console/terminal/builtin.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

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
constexpr std::pair<const char*, int> kNumbers[] = {{"colors", 8}};

// The tables above as an entry's source.
TerminfoSource source() {
  TerminfoSource s;
  s.names = "tarnwick-builtin|ECMA-48 strings every xterm-like terminal has";
  for (const char* b : kBooleans) s.flags.emplace_back(b, 1);
  for (const auto& [name, value] : kNumbers) s.numbers.emplace_back(name, value);
  for (const Named& n : kStrings) s.strings.emplace_back(n.name, n.value);
  return s;
}

}  // namespace

bool speaks_ecma48(std::string_view term) {
  return std::any_of(std::begin(kFamilies), std::end(kFamilies),
                     [term](const Family& f) { return matches(term, f); });
}

Terminfo builtin_entry() {
  Terminfo entry;
  std::string compiled;
  Error error;
  // The tables are ours and fixed: neither the writer nor the reader can refuse them (the unit
  // test reads every string back).
  if (compile_terminfo(source(), compiled, error)) parse_terminfo(compiled, entry, error);
  return entry;
}

}  // namespace terminal
