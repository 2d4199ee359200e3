// The terminal presenter: shows the emulated console on the user's terminal in the terminal's
// own terminfo strings, turns its keys into PC key codes, and gives the terminal back exactly
// as it was found however the program ends.
#pragma once

#include "console/terminal/error.h"

namespace terminal {

// Takes raw mode, the alternate screen and keypad-transmit mode, and installs the terminal as
// the console device. Returns false with the reason (error.h), the terminal as it was, when
// standard input or output is not a usable terminal or refuses raw mode.
bool start(Error& error);
// Gives the terminal back exactly as it was found; does nothing if it is not started. Where the
// terminal keeps what was drawn (no alternate screen, or one it ignores) the console's last screen
// stays, a fatal message with it, and a clear console is left as one clear. After a built-in entry
// stood in for a missing one, one line on stderr says so.
void stop();
// Ends the program after an allocation failure: the terminal given back, "tarnwick: out of
// memory" on standard error, exit status 1. Allocates nothing; fit for std::set_new_handler.
[[noreturn]] void out_of_memory();

}  // namespace terminal
