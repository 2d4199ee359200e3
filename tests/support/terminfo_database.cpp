// The terminfo database walked as read_terminfo searches it, and the one list of entries that
// contradict themselves, which the update test and the presenter fuzz target leave out.
#include "support/terminfo_database.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string_view>

#include "console/terminal/terminfo_internal.h"

namespace support {
namespace {

// Picks the terminal types to test on and tells what can be expected of each. Names gathered from
// the terminfo directories are resolved through read_terminfo, and those that have cup are cut
// down to one name per file. An entry's own names are then looked up in a fixed table, whose
// reasons are string literals, so a returned pointer stays valid. The two functions on Caps look
// only at which strings are present and whether they differ.
struct Contradiction {
  const char* name;
  const char* reason;
  bool beyond_own_size = false;  // only on a terminal larger than the entry's lines and cols
};

// Entries whose strings say two things at once, so that no output can be right on them, by the
// name of their file.
constexpr Contradiction kContradictions[] = {
    {"ansi+cup", "a building block with cup alone: nothing reaches the rows beyond the 25th"},
    {"apollo", "vpa ignores its row: every vpa is the same string"},
    {"dg100", "cnorm is ^L, the same as clear: showing the cursor clears the screen"},
    {"dg211", "cnorm is ^L, the same as clear: showing the cursor clears the screen"},
    {"superbee-xsb", "cnorm is \\n: showing the cursor moves it down a row"},
    {"superbeeic", "cnorm is \\n: showing the cursor moves it down a row"},
    {"uts30", "rin is cuu's string \\E[%p1%dA: a move up or a reverse scroll"},
    {"viewdata", "40x24: beyond, cup repeats itself (cup(2,33) is cup(2,41))", true},
    {"viewdata-o", "24 rows: the cup of row 25 is that of row 1", true},
    {"viewdata-rv", "24 rows: the cup of row 25 is that of row 1", true},
    {"wy99f", "cud1 and ri are both \\Ej: a move down or a reverse index"},
    {"wy99fa", "cud1 and ri are both \\Ej: a move down or a reverse index"},
};

// Every file name under the directories' one-character subdirectories.
std::set<std::string> every_name() {
  std::set<std::string> names;
  for (const std::string& dir : terminal::terminfo_directories()) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) continue;
    while (const dirent* sub = readdir(d)) {
      // Without this, ".." would be opened as a subdirectory and the names beside dir taken for
      // entries.
      if (sub->d_name[0] == '.') continue;
      const std::string path = dir + "/" + sub->d_name;
      // Opening fails on a plain file, so stray files at this level add no names.
      if (DIR* s = opendir(path.c_str())) {
        while (const dirent* f = readdir(s))
          if (f->d_name[0] != '.') names.insert(f->d_name);
        closedir(s);
      }
    }
    closedir(d);
  }
  return names;
}

// The file read_terminfo reads the entry of term from, by the same search: the first of its
// places that holds an entry that parses; empty when none does.
std::string entry_file(const std::string& term) {
  const auto first = static_cast<unsigned char>(term[0]);
  const char hex[3] = {"0123456789abcdef"[first >> 4], "0123456789abcdef"[first & 15], '\0'};
  for (const std::string& dir : terminal::terminfo_directories())
    for (const std::string& leaf : {std::string(1, term[0]), std::string(hex)}) {
      const std::string path = dir + "/" + leaf + "/" + term;
      std::ifstream in(path, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), {});
      terminal::Terminfo entry;
      terminal::Error error;
      if (in && terminal::parse_terminfo(bytes, entry, error)) return path;
    }
  return "";
}

