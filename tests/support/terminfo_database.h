// The terminfo database as the tests and the presenter fuzz target walk it: every entry that can
// address the cursor, each file once, and the few entries that contradict themselves.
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

}  // namespace support
