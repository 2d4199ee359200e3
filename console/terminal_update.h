// The terminal update: brings curses' copy of the screen up to date with the emulated screen,
// handing it only the rows that changed, and a pane that moved by one row as a scroll of its
// rows, then lets curses write the difference. Part of the terminal presenter.
#pragma once

#include "console/conio.h"

namespace terminal {

// Starts over on a new curses screen: nothing handed over yet, glyphs for a UTF-8 locale or not,
// colour not started.
void start_presenting(bool utf8);
// Shows screen: the part of it that fits the terminal, with its cursor and cursor visibility.
void present(const conio::Screen& screen);
// Draws the last screen presented again from a cleared terminal, as after a resize; a plain
// update when nothing was presented yet.
void present_again();

}  // namespace terminal
