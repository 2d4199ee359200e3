// What the end-to-end tests share on top of the session: options, the waits and the checks.
#include "e2e/harness.h"

#include <gtest/gtest.h>

namespace e2e {

Options in(const std::string& dir) {
  Options o;
  o.dir = dir;
  return o;
}

std::string message_row(int number) {
  return "Message : " + std::to_string(number);
}

bool has_esc(std::string_view bytes) {
  return bytes.find('\x1b') != std::string_view::npos;
}

bool wait_message(Session& s, int number, std::chrono::milliseconds timeout) {
  return s.wait_for([&] { return s.row(1) == message_row(number); }, timeout);
}

bool wait_message(Session& s, int number, int bells, std::chrono::milliseconds timeout) {
  return s.wait_for([&] { return s.row(1) == message_row(number) && s.bells() == bells; }, timeout);
}

void expect_restored(const Session& s) {
  EXPECT_FALSE(s.alt_screen());
  EXPECT_TRUE(s.cursor_visible());
}

}  // namespace e2e
