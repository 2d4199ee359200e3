// curses as the presenter's files include it: the wide-character interface, and functions
// rather than macros, so that curses names never take over the console's own (getch).
#pragma once

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#ifndef NCURSES_NOMACROS
#define NCURSES_NOMACROS 1
#endif
#include <curses.h>
