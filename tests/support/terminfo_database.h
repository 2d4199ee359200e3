// The terminfo database as the tests and the presenter fuzz target walk it: every entry that can
// address the cursor, each file once, the few entries that contradict themselves, and what their
// attribute strings let a check tell apart.
#pragma once

#include <string>
#include <vector>

#include "console/terminal/caps.h"
#include "console/terminal/looks.h"
#include "console/terminal/terminfo.h"

namespace support {

// Every entry of the directories read_terminfo searches that has cup, each resolved file once
// under the least of its names there, in the order of the names.
std::vector<std::string> database_entries();

// Why no output can be right on entry, which contradicts itself (two capabilities with one
// string that mean different things): an entry with the capabilities of one of those listed in
// terminfo_database.cpp, whatever it is called; null for every other entry. With own_size, only
// for a terminal larger than the entry's own lines and cols.
const char* contradiction(const terminal::Terminfo& entry, bool own_size = false);

// Whether the attribute strings of caps (sgr0, op, bold, rev, setaf, setab) all differ, so that
// the attributes can be read back from what is written by them.
bool attributes_apart(const terminal::Caps& caps);
// style as far as caps can show it: without bold, rev or the colour's setaf or setab, that part
// of it is the terminal's own.
terminal::Style showable(const terminal::Caps& caps, terminal::Style style);

// The terminal's own colours, where the entry's op tells them: op writes the bytes of setaf(fg)
// and setab(bg) one after the other (tw52's op is setaf(0) then setab(7)). No output can tell
// those colours from the terminal's own then, so the checks take the one for the other. -1 each
// on an entry whose op is a string of its own.
struct OwnColours {
  int fg = -1, bg = -1;
};
OwnColours own_colours(const terminal::Caps& caps);
// style with the terminal's own colours (-1) as own tells them.
terminal::Style with_own_colours(terminal::Style style, OwnColours own);

}  // namespace support
