// The give-back sequence: the terminal's own strings that take it from any state the presenter
// leaves it in back to its own, in the one order they must go. The session prepares it whole
// for a signal handler, the update writes the part only it knows is needed, and the orderly end
// writes the rest. Part of the terminal presenter.
#pragma once

#include <string_view>

#include "console/terminal/caps.h"

namespace terminal {

// The steps of a give-back, each taken when set.
struct GiveBack {
  bool attributes = false;  // ordinary attributes (sgr0)
  bool colours = false;     // the terminal's own colours (op): not every sgr0 resets them
  // The ordinary character set (rmacs): before the alternate screen is left, since leaving it
  // may bring back the sets saved on entering it.
  bool charset = false;
  bool region = false;  // the whole screen as the scroll region
  bool keypad = false;  // keypad-transmit mode off (rmkx)
  // The screen cleared: on the alternate screen too, for a terminal that ignores it (GNU screen
  // by default, xterm with titeInhibit) would keep the last screen with the cursor anywhere in it.
  // By erase, which on GNU screen's types hands none of it to screen's history.
  bool clear = false;
  bool screen = false;  // the alternate screen left (rmcup)
  bool cursor = false;  // the cursor shown (cnorm)

  // Every step: what undoes whatever taking the terminal and any update did, on a terminal with
  // an alternate screen or not, whose alternate character set the updates use or not.
  static constexpr GiveBack all(bool alternate, bool charset) {
    return {true, true, charset, true, true, true, alternate, true};
  }
};

// Hands the strings of the steps set in steps to put (a callable taking std::string_view), in
// order; whole_region makes the whole screen the scroll region at the terminal's present size.
// The cursor comes last, since leaving the alternate screen may restore the visibility saved on
// entering it. Allocates nothing itself.
template <typename Put>
void write_give_back(const Caps& caps, std::string_view whole_region, const GiveBack& steps,
                     Put&& put) {
  if (steps.attributes) put(caps[caps.sgr0]);
  if (steps.colours) put(caps[caps.op]);
  if (steps.charset) put(caps[caps.rmacs]);
  if (steps.region) put(whole_region);
  if (steps.keypad) put(caps[caps.rmkx]);
  if (steps.clear) put(caps[caps.erase]);
  if (steps.screen) put(caps[caps.rmcup]);
  if (steps.cursor) put(caps[caps.cnorm]);
}

}  // namespace terminal
