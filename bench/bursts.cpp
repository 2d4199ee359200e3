// Keys in one burst: many keys sent in one write, as when keys are held down or pasted, or the
// terminal is slower than the typist. What tarnwick writes from the burst until it goes quiet,
// beside less given the same burst of its own keys; every burst has to end on the screen its
// keys lead to, or the run fails.
#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>

#include "figures.h"
#include "fixtures.h"
#include "runs.h"

namespace bench {
namespace {

using namespace std::chrono_literals;
using Shows = std::function<bool(const e2e::Session&)>;

constexpr int kLineBurst = 60, kPageBurst = 20, kMessageBurst = 6;
constexpr int kPageStep = 16;  // lines a PgDn or PgUp moves tarnwick's pane

// The first line tarnwick's pane shows after n PgDn from line top of a text of count lines: a
// PgDn moves on while the page it moves to begins within the text.
int after_pgdn(int top, int n, int count) {
  for (; n > 0 && top + kPageStep < count; --n) top += kPageStep;
  return top;
}

// Whether tarnwick's pane shows lines from top on, and blank rows past the end of the text.
bool pane_shows(const e2e::Session& s, const std::vector<std::string>& lines, int top) {
  const int count = static_cast<int>(lines.size());
  for (int r = 0; r < kPaneRows; ++r) {
    const int n = top + r;
    if (s.row(kPaneTop + r) != (n < count ? lines[static_cast<std::size_t>(n)] : "")) return false;
  }
  return true;
}

std::string repeated(std::string_view key, int n) {
  std::string bytes;
  for (int i = 0; i < n; ++i) bytes += key;
  return bytes;
}

// The bytes written from a burst of keys until 100 ms of quiet. Throws unless the screen then
// shows what shows expects.
double burst_bytes(e2e::Session& s, const std::string& keys, const Shows& shows,
                   const std::string& what) {
  s.settle(100ms);
  const std::size_t mark = s.raw().size();
  s.send(keys);
  s.wait_for([&] { return shows(s); }, 10s);
  s.settle(100ms);
  require(shows(s),
          what + ": the screen after the burst is not the one its keys lead to" + screen_dump(s));
  return static_cast<double>(s.raw().size() - mark);
}

// One burst's figures: tarnwick's bytes, the text of the screen it ends on, less's bytes.
struct Burst {
  std::string what;
  double mine = 0, text = 0, less = 0;
};

// The three bursts of line and page keys on the long message, in one run of each program:
// Downs from the top, then pages down (to the end), then pages up (back to the top).
void line_and_page_bursts(const Fixtures& f, std::vector<Burst>& out) {
  const auto& lines = f.long_lines;
  const int count = static_cast<int>(lines.size());
  const int less_last_top = static_cast<int>(lines.size()) - kLessRows;
  auto pane_at = [&](int top) {
    return [&lines, top](const e2e::Session& s) {
      return s.row(1) == "Message : 1" && pane_shows(s, lines, top);
    };
  };
  auto less_at = [&](int top) {
    return
        [&lines, top](const e2e::Session& s) { return shows_lines(s, lines, top, 1, kLessRows); };
  };
  Burst down{std::to_string(kLineBurst) + " Downs in one burst"};
  Burst pgdn{std::to_string(kPageBurst) + " PgDn in one burst, from line " +
             std::to_string(kLineBurst + 1)};
  Burst pgup{std::to_string(kPageBurst) + " PgUp in one burst, from the last page"};
  {
    e2e::Session s(in_dir(f.long_area.path()));
    started(s, "Message : 1");
    wait_lines(s, lines, 0, kPaneTop, kPaneRows);
    int top = kLineBurst;
    down.mine = burst_bytes(s, repeated(e2e::kDown, kLineBurst), pane_at(top), down.what);
    down.text = text_bytes(s, kPaneTop, kPaneBottom);
    top = after_pgdn(top, kPageBurst, count);
    pgdn.mine = burst_bytes(s, repeated(e2e::kPgDn, kPageBurst), pane_at(top), pgdn.what);
    pgdn.text = text_bytes(s, kPaneTop, kPaneBottom);
    top = std::max(top - kPageBurst * kPageStep, 0);
    pgup.mine = burst_bytes(s, repeated(e2e::kPgUp, kPageBurst), pane_at(top), pgup.what);
    pgup.text = text_bytes(s, kPaneTop, kPaneBottom);
    s.send(e2e::kEsc);
    s.wait_exit();
  }
  e2e::Session s(less_on(less_wrapper(f, "long.txt")));
  started(s, lines[0]);
  wait_lines(s, lines, 0, 1, kLessRows);
  const std::string less_what = "less, ";
  down.less = burst_bytes(s, repeated("j", kLineBurst), less_at(kLineBurst), less_what + down.what);
  pgdn.less =
      burst_bytes(s, repeated(" ", kPageBurst), less_at(less_last_top), less_what + pgdn.what);
  pgup.less = burst_bytes(s, repeated("b", kPageBurst), less_at(0), less_what + pgup.what);
  s.send("q");
  s.wait_exit();
  out.push_back(down);
  out.push_back(pgdn);
  out.push_back(pgup);
}

// Message steps in one burst across the area of messages that differ in every cell they can:
// from the first message to the last.
Burst message_burst(const Fixtures& f) {
  const int count = static_cast<int>(f.unlike_lines.size());
  require(count == kMessageBurst + 1, "the unlike area holds " + std::to_string(count) +
                                          " messages, not " + std::to_string(kMessageBurst + 1));
  const auto& last = f.unlike_lines.back();
  Burst b{std::to_string(kMessageBurst) + " + in one burst, messages unlike in every cell"};
  {
    e2e::Session s(in_dir(f.unlike_area.path()));
    started(s, "Message : 1");
    wait_lines(s, f.unlike_lines.front(), 0, kPaneTop, kPaneRows);
    const std::string last_number = "Message : " + std::to_string(count);
    b.mine = burst_bytes(
        s, repeated("+", kMessageBurst),
        [&](const e2e::Session& t) {
          return t.row(1) == last_number && shows_lines(t, last, 0, kPaneTop, kPaneRows);
        },
        b.what);
    b.text = text_bytes(s, 1, 25);
    s.send(e2e::kEsc);
    s.wait_exit();
  }
  std::vector<std::string> names;
  for (int n = 1; n <= count; ++n) names.push_back("unlike" + std::to_string(n) + ".txt");
  e2e::Session s(less_on(less_wrapper(f, names)));
  started(s, f.unlike_lines.front()[0]);
  b.less = burst_bytes(
      s, repeated(":n", kMessageBurst),
      [&](const e2e::Session& t) { return shows_lines(t, last, 0, 1, kLessRows); },
      "less, " + b.what);
  s.send("q");
  s.wait_exit();
  return b;
}

}  // namespace

std::vector<Figure> burst_figures(const Fixtures& f) {
  std::vector<Burst> bursts;
  line_and_page_bursts(f, bursts);
  bursts.push_back(message_burst(f));
  const std::string less_keys[] = {"less, as many j", "less, as many space", "less, as many b",
                                   "less, as many :n"};
  std::vector<Figure> out;
  for (std::size_t i = 0; i < bursts.size(); ++i) {
    const Burst& b = bursts[i];
    out.push_back(
        {b.what + ": bytes written", b.mine, "the text of the screen it ends on", b.text, "B"});
    out.push_back({b.what + ": bytes written", b.mine, less_keys[i], b.less, "B"});
  }
  return out;
}

}  // namespace bench
