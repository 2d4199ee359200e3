// A terminfo string as a terminal of its entry gets it, as a std::string, for the tests and the
// model terminal: its padding left out, then its parameters filled in (console/terminal/tparm.h).
#pragma once

#include <string>
#include <string_view>

#include "console/terminal/tparm.h"

namespace support {

// text with its $<..> padding left out, as tputs leaves it out (terminal::PaddingIn).
inline std::string without_padding(std::string_view text,
                                   terminal::PaddingIn in = terminal::PaddingIn::written) {
  std::string out(text.size(), '\0');
  out.resize(terminal::without_padding(text, out.data(), out.size(), in));
  return out;
}

// cap for parameters a and b as the terminal gets it: its padding left out first, so that no
// byte a parameter makes joins a delay, then the parameters filled in; empty when tparm refuses.
inline std::string expanded(const char* cap, int a, int b = 0) {
  const std::string source = without_padding(cap, terminal::PaddingIn::unfilled);
  const int params[2] = {a, b};
  std::string out(64, '\0');
  const std::size_t n = terminal::tparm(source.c_str(), params, 2, out.data(), out.size());
  out.resize(n);
  if (n > 64) terminal::tparm(source.c_str(), params, 2, out.data(), out.size());
  return out;
}

}  // namespace support
