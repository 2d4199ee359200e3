// The strings of the model terminal of one terminfo entry: each filled in for every value a
// terminal of its size needs, keyed by its bytes, with what it does there.
#include <algorithm>
#include <cstdio>

#include "console/conio.h"
#include "support/terminfo_screen.h"
#include "support/terminfo_text.h"

namespace support {
namespace {

using terminal::Terminfo;

struct Plain {
  const char* name;
  Action::Op op;
  short a;
};

// The strings without parameters, and what each does.
constexpr Plain kPlain[] = {
    {"clear", Action::clear, 0}, {"el", Action::el, 0},       {"sgr0", Action::sgr0, 0},
    {"op", Action::op, 0},       {"bold", Action::bold, 0},   {"rev", Action::rev, 0},
    {"civis", Action::civis, 0}, {"cnorm", Action::cnorm, 0}, {"smcup", Action::none, 0},
    {"rmcup", Action::none, 0},  {"smkx", Action::none, 0},   {"rmkx", Action::none, 0},
    {"bel", Action::none, 0},    {"cr", Action::cr, 0},       {"ind", Action::ind, 0},
    {"ri", Action::ri, 0},       {"cud1", Action::cud, 1},    {"cuu1", Action::cuu, 1},
    {"cuf1", Action::cuf, 1},    {"cub1", Action::cub, 1},    {"il1", Action::il, 1},
    {"dl1", Action::dl, 1},      {"smam", Action::smam, 0},   {"rmam", Action::rmam, 0},
    {"smacs", Action::smacs, 0}, {"rmacs", Action::rmacs, 0}, {"enacs", Action::enacs, 0},
};

struct Counted {
  const char* name;
  Action::Op op;
  bool across;  // counts up to the columns, else up to the rows
};

// The strings with one parameter, a count or a place.
constexpr Counted kCounted[] = {
    {"cuf", Action::cuf, true},  {"cub", Action::cub, true},  {"ech", Action::ech, true},
    {"cud", Action::cud, false}, {"cuu", Action::cuu, false}, {"indn", Action::indn, false},
    {"rin", Action::rin, false}, {"il", Action::il, false},   {"dl", Action::dl, false},
};

std::string filled(const char* cap, int a, int b = 0) {
  return expanded(cap, a, b);
}

}  // namespace

bool Action::beyond_screen() const {
  switch (code) {
    case Action::cup:
      return a >= conio::kRows || b >= conio::kCols;
    case Action::hpa:
      return a >= conio::kCols;
    case Action::vpa:
    case Action::csr:
      return a >= conio::kRows;
    default:
      return false;
  }
}

std::string printable(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == 0x1B) {
      out += "\\E";
    } else if (b < 0x20 || b >= 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\%03o", b);
      out += esc;
    } else {
      out += ch;
    }
  }
  return out;
}

TerminfoStrings::TerminfoStrings(const Terminfo& entry, int rows, int cols)
    : rows_(rows),
      cols_(cols),
      auto_wrap_(entry.flag("am")),
      deferred_wrap_(entry.flag("xenl")),
      backward_wrap_(entry.flag("bw")) {
  add_each(entry);
  add_acs(entry);
  std::size_t total = 0;
  for (const auto& [bytes, action] : all_) total += bytes.size();
  pool_.reserve(total);  // the keys point into it: it must not move
  meanings_.reserve(all_.size());
  for (const auto& [bytes, action] : all_) {
    if (bytes.empty()) continue;
    const std::size_t at = pool_.size();
    pool_ += bytes;
    const std::string_view key(pool_.data() + at, bytes.size());
    Meaning& m = meanings_[key];
    bool known = false;
    for (int i = 0; i < m.count; ++i) known = known || m.act[i] == action;
    if (known) continue;
    if (m.count == Meaning::kMost) {
      // Full: a place within the screen takes the room of one beyond it.
      for (Action& a : m.act)
        if (a.beyond_screen() && !action.beyond_screen()) {
          a = action;
          break;
        }
      continue;
    }
    m.act[m.count++] = action;
    auto& lengths = lengths_[static_cast<unsigned char>(bytes[0])];
    const auto n = static_cast<unsigned char>(std::min<std::size_t>(bytes.size(), 255));
    if (std::find(lengths.begin(), lengths.end(), n) == lengths.end()) {
      lengths.push_back(n);
      std::sort(lengths.begin(), lengths.end(), std::greater<>());
    }
  }
  all_.clear();
  all_.shrink_to_fit();
}

void TerminfoStrings::add(std::string&& bytes, const Action& a) {
  // Printable bytes alone (a cuf1 that is a space) are what the terminal prints, whatever the
  // entry calls them: glyphs.
  const bool printed = std::all_of(bytes.begin(), bytes.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
  });
  if (!bytes.empty() && bytes.size() < 256 && !printed) all_.emplace_back(std::move(bytes), a);
}

