// The language of a terminfo string (terminfo(5)): its $<..> delays, left out as tputs leaves
// them out, and its % parameters, filled in as ncurses 6.4's tparm fills them. A capability's
// padding is taken out of its own text before its parameters are filled in (PaddingIn::unfilled),
// so that no byte a parameter makes (a row of 4 that is '$') can join a delay. Allocates nothing.
#pragma once

#include <cstddef>
#include <string_view>

namespace terminal {

// Where padding is taken out of: a string as it is written to the terminal, or a capability whose
// parameters are still to be filled in, where a '%' and the byte after it belong to the
// parameters' language and never to a delay ("%$<5>" keeps its "$<5>", as tparm reads it).
enum class PaddingIn { written, unfilled };

// Writes text with its $<..> padding left out, by the rule of tputs, into out (room bytes): its
// length, or 0 when it does not fit. The result is never longer than text, and text ends at a
// NUL as tputs' does. out may be text itself.
std::size_t without_padding(std::string_view text, char* out, std::size_t room,
                            PaddingIn in = PaddingIn::written);

// Fills in numeric parameters 1..count (up to 9; those not given are 0) of terminfo string cap
// as ncurses' tparm does: its % language, its termcap-style order for a string that names no
// parameter, and its quirks. Padding is left as it stands: cap comes without it. Writes the first
// room bytes of the result into out and returns the whole result's length, so that a caller
// with too little room learns how much it needs; the result ends at a NUL byte a %c makes, as a
// C string does. 0 when cap is null, when it takes a string parameter (%s, %l), or when it has
// a conversion printf would not take (a flag after the width, as in %3#d).
std::size_t tparm(const char* cap, const int* params, int count, char* out, std::size_t room);

}  // namespace terminal
