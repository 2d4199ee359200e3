// The benchmark inputs: made from a fixed seed, so every run measures the same bytes.
#include "fixtures.h"

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <stdexcept>

#include "support/message_image.h"
#include "support/paths.h"

namespace bench {
namespace {

constexpr char kWords[][8] = {"net",   "node", "echo", "zone", "point", "mail", "tosser",
                              "crash", "hold", "file", "area", "sysop", "poll", "bundle"};

// A line of 78 characters, words with its number (first + n) in front; just under the 79 of a
// full line, since a line of 79 is cut there and its CR then ends a second, empty line. Every
// step of the pane then brings in the longest text it can, for tarnwick and for the pager alike.
std::string numbered_line(int n, std::mt19937& rng, int first = 1000) {
  std::string line = std::to_string(first + n) + ":";
  while (line.size() < 78) line += std::string(" ") + kWords[rng() % std::size(kWords)];
  line.resize(78);
  if (line.back() == ' ') line.back() = '.';
  return line;
}

// size bytes of printable ASCII with a CR after every 60 to 80 characters.
std::string printable_text(std::size_t size, std::mt19937& rng) {
  std::string text(size, ' ');
  std::size_t next_cr = 60 + rng() % 21;
  for (std::size_t i = 0; i < size; ++i) {
    if (i == next_cr) {
      text[i] = '\r';
      next_cr = i + 61 + rng() % 21;
    } else {
      text[i] = static_cast<char>(0x20 + rng() % 95);
    }
  }
  return text;
}

void empty_files(const support::TempDir& dir, int count) {
  for (int n = 1; n <= count; ++n) {
    std::ofstream out(dir.file(std::to_string(n) + ".msg"));
    if (!out) throw std::runtime_error("cannot write " + dir.file(std::to_string(n) + ".msg"));
  }
}

std::string joined(const std::vector<std::string>& lines, char eol) {
  std::string text;
  for (const auto& l : lines) text += l + eol;
  return text;
}

// Message n (1 to 7) of the area whose screens differ in every cell that is not a label, a rule
// or the key line: each message writes only characters of its own 13 (0x21 + 13 * (n - 1)
// onwards), its numbers are n repeated (1111, 2222, ...) and it has its own status flag. Its 30
// lines are 78 characters, each line the one before turned by one character.
void unlike_message(const Fixtures& f, int n, std::vector<std::string>& lines) {
  const char first = static_cast<char>(0x21 + 13 * (n - 1));
  auto run = [&](std::size_t size, int turn) {
    std::string text(size, ' ');
    for (std::size_t x = 0; x < size; ++x) text[x] = static_cast<char>(first + (x + turn) % 13);
    return text;
  };
  for (int y = 0; y < 30; ++y) lines.push_back(run(78, y));
  const std::string from = run(30, 1), to = run(30, 2), subject = run(70, 3), date = run(19, 4);
  const int number = 1111 * n;
  support::Header h{.from = from, .to = to, .subject = subject, .date = date};
  h.origNet = h.origNode = h.destNet = h.destNode = h.cost = number;
  h.attribute = 1 << (n - 1);
  const std::string name = std::to_string(n);
  f.unlike_area.write(name + ".msg", support::header_image(h) + joined(lines, '\r'));
  f.plain.write("unlike" + name + ".txt", joined(lines, '\n'));
}

}  // namespace

void make_fixtures(Fixtures& f) {
  std::mt19937 rng(1987);
  f.sample_dir = support::kSampleDir;
  empty_files(f.files8192, 8192);
  empty_files(f.files40000, 40000);

  for (int n = 0; n < 256; ++n) f.long_lines.push_back(numbered_line(n, rng));
  f.long_area.write("1.msg", support::message_image("Bench Writer", "Bench Reader", "Long message",
                                                    joined(f.long_lines, '\r')));
  f.plain.write("long.txt", joined(f.long_lines, '\n'));
  {
    // Drawn from a seed of their own, so the other inputs stay the bytes they always were.
    std::mt19937 other(1988);
    for (int n = 0; n < 256; ++n) f.pair_lines.push_back(numbered_line(n, other, 2000));
    f.pair_area.write("1.msg", support::message_image("Bench Writer", "Bench Reader",
                                                      "Long message", joined(f.long_lines, '\r')));
    f.pair_area.write("2.msg",
                      support::message_image("Other Writer", "Other Reader", "Other long message",
                                             joined(f.pair_lines, '\r')));
    f.plain.write("pair2.txt", joined(f.pair_lines, '\n'));
  }
  f.unlike_lines.resize(7);
  for (int n = 1; n <= 7; ++n)
    unlike_message(f, n, f.unlike_lines[static_cast<std::size_t>(n - 1)]);

  std::string text = printable_text(kHugeSize, rng);
  f.huge_text_area.write("1.msg", support::message_image("Bench", "Bench", "100 MB text", text));
  // The pager ends lines at LF only; with CR it would read all 100 MB as one line.
  for (char& c : text)
    if (c == '\r') c = '\n';
  f.plain.write("huge.txt", text);
  text.assign(kHugeSize, '\n');
  text += "the one line at the end\r";
  f.huge_lf_area.write("1.msg", support::message_image("Bench", "Bench", "100 MB of LF", text));
}

std::string write_script(const Fixtures& f, const std::string& name, const std::string& command) {
  f.plain.write(name, "#!/bin/sh\n" + command + "\n");
  if (chmod(f.plain.file(name).c_str(), 0755) != 0)
    throw std::runtime_error("cannot make " + f.plain.file(name) + " executable");
  return f.plain.file(name);
}

std::string less_wrapper(const Fixtures& f, const std::string& text_name) {
  return less_wrapper(f, std::vector<std::string>{text_name});
}

std::string less_wrapper(const Fixtures& f, const std::vector<std::string>& text_names) {
  std::string command = "exec /usr/bin/less --", script;
  for (const auto& name : text_names) {
    command += " '" + f.plain.file(name) + "'";
    script += (script.empty() ? "" : "+") + name;
  }
  return write_script(f, script + ".less.sh", command);
}

}  // namespace bench
