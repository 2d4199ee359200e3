// What only the fuzz targets use of the terminal session, apart from what the program uses
// (terminal.h). Included by session.cpp, which defines it. Part of the terminal presenter.
#pragma once

#include "console/terminal/error.h"

namespace terminal {

// Does what start does on the given terminal descriptors instead of standard input and output,
// with terminal type term and glyphs in the character set nl_langinfo(CODESET) calls codeset;
// the caller sets the locale, which judges what the glyphs' bytes show.
bool start_on(int in_fd, int out_fd, const char* term, const char* codeset, Error& error);

}  // namespace terminal
