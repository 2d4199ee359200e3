// The terminal's keys as PC key codes: which byte sequences stand for which keys, and the
// decoding of what the terminal sends into keys. Part of the terminal presenter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/conio.h"
#include "console/terminal/terminfo.h"

namespace terminal {

// A byte sequence a terminal sends for a key, and the PC key it stands for: 0-255, or
// conio::kSpecialKey + scan code.
struct KeySequence {
  std::string bytes;
  int pc_key;
};

// A key the PC keyboard gives no code of ours for (Alt and a letter, a modified cursor key, a
// sequence nobody named): a special key with scan code 0. The message screen ignores it, and it
// still answers a wait for any key.
inline constexpr int kUnknownKey = conio::kSpecialKey + 0x00;

// The sequences of the terminal of terminfo entry entry: its key strings (kcuu1, kpp, ...), then
// those that terminals send in their other cursor-key mode, where terminfo gives those bytes no
// key.
std::vector<KeySequence> terminal_keys(const Terminfo& entry);

// One key from the front of the input.
struct Decoded {
  std::size_t used = 0;  // bytes the key took; 0 while it may be the start of a longer key
  int pc_key = 0;
};

// Decodes the first key of input (not empty), taking the longest sequence it starts with. While
// more_may_come, input that could still grow into a longer key takes nothing; once no more comes,
// a lone Esc is the Esc key and an escape sequence named by no sequence is one unknown key.
Decoded decode_key(std::string_view input, bool more_may_come,
                   const std::vector<KeySequence>& keys);

}  // namespace terminal
