// tarnwick: the program driver. Shows the banner, takes the buffers, scans the current
// directory for messages, runs the message loop with its tone and ends in order.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "console/conio.h"
#include "console/terminal/terminal.h"
#include "msgbase/loader.h"
#include "msgbase/scan.h"
#include "viewer/message_screen.h"

namespace {

// The banner: the title, then four credit lines; the third is followed by an empty row.
constexpr const char* kTitle = "Tarnwick vers 1.0a";
constexpr const char* kCredits[4] = {
    "A full-screen viewer for FidoNet stored messages",
    "It reads every *.msg file of the current directory",
    "and never writes, moves or marks a message",
    "+/- steps, arrows and PgUp/PgDn scroll, Esc leaves",
};

// A banner line: a line step, then the text behind the indent that centres it on columns 37
// to 38. The line step is appended to, because GCC 12 at -O3 reads "\n" + std::string as a
// copy that may overlap itself (-Wrestrict), which it is not.
std::string centred(std::string_view text) {
  const int indent = std::max(0, (74 - static_cast<int>(text.size())) / 2);
  std::string line = "\n";
  line.append(static_cast<std::size_t>(indent), ' ').append(text);
  return line;
}

// Ends the process after a fatal condition whose text is already on the console. The terminal
// is given back first; since the alternate screen then vanishes, the text also goes to stderr,
// followed by the reason behind it when there is one.
[[noreturn]] void fatal_end(const std::string& what, const std::string& reason = "") {
  conio::show();
  terminal::stop();
  std::fprintf(stderr, "tarnwick: %s\n", what.c_str());
  if (!reason.empty()) std::fprintf(stderr, "tarnwick: %s\n", reason.c_str());
  std::exit(1);
}

// Shows the banner for four seconds, then clears the screen.
void logo() {
  conio::clrscr();
  conio::gotoxy(1, 1);
  conio::tty_puts(centred(kTitle) + "\n");
  for (int i = 0; i < 4; ++i) {
    conio::tty_puts(centred(kCredits[i]));
    if (i == 2) conio::tty_puts("\n");
  }
  conio::delay(4000);
  conio::clrscr();
}

// A short tone for a step beyond either end of the list: the bell, then 50 ms before the next key
// is read, the length of the tone. With keys typed ahead the bell only rings: a terminal's bell
// sounds by itself, and waiting at each would hold the keys up (a hundred "+" at the last message
// would take five seconds).
void SoftBeep() {
  conio::sound(500);
  if (!conio::kbhit()) conio::delay(50);
  conio::nosound();
}

// Loads message index of the list into fido_msg and disp_text; ends the program when its file
// cannot be opened, with why on stderr after the report.
void ReadMessage(long index, int* lines) {
  char name[20];
  message_file_name(msg_numbers[index], name, sizeof name);
  OpenFailure why;
  int fd = open_message_file(".", name, &why);
  if (fd < 0) {
    conio::tty_puts("\n\n " + std::string(name) + " NOT FOUND ");
    fatal_end(std::string(name) + " NOT FOUND",
              why.file + ": " + (why.error != 0 ? std::strerror(why.error) : "not a regular file"));
  }
  *lines = load_message(fd);
}

// Shows message after message until Esc, stepping with "+"/"=" and "-"/"_".
void message_loop(long count) {
  long cur = 0;
  int key;
  do {
    int lines = 0;
    ReadMessage(cur, &lines);
    key = ShowMessage(cur, lines);
    if (key == kKeyPlus || key == kKeyEquals) {
      if (cur < count - 1)
        ++cur;
      else
        SoftBeep();
    } else if (key == kKeyMinus || key == kKeyUnderscore) {
      if (cur > 0)
        --cur;
      else
        SoftBeep();
    }
  } while (key != kKeyEsc);
}

// Takes the two buffers: the message number table, then the text buffer. Their failures have
// texts of their own, so the general out-of-memory end is set aside meanwhile.
void allocate_buffers() {
  const std::new_handler general = std::set_new_handler(nullptr);
  try {
    msg_numbers.reserve(8192);
  } catch (const std::bad_alloc&) {
    conio::tty_puts("\n\nUnable to allocate memory for message numbers ! ");
    fatal_end("Unable to allocate memory for message numbers");
  }
  disp_text = new (std::nothrow) TextLine[kMaxLines]();
  if (!disp_text) {
    conio::tty_puts("\n\nUnable to allocate memory for message text ! ");
    fatal_end("Unable to allocate memory for message text");
  }
  std::set_new_handler(general);
}

}  // namespace

int main() {
  // Any allocation that fails from here on ends the program with the terminal given back.
  std::set_new_handler(terminal::out_of_memory);
  terminal::Error error;
  if (!terminal::start(error)) {
    std::fprintf(stderr, "tarnwick: %s\n", error.reason.c_str());
    return 1;
  }
  logo();
  allocate_buffers();
  int scan_error = 0;
  long count = find_em(".", &scan_error);
  if (count == 0) {
    conio::tty_puts("\n\n No Fido format files (\"*.msg\") found!");
    conio::tty_puts("\n\n Press Enter ... ");
    conio::getch();
    // The screen's report is the same either way; why the directory gave nothing follows on stderr.
    fatal_end("No Fido format files (\"*.msg\") found!",
              scan_error != 0
                  ? "cannot read the directory: " + std::string(std::strerror(scan_error))
                  : "");
  }
  message_loop(count);
  conio::_setcursortype(2);
  conio::window(1, 1, conio::kCols, conio::kRows);
  conio::clrscr();
  // The terminal shows this cleared screen only where it has no alternate screen to leave.
  terminal::stop();
  return 0;
}
