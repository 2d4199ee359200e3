// The built-in stand-in for a terminal type that has no terminfo entry on this machine but whose
// name tells that it speaks the ECMA-48 sequences every xterm-like terminal understands (an
// xterm-ghostty over ssh, a BBS terminal program): the few strings all of them share, as an
// entry of its own. Part of the terminal presenter.
#pragma once

#include <string_view>

#include "console/terminal/terminfo.h"

namespace terminal {

// Whether terminal type term belongs to a family whose every member speaks those sequences, by
// its name alone (kFamilies in builtin.cpp, with the reason for each).
bool speaks_ecma48(std::string_view term);

// The built-in entry: cursor addressing, erasing, a scroll region, line insert and delete,
// attributes, eight colours, the cursor's visibility, wrap control and the keys' strings, each in
// the form every member of those families has. No alternate screen, which not all of them have.
Terminfo builtin_entry();

}  // namespace terminal
