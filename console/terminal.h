// The terminal presenter: shows the emulated console on the user's terminal through ncursesw
// and turns the terminal's keys into PC key codes. The only user of curses in the program.
#pragma once

#include <string>

namespace terminal {

// Enters raw mode and the alternate screen and installs the terminal as the console device.
// Returns false with a one-line reason when standard input or output is not a usable terminal.
bool start(std::string& error);
// Puts the terminal back exactly as it was found; does nothing if it is not started.
void stop();

}  // namespace terminal
