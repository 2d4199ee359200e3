// The program's screens besides the message screen, drawn on the console as tarnwick.cpp draws
// them, for the checks of how a terminal shows them.
#pragma once

#include <string>
#include <string_view>

#include "console/conio.h"

namespace support {

// The banner: the title on row 2, credit lines on rows 4, 5, 6 and 8, each centred, the cursor
// after the last.
inline void draw_banner() {
  const auto centred = [](std::string_view text) {  // a line step, then the text centred
    std::string line = "\n";
    line.append(static_cast<std::size_t>((74 - static_cast<int>(text.size())) / 2), ' ')
        .append(text);
    return line;
  };
  conio::clrscr();
  conio::gotoxy(1, 1);
  conio::tty_puts(centred("Tarnwick vers 1.0a") + "\n");
  const char* credits[] = {"A full-screen viewer for FidoNet stored messages",
                           "It reads every *.msg file of the current directory",
                           "and never writes, moves or marks a message",
                           "+/- steps, arrows and PgUp/PgDn scroll, Esc leaves"};
  for (int i = 0; i < 4; ++i) {
    conio::tty_puts(centred(credits[i]));
    if (i == 2) conio::tty_puts("\n");
  }
}

// The prompt of a directory without messages, on rows 3 and 5 of a cleared screen, the cursor
// after it.
inline void draw_no_files() {
  conio::clrscr();
  conio::tty_puts("\n\n No Fido format files (\"*.msg\") found!");
  conio::tty_puts("\n\n Press Enter ... ");
}

}  // namespace support
