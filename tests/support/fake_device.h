// A console device for unit tests and benchmarks: keys come from a script (a key waits while the
// script has one), bells, tones, waits and questions for a waiting key are counted.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/conio.h"

namespace support {

struct Record {
  std::deque<int> keys;    // next keys for read_key; kSpecialKey + scan for special keys
  int bells = 0;           // bytes 7 drawn
  std::vector<int> tones;  // every sound/nosound call, 0 for off
  std::vector<int> waits;  // every delay in milliseconds
  int shows = 0;           // times the screen was handed over
  int key_checks = 0;      // times the program asked whether a key waits
};

// Thrown when the program waits for a key and the script has none left; a test that lets it
// escape fails with its message.
struct OutOfKeys : std::logic_error {
  OutOfKeys() : std::logic_error("the program waited for a key but the script has none left") {}
};

// The record the fake device writes; cleared by install().
Record& record();
// Resets the emulated screen and the record and installs the fake device. Running out of keys
// throws OutOfKeys.
void install();
// Queues an ordinary key.
void key(int code);
// Queues a special key by scan code.
void special(int scan);

// The bytes of screen row (1-based), columns 1 to 80, with NUL bytes as they are.
std::string row(int y);
// The row with trailing blanks removed.
std::string row_trimmed(int y);

}  // namespace support
