// End-to-end harness: the program in a pseudo-terminal (e2e/pty_session.h) and what the
// end-to-end tests share on top of it: the sample area, the banner title, waits and checks.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "e2e/pty_session.h"
#include "support/paths.h"

namespace e2e {

using fake::kSampleDir;

// The first row of the banner, without its indent.
inline const std::string kBannerTitle = "Tarnwick vers 1.0a";

// Options for the program started in dir, everything else as by default.
Options in(const std::string& dir);
// The first row of the message screen of message number.
std::string message_row(int number);
// Whether bytes hold an escape character, the start of every terminal command.
bool has_esc(std::string_view bytes);

// Waits until row 1 names message number exactly ("Message : 2" is not "Message : 250").
bool wait_message(Session& s, int number,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Waits until row 1 names message number exactly and the terminal has rung bells times.
bool wait_message(Session& s, int number, int bells,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Expects the terminal given back: the alternate screen left and the cursor shown.
void expect_restored(const Session& s);

}  // namespace e2e
