// The terminal presenter: shows the emulated console on the user's terminal through ncursesw
// and turns the terminal's keys into PC key codes. The only user of curses in the program.
#pragma once

#include <string>

namespace terminal {

// Enters raw mode and the alternate screen and installs the terminal as the console device.
// Returns false with a one-line reason when standard input or output is not a usable terminal.
bool start(std::string& error);
// Does what start does on the given terminal descriptors instead of standard input and output,
// with terminal type term and glyphs for a UTF-8 locale or not; the caller sets the locale.
bool start_on(int in_fd, int out_fd, const char* term, bool utf8, std::string& error);
// Puts the terminal back exactly as it was found; does nothing if it is not started.
void stop();

}  // namespace terminal
