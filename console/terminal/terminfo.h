// Terminfo read by ourselves, without ncurses: a terminal type's compiled entry, found in the
// database as ncurses finds it, and the parameter language of its strings. Allocations go
// through operator new only, so running out of memory ends the program by its own rule.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace terminal {

// The standard capability names (short form), in the order of the compiled entry.
std::span<const std::string_view> boolean_names();
std::span<const std::string_view> number_names();
std::span<const std::string_view> string_names();

// Why read_terminfo found no entry.
enum class TerminfoFault {
  bad_name,       // the name is empty, starts with '.', or holds '/' or ':'
  not_found,      // no directory has an entry of that name
  unreadable,     // an entry exists but could not be read (detail says which and why)
  malformed,      // an entry exists but is not a valid compiled entry (detail says which)
  out_of_memory,  // the system ran out of memory opening or reading it (errno is ENOMEM)
};
struct TerminfoProblem {
  TerminfoFault fault = TerminfoFault::not_found;
  std::string detail;  // one line naming the file and what was wrong; empty when none was
};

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

  // The entry's names as written in it ("xterm|xterm-debian|X11 terminal emulator").
  const std::string& names() const { return names_; }
  // The file the entry was read from; empty for one read from bytes.
  const std::string& path() const { return path_; }

 private:
  friend bool parse_terminfo(std::string_view, Terminfo&, std::string&);
  friend bool read_terminfo(std::string_view, Terminfo&, TerminfoProblem&);

  std::string names_, path_;
  std::string table_;                             // the string table, each string NUL-ended
  std::array<bool, kBooleans> booleans_{};        // true only where the entry says 1
  std::array<int, kNumbers> numbers_{};           // -1 where absent or cancelled
  std::array<std::int32_t, kStrings> strings_{};  // offsets into table_, -1 where absent
};

// Reads a compiled entry (legacy format, magic 0432, or 32-bit numbers, magic 01036) from its
// bytes into out. False with a one-line reason when it is malformed; every offset is checked
// against the bytes, so nothing outside them is read.
bool parse_terminfo(std::string_view bytes, Terminfo& out, std::string& reason);

// The directories searched, in order, as ncurses 6.4 on Debian searches them: $TERMINFO, then
// $HOME/.terminfo, then each of $TERMINFO_DIRS (an empty element stands for /etc/terminfo), then
// /etc/terminfo, /lib/terminfo and /usr/share/terminfo. $TERMINFO does not end the search
// there. A set-user-ID or set-group-ID program uses none of the variables.
std::vector<std::string> terminfo_directories();

// Finds and reads the entry of terminal type term: in each directory of terminfo_directories,
// the file term under the subdirectory named by term's first character, or by that character
// as two lowercase hex digits. The first entry that reads well wins. False with the problem
// otherwise (an unreadable or malformed entry is reported only when no later one reads well);
// errno is then ENOMEM for out_of_memory and 0 otherwise.
bool read_terminfo(std::string_view term, Terminfo& out, TerminfoProblem& problem);

// One parameter of a string capability: a number, or text for the few parameters the string
// takes as a string (%p1%s, %p2%l); a null text there stands for "".
struct Parameter {
  int number = 0;
  const char* text = nullptr;
};

// The static variables %PA..%PZ set and %gA..%gZ read, which ncurses keeps for each terminal
// from one string to the next. Zero to begin with.
struct StaticVariables {
  int value[26] = {};
};

// Bit n set when the string takes parameter n + 1 as a string, as tparm decides it.
unsigned string_parameters(const char* cap);

// Fills in parameters 1..count (up to 9; those not given are 0) of terminfo string cap as ncurses'
// tparm does (its whole % language, its termcap-style ordering of strings that name no
// parameter, and its quirks), then leaves out $<..> padding as tputs reads it. The output is cut
// at a NUL byte a %c makes, as a C string is. Writes into out (room bytes) and returns the
// length; 0 when the output before padding is taken out does not fit, when the string takes a
// string parameter (int form), or when it has a conversion printf would not take (a flag after
// the width, as in %3#d). Static variables come from and go back to statics; without it they
// start at zero. Allocates nothing.
std::size_t fill_in(const char* cap, const int* params, int count, char* out, std::size_t room,
                    StaticVariables* statics = nullptr);
std::size_t fill_in(const char* cap, const Parameter* params, int count, char* out,
                    std::size_t room, StaticVariables* statics = nullptr);

// Writes text with its $<..> padding left out, by the rule of tputs, into out (room bytes): its
// length, or 0 when it does not fit. The result is never longer than text. Allocates nothing.
std::size_t without_padding(std::string_view text, char* out, std::size_t room);
// The same, as a string.
std::string without_padding(std::string_view text);

}  // namespace terminal
