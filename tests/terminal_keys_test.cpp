// Unit tests of the key decoding: byte sequences as terminals send them and the PC key codes
// they give, with the key strings of a terminfo entry made here, no terminal needed.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/terminal/keys.h"

namespace {

constexpr int S = conio::kSpecialKey;

// An entry with these key strings, written and read as any compiled entry.
terminal::Terminfo entry_with(
    std::vector<std::pair<std::string_view, std::optional<std::string>>> keys) {
  terminal::TerminfoSource source;
  source.names = "keys-test|key strings of the key decoding test";
  source.strings = std::move(keys);
  std::string compiled;
  terminal::Error error;
  terminal::Terminfo entry;
  EXPECT_TRUE(terminal::compile_terminfo(source, compiled, error) &&
              terminal::parse_terminfo(compiled, entry, error))
      << error.reason;
  return entry;
}

// The key strings of xterm's terminfo entry (keypad-transmit mode) that the decoding uses.
std::vector<terminal::KeySequence> xterm_keys() {
  return terminal::terminal_keys(entry_with({
      {"kcuu1", "\033OA"},
      {"kcud1", "\033OB"},
      {"kcuf1", "\033OC"},
      {"kcub1", "\033OD"},
      {"kpp", "\033[5~"},
      {"knp", "\033[6~"},
      {"khome", "\033OH"},
      {"kend", "\033OF"},
      {"kich1", "\033[2~"},
      {"kdch1", "\033[3~"},
      {"kb2", "\033OE"},
      {"kcbt", "\033[Z"},
      {"kf1", "\033OP"},
      {"kf5", "\033[15~"},
      {"kf12", "\033[24~"},
      {"kbs", "\177"},
      {"kent", "\033OM"},
  }));
}

struct Case {
  const char* what;
  std::string input;
  int key;           // the PC key of the first key
  std::size_t used;  // the bytes it takes
};

// Decodes the first key once no more input is coming.
void expect_cases(const std::vector<terminal::KeySequence>& keys, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    terminal::Decoded d = terminal::decode_key(c.input, false, keys);
    EXPECT_EQ(d.pc_key, c.key);
    EXPECT_EQ(d.used, c.used);
  }
}

TEST(TerminalKeys, SequencesGiveTheirPcCodes) {
  const auto keys = xterm_keys();
  expect_cases(keys, {
                         {"plain letter", "a", 'a', 1},
                         {"Ctrl-C is a key", "\x03", 3, 1},
                         {"Enter", "\r", 13, 1},
                         {"a byte above 127", "\xe9", 0xE9, 1},
                         {"Ctrl-Space is a special key", std::string(1, '\0'), S + 0x03, 1},
                         {"Up, keypad mode", "\033OA", S + 0x48, 3},
                         {"Up, normal mode", "\033[A", S + 0x48, 3},
                         {"Down, both modes", "\033OB", S + 0x50, 3},
                         {"Down, normal mode", "\033[B", S + 0x50, 3},
                         {"PgUp", "\033[5~", S + 0x49, 4},
                         {"PgDn", "\033[6~", S + 0x51, 4},
                         {"Home", "\033OH", S + 0x47, 3},
                         {"Home as the Linux console sends it", "\033[1~", S + 0x47, 4},
                         {"keypad centre", "\033OE", S + 0x4C, 3},
                         {"back tab", "\033[Z", S + 0x0F, 3},
                         {"F1", "\033OP", S + 0x3B, 3},
                         {"F5", "\033[15~", S + 0x3F, 5},
                         {"F5 of the Linux console", "\033[[E", S + 0x3F, 4},
                         {"F12", "\033[24~", S + 0x86, 5},
                         {"Backspace (DEL)", "\177", 8, 1},
                         {"keypad Enter", "\033OM", 13, 3},
                         {"lone Esc", "\033", 27, 1},
                         {"Alt and a letter", "\033x", terminal::kUnknownKey, 2},
                         {"Esc Esc", "\033\033", terminal::kUnknownKey, 2},
                         {"Ctrl-Up", "\033[1;5A", terminal::kUnknownKey, 6},
                         {"unlisted F13", "\033[25~", terminal::kUnknownKey, 5},
                         {"SS3 with a modifier", "\033O2P", terminal::kUnknownKey, 4},
                         {"cut-off control sequence", "\033[1;5", terminal::kUnknownKey, 5},
                         {"Esc then [", "\033[", terminal::kUnknownKey, 2},
                     });
}

// Several keys in one read: each comes out whole and in order.
TEST(TerminalKeys, KeysReadTogetherComeOutOneByOne) {
  const auto keys = xterm_keys();
  const std::string input = "\033[B\033OA+\033[6~\033[1;2B\033";
  const int want[] = {S + 0x50, S + 0x48, '+', S + 0x51, terminal::kUnknownKey, 27};
  std::string_view rest = input;
  for (int key : want) {
    ASSERT_FALSE(rest.empty());
    terminal::Decoded d = terminal::decode_key(rest, false, keys);
    EXPECT_EQ(d.pc_key, key);
    rest.remove_prefix(d.used);
  }
  EXPECT_TRUE(rest.empty());
}

// While more input may come, the start of a longer key is left alone, and a complete key is not.
TEST(TerminalKeys, TheStartOfALongerKeyWaitsForTheRest) {
  const auto keys = xterm_keys();
  for (std::string_view start : {"\033", "\033[", "\033O", "\033[6", "\033[1;5", "\033[2"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(start)));
    EXPECT_EQ(terminal::decode_key(start, true, keys).used, 0u);
  }
  EXPECT_EQ(terminal::decode_key("\033[6~", true, keys).pc_key, S + 0x51);
  EXPECT_EQ(terminal::decode_key("\033x", true, keys).pc_key, terminal::kUnknownKey);
  EXPECT_EQ(terminal::decode_key("x", true, keys).pc_key, 'x');
}

// A terminfo key string takes its bytes from the sequences of the other cursor-key mode, and a
// terminal without a terminfo key string still has those.
TEST(TerminalKeys, TerminfoStringsComeFirst) {
  const auto remapped = terminal::terminal_keys(entry_with({{"kf1", "\033[A"}}));
  EXPECT_EQ(terminal::decode_key("\033[A", false, remapped).pc_key, S + 0x3B);
  const auto none = terminal::terminal_keys(terminal::Terminfo());
  EXPECT_EQ(terminal::decode_key("\033[B", false, none).pc_key, S + 0x50);
  EXPECT_EQ(terminal::decode_key("\033OM", false, none).pc_key, terminal::kUnknownKey);
  EXPECT_EQ(terminal::decode_key("\177", false, none).pc_key, 0x7F);
}

}  // namespace