// Whether a and b have the same standard capabilities, all of them.
bool same_capabilities(const terminal::Terminfo& a, const terminal::Terminfo& b) {
  for (const std::string_view s : terminal::string_names()) {
    const char *x = a.text(s), *y = b.text(s);
    if ((x == nullptr) != (y == nullptr) || (x != nullptr && std::strcmp(x, y) != 0)) return false;
  }
  for (const std::string_view n : terminal::number_names())
    if (a.number(n) != b.number(n)) return false;
  for (const std::string_view f : terminal::boolean_names())
    if (a.flag(f) != b.flag(f)) return false;
  return true;
}

// The entries of kContradictions that the database has, read once.
const std::vector<std::pair<const Contradiction*, terminal::Terminfo>>& contradictory() {
  static const auto entries = [] {
    std::vector<std::pair<const Contradiction*, terminal::Terminfo>> found;
    for (const Contradiction& c : kContradictions) {
      terminal::Terminfo entry;
      terminal::Error problem;
      if (terminal::read_terminfo(c.name, entry, problem)) found.emplace_back(&c, entry);
    }
    return found;
  }();
  return entries;
}

}  // namespace

std::vector<std::string> database_entries() {
  std::map<std::pair<dev_t, ino_t>, std::string> files;
  for (const std::string& name : every_name()) {
    terminal::Terminfo entry;
    terminal::Error problem;
    struct stat st = {};
    if (!terminal::read_terminfo(name, entry, problem) || entry.text("cup") == nullptr ||
        stat(entry_file(name).c_str(), &st) != 0)
      continue;
    files.emplace(std::make_pair(st.st_dev, st.st_ino), name);  // the names come in order
  }
  std::vector<std::string> out;
  for (const auto& [file, name] : files) out.push_back(name);
  std::sort(out.begin(), out.end());
  return out;
}

const char* contradiction(const terminal::Terminfo& entry, bool own_size) {
  for (const auto& [c, listed] : contradictory())
    if (same_capabilities(entry, listed))
      return own_size && c->beyond_own_size ? nullptr : c->reason;
  return nullptr;
}

bool attributes_apart(const terminal::Caps& caps) {
  std::vector<std::string_view> strings;
  for (const terminal::Prepared p : {caps.sgr0, caps.op, caps.bold, caps.rev})
    if (p.len > 0) strings.push_back(caps[p]);
  for (int i = 0; i < 16; ++i)
    for (const terminal::Prepared p : {caps.setaf(i), caps.setab(i)})
      if (p.len > 0) strings.push_back(caps[p]);
  std::sort(strings.begin(), strings.end());
  return std::adjacent_find(strings.begin(), strings.end()) == strings.end();
}

terminal::Style showable(const terminal::Caps& caps, terminal::Style style) {
  style.bold = style.bold && caps.bold.len > 0;
  style.reverse = style.reverse && caps.rev.len > 0;
  // A negative colour is already the terminal's own, so setaf is not asked for it. With no string
  // for colour 4, fg 4 becomes -1.
  if (style.fg >= 0 && caps.setaf(style.fg).len == 0) style.fg = -1;
  if (style.bg >= 0 && caps.setab(style.bg).len == 0) style.bg = -1;
  return style;
}

OwnColours own_colours(const terminal::Caps& caps) {
  const std::string_view op = caps[caps.op];
  if (op.empty()) return {};
  for (int fg = 0; fg < 16; ++fg) {
    const std::string_view f = caps[caps.setaf(fg)];
    if (f.empty() || f.size() >= op.size()) continue;
    for (int bg = 0; bg < 16; ++bg) {
      const std::string_view b = caps[caps.setab(bg)];
      if (b.size() + f.size() != op.size()) continue;
      if (op.substr(0, f.size()) == f && op.substr(f.size()) == b) return {fg, bg};
      if (op.substr(0, b.size()) == b && op.substr(b.size()) == f) return {fg, bg};
    }
  }
  return {};
}

terminal::Style with_own_colours(terminal::Style style, OwnColours own) {
  if (style.fg < 0) style.fg = own.fg;
  if (style.bg < 0) style.bg = own.bg;
  return style;
}

}  // namespace support
