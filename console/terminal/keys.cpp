// The terminal's keys as PC key codes: the key tables and the decoding of terminal input.
#include "console/terminal/keys.h"

#include <algorithm>
#include <iterator>

namespace terminal {
namespace {

constexpr int S = conio::kSpecialKey;  // short, to keep the tables readable
constexpr char kEsc = '\x1b';

// The terminfo key strings we give a PC code, by capability name.
struct NamedKey {
  const char* capability;
  int pc_key;
};

constexpr NamedKey kNamedKeys[] = {
    {"kcuu1", S + 0x48}, {"kpp", S + 0x49},   {"kcud1", S + 0x50}, {"knp", S + 0x51},
    {"kcub1", S + 0x4B}, {"kcuf1", S + 0x4D}, {"khome", S + 0x47}, {"kend", S + 0x4F},
    {"kich1", S + 0x52}, {"kdch1", S + 0x53}, {"ka1", S + 0x47},   {"ka3", S + 0x49},
    {"kb2", S + 0x4C},   {"kc1", S + 0x4F},   {"kc3", S + 0x51},   {"kcbt", S + 0x0F},
    {"kf1", S + 0x3B},   {"kf2", S + 0x3C},   {"kf3", S + 0x3D},   {"kf4", S + 0x3E},
    {"kf5", S + 0x3F},   {"kf6", S + 0x40},   {"kf7", S + 0x41},   {"kf8", S + 0x42},
    {"kf9", S + 0x43},   {"kf10", S + 0x44},  {"kf11", S + 0x85},  {"kf12", S + 0x86},
    {"kbs", 8},          {"kent", 13},
};

// Byte sequences with a fixed meaning.
struct FixedKey {
  const char* bytes;
  int pc_key;
};

// What terminals send in their normal (not keypad-transmit) mode, or in the other mode from the
// one terminfo describes, and what the Linux console and rxvt send for their function keys.
constexpr FixedKey kOtherModeKeys[] = {
    {"\033[A", S + 0x48},   {"\033[B", S + 0x50},   {"\033[C", S + 0x4D},   {"\033[D", S + 0x4B},
    {"\033OA", S + 0x48},   {"\033OB", S + 0x50},   {"\033OC", S + 0x4D},   {"\033OD", S + 0x4B},
    {"\033[H", S + 0x47},   {"\033[F", S + 0x4F},   {"\033OH", S + 0x47},   {"\033OF", S + 0x4F},
    {"\033[1~", S + 0x47},  {"\033[4~", S + 0x4F},  {"\033[7~", S + 0x47},  {"\033[8~", S + 0x4F},
    {"\033[2~", S + 0x52},  {"\033[3~", S + 0x53},  {"\033[5~", S + 0x49},  {"\033[6~", S + 0x51},
    {"\033OP", S + 0x3B},   {"\033OQ", S + 0x3C},   {"\033OR", S + 0x3D},   {"\033OS", S + 0x3E},
    {"\033[11~", S + 0x3B}, {"\033[12~", S + 0x3C}, {"\033[13~", S + 0x3D}, {"\033[14~", S + 0x3E},
    {"\033[[A", S + 0x3B},  {"\033[[B", S + 0x3C},  {"\033[[C", S + 0x3D},  {"\033[[D", S + 0x3E},
    {"\033[[E", S + 0x3F},  {"\033[15~", S + 0x3F}, {"\033[17~", S + 0x40}, {"\033[18~", S + 0x41},
    {"\033[19~", S + 0x42}, {"\033[20~", S + 0x43}, {"\033[21~", S + 0x44}, {"\033[23~", S + 0x85},
    {"\033[24~", S + 0x86},
};

bool has_bytes(const std::vector<KeySequence>& keys, std::string_view bytes) {
  for (const KeySequence& k : keys)
    if (k.bytes == bytes) return true;
  return false;
}

// The final byte of a control sequence, after its parameter and intermediate bytes.
bool is_final_byte(unsigned char b) {
  return b >= 0x40 && b <= 0x7E;
}

// No key a terminal sends is this long: a control sequence that has not ended by then is taken
// as one unknown key as it stands, so that decoding stays linear however long it goes on.
constexpr std::size_t kLongestSequence = 64;

// An escape sequence no table names: ESC with the next byte (Alt and a key), or a whole control
// sequence after ESC [ or ESC O. Used 0 while it is not complete and more may come.
Decoded unnamed_escape(std::string_view input, bool more_may_come) {
  if (input.size() == 1) return more_may_come ? Decoded{} : Decoded{1, 27};
  if (input[1] != '[' && input[1] != 'O') return {2, kUnknownKey};
  const std::size_t end = std::min(input.size(), kLongestSequence);
  for (std::size_t i = 2; i < end; ++i)
    if (is_final_byte(static_cast<unsigned char>(input[i]))) return {i + 1, kUnknownKey};
  if (end == kLongestSequence) return {end, kUnknownKey};
  return more_may_come ? Decoded{} : Decoded{input.size(), kUnknownKey};
}

}  // namespace

std::vector<KeySequence> terminal_keys(const Terminfo& entry) {
  std::vector<KeySequence> keys;
  keys.reserve(std::size(kNamedKeys) + std::size(kOtherModeKeys));
  for (const NamedKey& k : kNamedKeys) {
    const char* text = entry.text(k.capability);
    const std::string_view bytes = text != nullptr ? text : "";
    if (!bytes.empty() && !has_bytes(keys, bytes)) keys.push_back({std::string(bytes), k.pc_key});
  }
  for (const FixedKey& k : kOtherModeKeys)
    if (!has_bytes(keys, k.bytes)) keys.push_back({k.bytes, k.pc_key});
  return keys;
}

Decoded decode_key(std::string_view input, bool more_may_come,
                   const std::vector<KeySequence>& keys) {
  const KeySequence* best = nullptr;
  for (const KeySequence& k : keys) {
    if (more_may_come && k.bytes.size() > input.size() && k.bytes.starts_with(input))
      return {};  // the rest of a longer key may be on its way
    if (input.starts_with(k.bytes) && (best == nullptr || k.bytes.size() > best->bytes.size()))
      best = &k;
  }
  if (best != nullptr) return {best->bytes.size(), best->pc_key};
  if (input[0] == kEsc) return unnamed_escape(input, more_may_come);
  const auto byte = static_cast<unsigned char>(input[0]);
  // Ctrl-Space sends NUL: on the PC a special key, never a lone 0 that would swallow the next key.
  return {1, byte == 0 ? S + 0x03 : byte};
}

}  // namespace terminal
