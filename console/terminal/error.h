// The one shape in which a step of the terminal presenter tells that it failed. Part of the
// terminal presenter.
//
// Every step that can fail returns a bool: true when it did its work; otherwise false, with the
// Error its caller passed in filled in, and what the step was to change left as it was, but where
// its contract says otherwise. The kind is for a caller that acts on it (only the search for a
// terminfo entry has more than one); the reason is one line, never empty, that says what happened,
// for the person who reads it: callers add where it happened ("terminal type "x" (TERM): ...").
// Running out of memory is no Error: it goes to the new handler, as operator new's own failures
// do, which ends the program with the terminal given back.
#pragma once

#include <string>

namespace terminal {

struct Error {
  enum class Kind : unsigned char {
    failed,     // the reason says what went wrong
    not_found,  // what was asked for is not there
    bad_name,   // what was asked for cannot be there: the name asked by names nothing
  };
  Kind kind = Kind::failed;
  std::string reason;
};

}  // namespace terminal
