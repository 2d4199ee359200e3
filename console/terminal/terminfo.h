// Terminfo read by ourselves, without ncurses: the standard capability names, and a terminal
// type's compiled entry, found in the database as ncurses finds it. The language of its strings
// is tparm.h's. Allocations go through operator new only, so running out of memory there ends
// the program by its own rule.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/terminal/error.h"

namespace terminal {

// The standard capability names (short form), in the order of the compiled entry.
std::span<const std::string_view> boolean_names();
std::span<const std::string_view> number_names();
std::span<const std::string_view> string_names();

// One terminal type's terminfo entry as read from the compiled database: its standard
// capabilities (the extended ones after them are not kept).
class Terminfo {
 public:
  static constexpr int kBooleans = 44, kNumbers = 39, kStrings = 414;

  // An entry with no capabilities.
  Terminfo() {
    numbers_.fill(-1);
    strings_.fill(-1);
  }

  // Boolean capability by short name ("am"): false when absent, cancelled or no such name.
  bool flag(std::string_view name) const;
  // Numeric capability by short name ("colors"): -1 when absent, cancelled or no such name.
  int number(std::string_view name) const;
  // String capability by short name ("cup"), NUL-terminated: null when absent, cancelled or no
  // such name. Lives as long as this entry.
  const char* text(std::string_view name) const;

 private:
  friend bool parse_terminfo(std::string_view, Terminfo&, Error&);

  std::string table_;                             // the string table, each string NUL-ended
  std::array<bool, kBooleans> booleans_{};        // true only where the entry says 1
  std::array<int, kNumbers> numbers_{};           // -1 where absent or cancelled
  std::array<std::int32_t, kStrings> strings_{};  // offsets into table_, -1 where absent
};

// Reads a compiled entry (legacy format, magic 0432, or 32-bit numbers, magic 01036) from its
// bytes into out. False with a one-line reason when it is malformed; every offset is checked
// against the bytes, so nothing outside them is read. The entry's names are not kept.
bool parse_terminfo(std::string_view bytes, Terminfo& out, Error& error);

// A terminfo entry by capability name, for the writer of the compiled form. A boolean or number
// given as kCancelled is cancelled, as a string given as nullopt is.
inline constexpr int kCancelled = -2;
struct TerminfoSource {
  std::string names;                                      // the entry's names, '|' between them
  std::vector<std::pair<std::string_view, int>> flags;    // 1 set, 0 not, or kCancelled
  std::vector<std::pair<std::string_view, int>> numbers;  // from 0, or kCancelled
  std::vector<std::pair<std::string_view, std::optional<std::string>>> strings;
  bool wide = false;  // numbers of 32 bits (magic 01036), else of 16 (magic 0432)
};

// Writes source as the standard part of a compiled entry, as tic writes it (capabilities in
// their standard order, strings in the table in the order given), which parse_terminfo reads
// back. False with the reason when source names a capability terminfo lacks, or holds a number
// its format cannot.
bool compile_terminfo(const TerminfoSource& source, std::string& out, Error& error);

// Finds and reads the entry of terminal type term: in each directory ncurses 6.4 on Debian
// searches ($TERMINFO, $HOME/.terminfo, $TERMINFO_DIRS, then the system's; terminfo_internal.h
// lists them), the file term under the subdirectory named by term's first character, or by that
// character as two lowercase hex digits. The first entry that reads well wins. Otherwise false:
// bad_name when the name is empty, starts with '.', or holds '/' or ':'; not_found when no
// directory has an entry of that name; failed when one exists but cannot be read or is no valid
// compiled entry, the reason naming the file (reported only when no later one reads well). A
// file is read as far as libtinfo reads one, its first 32769 bytes: an entry whose standard part
// goes on past them is refused, as libtinfo refuses it, with that reason; after a standard part
// within them only the extended part can follow, which is not kept.
bool read_terminfo(std::string_view term, Terminfo& out, Error& error);

}  // namespace terminal
