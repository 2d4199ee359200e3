// The message text loader: opens the file of a listed message, reads its header into fido_msg
// and cuts its text into display lines of at most 79 characters in the text buffer.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kMaxLines = 256;   // line slots in the text buffer
inline constexpr int kSlotWidth = 80;   // bytes in a slot
inline constexpr int kMaxLineLen = 79;  // characters in a line before its NUL

// One line slot of the text buffer.
using TextLine = char[kSlotWidth];

// The text buffer of kMaxLines slots, allocated by the program at start-up.
extern TextLine* disp_text;
// The line being filled; after a load, the number of completed lines.
extern int16_t disp_line;
// The column where the next character of the line being filled goes.
extern int16_t disp_char;

// Writes the file name of message number n ("%d.msg") into out, which has room for size bytes.
void message_file_name(int16_t number, char* out, int size);

// Why no message file was opened: the file that refused, the name asked for or, when no file has
// that name, the first other spelling of it tried; and errno's value, or 0 for a file that is
// not a regular one.
struct OpenFailure {
  std::string file;
  int error = 0;
};

// Opens the file name in dir for binary reading: the exact name first, otherwise the name matched
// without regard to letter case, the byte-wise smallest first. The first that is a regular file
// (or a link to one) is opened, never with a wait, and its reads never wait either: a read that
// would is an error. Returns an open descriptor, or -1 for none, with the reason in *why if given.
int open_message_file(const char* dir, const char* name, OpenFailure* why = nullptr);

// Loads the message of the open descriptor fd (and closes it): the header into fido_msg, bytes
// that did not arrive zeroed; the text cut into disp_text. Returns the line count, 0 to 256.
int load_message(int fd);
