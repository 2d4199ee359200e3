// The message screen: draws the loaded message (header block, rules, key line, body pane) and
// reads keys until the user asks for another message or for the end.
#pragma once

inline constexpr int kKeyEsc = 27;
inline constexpr int kKeyPlus = 43;
inline constexpr int kKeyMinus = 45;
inline constexpr int kKeyEquals = 61;
inline constexpr int kKeyUnderscore = 95;
// The keys that end ShowMessage and are returned by it.
inline constexpr int kEndingKeys[] = {kKeyEsc, kKeyPlus, kKeyMinus, kKeyEquals, kKeyUnderscore};

// Draws message index of msg_numbers from fido_msg and lines lines of disp_text, then reads
// keys, scrolling the pane, until Esc, "+", "=", "-" or "_", which it returns.
int ShowMessage(long index, int lines);
