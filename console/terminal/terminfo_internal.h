// What only the tests and their support use of the terminfo reader, apart from what the
// presenter uses (terminfo.h). Included by terminfo.cpp, which defines it. Part of the terminal
// presenter.
#pragma once

#include <string>
#include <vector>

namespace terminal {

// The directories read_terminfo searches, in order, as ncurses 6.4 on Debian searches them:
// $TERMINFO, then $HOME/.terminfo, then each of $TERMINFO_DIRS (an empty element stands for
// /etc/terminfo), then /etc/terminfo, /lib/terminfo and /usr/share/terminfo. $TERMINFO does not
// end the search there. A set-user-ID or set-group-ID program uses none of the variables.
std::vector<std::string> terminfo_directories();

}  // namespace terminal
