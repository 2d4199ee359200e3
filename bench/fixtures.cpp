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

// A line of 78 characters, words with its number in front; just under the 79 of a full line,
// since a line of 79 is cut there and its CR then ends a second, empty line. Every step of the
// pane then brings in the longest text it can, for tarnwick and for the pager alike.
std::string numbered_line(int n, std::mt19937& rng) {
  std::string line = std::to_string(1000 + n) + ":";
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

void empty_files(const fake::TempDir& dir, int count) {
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

}  // namespace

void make_fixtures(Fixtures& f) {
  std::mt19937 rng(1987);
  f.sample_dir = fake::kSampleDir;
  empty_files(f.files8192, 8192);
  empty_files(f.files40000, 40000);

  for (int n = 0; n < 256; ++n) f.long_lines.push_back(numbered_line(n, rng));
  f.long_area.write("1.msg", fake::message_image("Bench Writer", "Bench Reader", "Long message",
                                                 joined(f.long_lines, '\r')));
  f.plain.write("long.txt", joined(f.long_lines, '\n'));

  std::string text = printable_text(kHugeSize, rng);
  f.huge_text_area.write("1.msg", fake::message_image("Bench", "Bench", "100 MB text", text));
  // The pager ends lines at LF only; with CR it would read all 100 MB as one line.
  for (char& c : text)
    if (c == '\r') c = '\n';
  f.plain.write("huge.txt", text);
  text.assign(kHugeSize, '\n');
  text += "the one line at the end\r";
  f.huge_lf_area.write("1.msg", fake::message_image("Bench", "Bench", "100 MB of LF", text));
}

std::string less_wrapper(const Fixtures& f, const std::string& text_name) {
  std::string script = text_name + ".less.sh";
  f.plain.write(script, "#!/bin/sh\nexec /usr/bin/less -- '" + f.plain.file(text_name) + "'\n");
  if (chmod(f.plain.file(script).c_str(), 0755) != 0)
    throw std::runtime_error("cannot make " + f.plain.file(script) + " executable");
  return f.plain.file(script);
}

}  // namespace bench