namespace {

// Where one string holds another's bytes last; -1 when it holds none of them.
long last_at(std::string_view in, const char* cap) {
  const std::string bytes = cap == nullptr ? std::string() : without_padding(cap);
  const std::size_t at = bytes.empty() ? std::string_view::npos : in.rfind(bytes);
  return at == std::string_view::npos ? -1 : static_cast<long>(at);
}

// Whether sgr, with every attribute off, is off and sets the alternate set by its ninth
// parameter: then off ends the set as sgr would.
bool sgr_ends_acs(const char* sgr, std::string_view off) {
  if (sgr == nullptr) return false;
  const std::string source = without_padding(sgr, terminal::PaddingIn::unfilled);
  int params[9] = {};
  char plain[4096], alternate[4096];
  const std::size_t n = terminal::tparm(source.c_str(), params, 9, plain, sizeof plain);
  params[8] = 1;
  const std::size_t m = terminal::tparm(source.c_str(), params, 9, alternate, sizeof alternate);
  if (n > sizeof plain || m > sizeof alternate) return false;
  return n > 0 && std::string_view(plain, n) == off &&
         std::string_view(alternate, m) != std::string_view(plain, n);
}

}  // namespace

// The alternate set: acsc read, and what sgr0 does to the set where the entry says: the last of
// rmacs's and smacs's bytes it holds, or sgr's word.
void TerminfoStrings::add_acs(const Terminfo& entry) {
  acs_ = AcsMap(entry);
  has_enacs_ = entry.text("enacs") != nullptr && *entry.text("enacs") != '\0';
  const char* sgr0 = entry.text("sgr0");
  if (sgr0 == nullptr || entry.text("smacs") == nullptr || entry.text("rmacs") == nullptr) return;
  std::string off = without_padding(sgr0);
  if (off.empty()) return;
  const long ends = last_at(off, entry.text("rmacs")), starts = last_at(off, entry.text("smacs"));
  sgr0_starts_acs_ = starts > ends;
  sgr0_ends_acs_ = ends > starts || (starts < 0 && sgr_ends_acs(entry.text("sgr"), off));
  if (sgr0_ends_acs_) add(std::move(off), {Action::rmacs, 0, 0, "sgr0"});
  if (sgr0_starts_acs_) add(std::move(off), {Action::smacs, 1, 0, "sgr0"});
}

void TerminfoStrings::add_each(const Terminfo& entry) {
  for (const Plain& p : kPlain)
    if (const char* s = entry.text(p.name)) add(without_padding(s), {p.op, p.a, 0, p.name});
  for (const Counted& c : kCounted) {
    const char* s = entry.text(c.name);
    if (s == nullptr) continue;
    for (int n = 1, most = c.across ? cols_ : rows_; n <= most; ++n)
      add(filled(s, n), {c.op, static_cast<short>(n), 0, c.name});
  }
  if (const char* s = entry.text("hpa"))
    for (int c = 0; c < cols_; ++c)
      add(filled(s, c), {Action::hpa, static_cast<short>(c), 0, "hpa"});
  if (const char* s = entry.text("vpa"))
    for (int r = 0; r < rows_; ++r)
      add(filled(s, r), {Action::vpa, static_cast<short>(r), 0, "vpa"});
  if (const char* s = entry.text("cup"))
    for (int r = 0; r < rows_; ++r)
      for (int c = 0; c < cols_; ++c)
        add(filled(s, r, c), {Action::cup, static_cast<short>(r), static_cast<short>(c), "cup"});
  if (const char* s = entry.text("csr"))
    for (int t = 0; t < rows_; ++t)
      for (int b = t; b < rows_; ++b)
        add(filled(s, t, b), {Action::csr, static_cast<short>(t), static_cast<short>(b), "csr"});
  const int colours = std::min(entry.number("colors"), 16);
  for (const char* name : {"setaf", "setab"})
    if (const char* s = entry.text(name))
      for (int i = 0; i < colours; ++i)
        add(filled(s, i),
            {name[4] == 'f' ? Action::setaf : Action::setab, static_cast<short>(i), 0, name});
  // rep repeats the glyph just written: what follows the glyph in it, where it comes first.
  if (const char* s = entry.text("rep"))
    for (int n = 2; n <= cols_; ++n) {
      std::string x = filled(s, 'X', n);
      if (x.size() > 1 && x[0] == 'X' && filled(s, 'Y', n) == std::string("Y").append(x, 1))
        add(x.substr(1), {Action::rep, static_cast<short>(n), 0, "rep"});
    }
  // ed last, and only as a string of its own: where an entry's ed is its clear or its el (cbunix,
  // cyb110), the bytes mean that one.
  if (const char* s = entry.text("ed")) {
    std::string bytes = without_padding(s);
    const auto same = [&](const auto& added) { return added.first == bytes; };
    if (std::none_of(all_.begin(), all_.end(), same))
      add(std::move(bytes), {Action::ed, 0, 0, "ed"});
  }
}

const TerminfoStrings::Meaning* TerminfoStrings::match(std::string_view text,
                                                       std::size_t& len) const {
  for (unsigned char n : lengths_[static_cast<unsigned char>(text[0])]) {
    if (n > text.size() || n >= len) continue;
    const auto it = meanings_.find(text.substr(0, n));
    if (it != meanings_.end()) {
      len = n;
      return &it->second;
    }
  }
  return nullptr;
}

}  // namespace support
