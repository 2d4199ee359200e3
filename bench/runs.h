// What the whole-program figures share: tarnwick or less started in a pseudo-terminal on a
// fixture, waits for what their screens show, and checks that fail the run when a screen is not
// the one expected.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "e2e/pty_session.h"

namespace bench {

inline constexpr int kPaneTop = 7, kPaneBottom = 23;  // tarnwick's body pane, screen rows
inline constexpr int kPaneRows = kPaneBottom - kPaneTop + 1;
inline constexpr int kLessRows = 24;  // less shows 24 lines above its prompt

// Throws std::runtime_error with what unless ok.
void require(bool ok, const std::string& what);

// The tarnwick binary measured: TARNWICK_BENCH_BINARY when set, else this build's.
std::string tarnwick_binary();
// tarnwick (tarnwick_binary()) in the message area dir.
e2e::Options in_dir(const std::string& dir);
// The pager through its wrapper script, writing no history file.
e2e::Options less_on(const std::string& wrapper);

// Waits until row 1 shows first_row_text, then for 200 ms of quiet; throws if it never does.
e2e::Session& started(e2e::Session& s, const std::string& first_row_text,
                      std::chrono::milliseconds timeout = std::chrono::seconds(15));

// Whether rows top to top + n - 1 show exactly lines[first] to lines[first + n - 1].
bool shows_lines(const e2e::Session& s, const std::vector<std::string>& lines, int first, int top,
                 int n);
// Waits until the screen shows lines[first] on row top and lines[first + n - 1] on row
// top + n - 1; throws if it never does.
void wait_lines(e2e::Session& s, const std::vector<std::string>& lines, int first, int top, int n,
                std::chrono::milliseconds timeout = std::chrono::seconds(5));

// The UTF-8 bytes of the text on rows first to last, trailing blanks left out.
double text_bytes(const e2e::Session& s, int first, int last);

// The screen as text behind a heading, for the message of a failed check.
std::string screen_dump(const e2e::Session& s);

}  // namespace bench
