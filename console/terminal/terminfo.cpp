// Terminfo read by ourselves: the compiled entry (term(5)), where the database keeps it, and the
// parameter language of its strings (terminfo(5)), each done as ncurses 6.4 does it, so that the
// program sends the bytes libtinfo gave it, less the padding.
#include "console/terminal/terminfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace terminal {
namespace {

// The standard capability names in ncurses' order (its boolnames, numnames and strnames arrays,
// taken once from libtinfo 6.4), which is the order of the capabilities in a compiled entry.
constexpr std::string_view kBooleanNames[] = {
    "bw",   "am",   "xsb",   "xhp",  "xenl",  "eo",    "gn",   "hc",   "km",   "hs",   "in",
    "da",   "db",   "mir",   "msgr", "os",    "eslok", "xt",   "hz",   "ul",   "xon",  "nxon",
    "mc5i", "chts", "nrrmc", "npc",  "ndscr", "ccc",   "bce",  "hls",  "xhpa", "crxm", "daisy",
    "xvpa", "sam",  "cpix",  "lpix", "OTbs",  "OTns",  "OTnc", "OTMT", "OTNL", "OTpt", "OTxr",
};

constexpr std::string_view kNumberNames[] = {
    "cols",  "it",     "lines",  "lm",     "xmc",   "pb",   "vt",    "wsl",   "nlab",  "lh",
    "lw",    "ma",     "wnum",   "colors", "pairs", "ncv",  "bufsz", "spinv", "spinh", "maddr",
    "mjump", "mcs",    "mls",    "npins",  "orc",   "orl",  "orhi",  "orvi",  "cps",   "widcs",
    "btns",  "bitwin", "bitype", "OTug",   "OTdC",  "OTdN", "OTdB",  "OTdT",  "OTkn",
};

constexpr std::string_view kStringNames[] = {
    "cbt",   "bel",    "cr",    "csr",   "tbc",     "clear", "el",      "ed",       "hpa",
    "cmdch", "cup",    "cud1",  "home",  "civis",   "cub1",  "mrcup",   "cnorm",    "cuf1",
    "ll",    "cuu1",   "cvvis", "dch1",  "dl1",     "dsl",   "hd",      "smacs",    "blink",
    "bold",  "smcup",  "smdc",  "dim",   "smir",    "invis", "prot",    "rev",      "smso",
    "smul",  "ech",    "rmacs", "sgr0",  "rmcup",   "rmdc",  "rmir",    "rmso",     "rmul",
    "flash", "ff",     "fsl",   "is1",   "is2",     "is3",   "if",      "ich1",     "il1",
    "ip",    "kbs",    "ktbc",  "kclr",  "kctab",   "kdch1", "kdl1",    "kcud1",    "krmir",
    "kel",   "ked",    "kf0",   "kf1",   "kf10",    "kf2",   "kf3",     "kf4",      "kf5",
    "kf6",   "kf7",    "kf8",   "kf9",   "khome",   "kich1", "kil1",    "kcub1",    "kll",
    "knp",   "kpp",    "kcuf1", "kind",  "kri",     "khts",  "kcuu1",   "rmkx",     "smkx",
    "lf0",   "lf1",    "lf10",  "lf2",   "lf3",     "lf4",   "lf5",     "lf6",      "lf7",
    "lf8",   "lf9",    "rmm",   "smm",   "nel",     "pad",   "dch",     "dl",       "cud",
    "ich",   "indn",   "il",    "cub",   "cuf",     "rin",   "cuu",     "pfkey",    "pfloc",
    "pfx",   "mc0",    "mc4",   "mc5",   "rep",     "rs1",   "rs2",     "rs3",      "rf",
    "rc",    "vpa",    "sc",    "ind",   "ri",      "sgr",   "hts",     "wind",     "ht",
    "tsl",   "uc",     "hu",    "iprog", "ka1",     "ka3",   "kb2",     "kc1",      "kc3",
    "mc5p",  "rmp",    "acsc",  "pln",   "kcbt",    "smxon", "rmxon",   "smam",     "rmam",
    "xonc",  "xoffc",  "enacs", "smln",  "rmln",    "kbeg",  "kcan",    "kclo",     "kcmd",
    "kcpy",  "kcrt",   "kend",  "kent",  "kext",    "kfnd",  "khlp",    "kmrk",     "kmsg",
    "kmov",  "knxt",   "kopn",  "kopt",  "kprv",    "kprt",  "krdo",    "kref",     "krfr",
    "krpl",  "krst",   "kres",  "ksav",  "kspd",    "kund",  "kBEG",    "kCAN",     "kCMD",
    "kCPY",  "kCRT",   "kDC",   "kDL",   "kslt",    "kEND",  "kEOL",    "kEXT",     "kFND",
    "kHLP",  "kHOM",   "kIC",   "kLFT",  "kMSG",    "kMOV",  "kNXT",    "kOPT",     "kPRV",
    "kPRT",  "kRDO",   "kRPL",  "kRIT",  "kRES",    "kSAV",  "kSPD",    "kUND",     "rfi",
    "kf11",  "kf12",   "kf13",  "kf14",  "kf15",    "kf16",  "kf17",    "kf18",     "kf19",
    "kf20",  "kf21",   "kf22",  "kf23",  "kf24",    "kf25",  "kf26",    "kf27",     "kf28",
    "kf29",  "kf30",   "kf31",  "kf32",  "kf33",    "kf34",  "kf35",    "kf36",     "kf37",
    "kf38",  "kf39",   "kf40",  "kf41",  "kf42",    "kf43",  "kf44",    "kf45",     "kf46",
    "kf47",  "kf48",   "kf49",  "kf50",  "kf51",    "kf52",  "kf53",    "kf54",     "kf55",
    "kf56",  "kf57",   "kf58",  "kf59",  "kf60",    "kf61",  "kf62",    "kf63",     "el1",
    "mgc",   "smgl",   "smgr",  "fln",   "sclk",    "dclk",  "rmclk",   "cwin",     "wingo",
    "hup",   "dial",   "qdial", "tone",  "pulse",   "hook",  "pause",   "wait",     "u0",
    "u1",    "u2",     "u3",    "u4",    "u5",      "u6",    "u7",      "u8",       "u9",
    "op",    "oc",     "initc", "initp", "scp",     "setf",  "setb",    "cpi",      "lpi",
    "chr",   "cvr",    "defc",  "swidm", "sdrfq",   "sitm",  "slm",     "smicm",    "snlq",
    "snrmq", "sshm",   "ssubm", "ssupm", "sum",     "rwidm", "ritm",    "rlm",      "rmicm",
    "rshm",  "rsubm",  "rsupm", "rum",   "mhpa",    "mcud1", "mcub1",   "mcuf1",    "mvpa",
    "mcuu1", "porder", "mcud",  "mcub",  "mcuf",    "mcuu",  "scs",     "smgb",     "smgbp",
    "smglp", "smgrp",  "smgt",  "smgtp", "sbim",    "scsd",  "rbim",    "rcsd",     "subcs",
    "supcs", "docr",   "zerom", "csnm",  "kmous",   "minfo", "reqmp",   "getm",     "setaf",
    "setab", "pfxl",   "devt",  "csin",  "s0ds",    "s1ds",  "s2ds",    "s3ds",     "smglr",
    "smgtb", "birep",  "binel", "bicr",  "colornm", "defbi", "endbi",   "setcolor", "slines",
    "dispc", "smpch",  "rmpch", "smsc",  "rmsc",    "pctrm", "scesc",   "scesa",    "ehhlm",
    "elhlm", "elohlm", "erhlm", "ethlm", "evhlm",   "sgr1",  "slength", "OTi2",     "OTrs",
    "OTnl",  "OTbc",   "OTko",  "OTma",  "OTG2",    "OTG3",  "OTG1",    "OTG4",     "OTGR",
    "OTGL",  "OTGU",   "OTGD",  "OTGH",  "OTGV",    "OTGC",  "meml",    "memu",     "box1",
};

// The indices of names in alphabetical order, for finding a name by binary search.
template <std::size_t N>
constexpr std::array<std::uint16_t, N> alphabetical(const std::string_view (&names)[N]) {
  std::array<std::uint16_t, N> order{};
  for (std::size_t i = 0; i < N; ++i) order[i] = static_cast<std::uint16_t>(i);
  std::sort(order.begin(), order.end(),
            [&names](std::uint16_t a, std::uint16_t b) { return names[a] < names[b]; });
  return order;
}

template <std::size_t N>
constexpr bool all_different(const std::string_view (&names)[N],
                             const std::array<std::uint16_t, N>& order) {
  for (std::size_t i = 1; i < N; ++i)
    if (names[order[i - 1]] == names[order[i]]) return false;
  return true;
}

constexpr auto kBooleanOrder = alphabetical(kBooleanNames);
constexpr auto kNumberOrder = alphabetical(kNumberNames);
constexpr auto kStringOrder = alphabetical(kStringNames);
static_assert(std::size(kBooleanNames) == Terminfo::kBooleans);
static_assert(std::size(kNumberNames) == Terminfo::kNumbers);
static_assert(std::size(kStringNames) == Terminfo::kStrings);
static_assert(all_different(kBooleanNames, kBooleanOrder));
static_assert(all_different(kNumberNames, kNumberOrder));
static_assert(all_different(kStringNames, kStringOrder));

// The index of name among names, or -1.
template <std::size_t N>
int index_of(std::string_view name, const std::string_view (&names)[N],
             const std::array<std::uint16_t, N>& order) {
  const auto at = std::lower_bound(
      order.begin(), order.end(), name,
      [&names](std::uint16_t i, std::string_view wanted) { return names[i] < wanted; });
  return at != order.end() && names[*at] == name ? *at : -1;
}

// ---- The compiled entry ----

constexpr unsigned kLegacyMagic = 0432;  // numbers of 16 bits
constexpr unsigned kWideMagic = 01036;   // numbers of 32 bits
constexpr std::size_t kHeaderSize = 12;
// ncurses reads no more of a file than this; an entry's standard part is far smaller.
constexpr std::size_t kMaxEntrySize = 32768;

int le16(const unsigned char* p) {
  return static_cast<std::int16_t>(p[0] | p[1] << 8);
}

std::int32_t le32(const unsigned char* p) {
  return static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 |
                                   static_cast<std::uint32_t>(p[3]) << 24);
}

// ---- Where the database keeps it ----

// Debian's ncurses 6.4 (infocmp -D): its compiled-in list, and the directory an empty element
// of $TERMINFO_DIRS stands for.
constexpr std::string_view kSystemDirectories = "/etc/terminfo:/lib/terminfo:/usr/share/terminfo";
constexpr std::string_view kDefaultDirectory = "/etc/terminfo";

bool valid_name(std::string_view term) {
  return !term.empty() && term[0] != '.' &&
         term.find_first_of(std::string_view("/:\0", 3)) == std::string_view::npos;
}

constexpr int kNotRegular = -1;  // in place of an errno: a FIFO, a device or the like

// What an errno means, in words that need no allocation (strerror may make some).
std::string describe(int error) {
  if (error == kNotRegular) return "not a regular file";
  const char* words = ::strerrordesc_np(error);
  return words != nullptr ? std::string(words) : "error " + std::to_string(error);
}

enum class FileRead { ok, absent, failed, out_of_memory };

// Reads at most kMaxEntrySize bytes of the regular file at path into data (whose capacity is
// kept from one call to the next); error is the errno of a failure.
FileRead read_file(const std::string& path, std::string& data, int& error) {
  // Non-blocking, so that a FIFO where an entry should be cannot hold the program up.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = errno;
    if (error == ENOMEM) return FileRead::out_of_memory;
    return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG ? FileRead::absent
                                                                        : FileRead::failed;
  }
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    error = !known ? errno : S_ISDIR(st.st_mode) ? EISDIR : kNotRegular;
    ::close(fd);
    return error == ENOMEM ? FileRead::out_of_memory : FileRead::failed;
  }
  // Room for the size the file has and a byte more, to see its end at once; up to the most
  // only for a file that grows meanwhile.
  data.resize(std::min(kMaxEntrySize, static_cast<std::size_t>(st.st_size) + 1));
  std::size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      ::close(fd);
      return error == ENOMEM ? FileRead::out_of_memory : FileRead::failed;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (got == data.size()) data.resize(kMaxEntrySize);
  }
  ::close(fd);
  data.resize(got);
  return FileRead::ok;
}

// ---- The parameter language ----

constexpr int kParameters = 9;
constexpr int kStackSize = 20;  // ncurses' stack; a push beyond it is lost

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_upper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool is_lower(char c) {
  return c >= 'a' && c <= 'z';
}

// A printf conversion as tparm builds it from what follows '%' and hands it to printf.
struct Conversion {
  bool left = false, space = false, alternate = false, zeros = false;
  int width = 0;
  int precision = -1;     // none
  bool printable = true;  // false for a flag after the width or precision, which printf refuses
};

// Reads the flags, width and precision after a '%' from s[i] on, as tparm's parse_format does:
// '#' and ' ' are flags, '-' is one only after a ':', a second '.' or a number above 10000 drops
// them all. Returns the index of the character that ends them (n at the end of the string).
std::size_t read_flags(const char* s, std::size_t i, std::size_t n, Conversion& conv) {
  Conversion c;
  enum { kFlags, kWidth, kPrecision } stage = kFlags;  // where printf is in the format
  bool allow_minus = false, dot = false, error = false;
  int value = 0;
  for (; i < n; ++i) {
    const char ch = s[i];
    if (ch == 'c' || ch == 'd' || ch == 'o' || ch == 'x' || ch == 'X' || ch == 's') break;
    if (ch == '.') {
      if (dot) error = true;
      dot = true;
      value = 0;
      stage = kPrecision;
      c.precision = 0;
    } else if (ch == '#' || ch == ' ' || (ch == '-' && allow_minus)) {
      if (stage != kFlags) c.printable = false;
      (ch == '#' ? c.alternate : ch == ' ' ? c.space : c.left) = true;
    } else if (ch == ':') {
      allow_minus = true;
    } else if (is_digit(ch)) {
      if (!error) {
        value = value * 10 + (ch - '0');
        if (value > 10000) error = true;
      }
      if (stage == kFlags && ch == '0') {
        c.zeros = true;
      } else if (stage == kPrecision) {
        c.precision = value;
      } else {
        stage = kWidth;
        c.width = value;
      }
    } else {
      break;
    }
  }
  conv = error ? Conversion{} : c;
  return i;
}

// The same, done at once for the most of them, which have no flags, width or precision ("%d",
// "%p1").
inline std::size_t read_conversion(const char* s, std::size_t i, std::size_t n, Conversion& conv) {
  if (i < n && (is_digit(s[i]) || s[i] == '.' || s[i] == '#' || s[i] == ' ' || s[i] == ':'))
    return read_flags(s, i, n, conv);
  conv = Conversion{};
  return i;
}

// A result worked out in unsigned arithmetic, as the int tparm keeps: modulo 2^32.
int wrap(unsigned value) {
  return static_cast<int>(value);
}

// The binary operators of the language: each pops two numbers and pushes one.
constexpr auto kBinaryOperators = [] {
  std::array<bool, 256> is{};
  for (const char c : std::string_view("+-*/mAO&|^=<>")) is[static_cast<unsigned char>(c)] = true;
  return is;
}();

bool is_binary_operator(char c) {
  return kBinaryOperators[static_cast<unsigned char>(c)];
}

// x op y for a binary operator, as tparm works it out.
int apply_binary(char op, int x, int y) {
  const unsigned ux = static_cast<unsigned>(x), uy = static_cast<unsigned>(y);
  int r = 0;
  switch (op) {
    case '+':
      r = wrap(ux + uy);
      break;
    case '-':
      r = wrap(ux - uy);
      break;
    case '*':
      r = wrap(ux * uy);
      break;
    // Division by zero gives 0, as in ncurses; the one overflowing quotient wraps.
    case '/':
      r = y == 0 ? 0 : y == -1 ? wrap(0u - ux) : x / y;
      break;
    case 'm':
      r = y == 0 || y == -1 ? 0 : x % y;
      break;
    case 'A':
      r = x != 0 && y != 0;
      break;
    case 'O':
      r = x != 0 || y != 0;
      break;
    case '&':
      r = x & y;
      break;
    case '|':
      r = x | y;
      break;
    case '^':
      r = x ^ y;
      break;
    case '=':
      r = x == y;
      break;
    case '<':
      r = x < y;
      break;
    case '>':
      r = x > y;
      break;
  }
  return r;
}

// What tparm learns of a string before running it: which parameters are strings, the highest
// parameter it names, and how many it would pop without naming any (for termcap-style strings).
struct Analysis {
  unsigned strings = 0;
  int named = 0;
  int popped = 0;
};

Analysis analyse(const char* s, std::size_t n) {
  Analysis a;
  int last = -1;   // the parameter just pushed, or -1
  int level = -1;  // pushes less pops, less one: below 0 a pop takes a parameter
  auto bump = [&] {
    if (level < 0 && a.popped < 2) ++a.popped;
  };
  for (std::size_t i = 0; i < n;) {
    if (s[i] == '%') {
      Conversion ignored;
      i = read_conversion(s, i + 1, n, ignored);
      const char op = i < n ? s[i] : '\0';
      if (is_binary_operator(op)) {
        bump();
        --level;
        last = -1;
      } else {
        switch (op) {
          case 'd':
          case 'o':
          case 'x':
          case 'X':
          case 'c':
            if (last <= 0) bump();
            --level;
            last = -1;
            break;
          case 'l':
          case 's':
            if (last > 0) {
              --level;
              a.strings |= 1u << (last - 1);
            }
            bump();
            break;
          case 'p': {
            ++i;
            const int k = i < n ? s[i] - '0' : -1;
            if (k >= 0 && k <= kParameters) {
              ++level;
              last = k;
              a.named = std::max(a.named, k);
            }
            break;
          }
          case 'P':
            ++i;
            break;
          case 'g':
            ++level;
            ++i;
            break;
          case '\'':
            ++level;
            i += 2;
            last = -1;
            break;
          case '{':
            ++level;
            ++i;
            while (i < n && is_digit(s[i])) ++i;
            break;
          case '!':
          case '~':
            bump();
            last = -1;
            break;
          default:
            break;
        }
      }
    }
    if (i < n) ++i;
  }
  return a;
}

// The output of one run: bytes past room are counted as not fitting, bytes after a NUL are
// dropped, as a C string ends there.
class Output {
 public:
  Output(char* out, std::size_t room) : out_(out), room_(room) {}

  void put(char c) {
    if (ended_) return;
    if (c == '\0') {
      ended_ = true;
    } else if (used_ < room_) {
      out_[used_++] = c;
    } else {
      full_ = true;
    }
  }
  void put(char c, int times) {
    for (int i = 0; i < times && !full_; ++i) put(c);
  }
  void put(const char* text, std::size_t n) {
    for (std::size_t i = 0; i < n && !full_; ++i) put(text[i]);
  }

  std::size_t used() const { return used_; }
  bool full() const { return full_; }

 private:
  char* out_;
  std::size_t room_;
  std::size_t used_ = 0;
  bool full_ = false, ended_ = false;
};

// printf's %d, %o, %x or %X of value with the conversion's flags, width and precision.
void put_number(Output& out, const Conversion& c, char kind, int value) {
  unsigned magnitude = static_cast<unsigned>(value);
  char sign = '\0';
  if (kind == 'd') {
    if (value < 0) {
      sign = '-';
      magnitude = 0u - magnitude;
    } else if (c.space) {
      sign = ' ';
    }
  }
  const unsigned base = kind == 'd' ? 10 : kind == 'o' ? 8 : 16;
  const char* digit_of = kind == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  char digits[16];  // backwards
  int count = 0;
  if (!(magnitude == 0 && c.precision == 0)) {
    for (unsigned rest = magnitude; count == 0 || rest != 0; rest /= base)
      digits[count++] = digit_of[rest % base];
  }
  int zeros = c.precision > count ? c.precision - count : 0;
  if (kind == 'o' && c.alternate && zeros == 0 && (count == 0 || digits[count - 1] != '0'))
    zeros = 1;
  const char* prefix = "";
  if (c.alternate && magnitude != 0 && kind == 'x') prefix = "0x";
  if (c.alternate && magnitude != 0 && kind == 'X') prefix = "0X";
  const int length = (sign != '\0') + static_cast<int>(std::strlen(prefix)) + zeros + count;
  const int pad = c.width > length ? c.width - length : 0;
  const bool zero_pad = c.zeros && !c.left && c.precision < 0;
  if (!c.left && !zero_pad) out.put(' ', pad);
  if (sign != '\0') out.put(sign);
  out.put(prefix, std::strlen(prefix));
  if (zero_pad) out.put('0', pad);
  out.put('0', zeros);
  while (count > 0) out.put(digits[--count]);
  if (c.left) out.put(' ', pad);
}

// printf's %s of text with the conversion's width and precision.
void put_text(Output& out, const Conversion& c, const char* text) {
  const std::size_t n =
      c.precision >= 0 ? ::strnlen(text, static_cast<std::size_t>(c.precision)) : std::strlen(text);
  const int pad = c.width > static_cast<int>(n) ? c.width - static_cast<int>(n) : 0;
  if (!c.left) out.put(' ', pad);
  out.put(text, n);
  if (c.left) out.put(' ', pad);
}

// tparm's stack: a pop from it empty gives 0 or "", a number popped as a string gives "", and a
// string popped as a number gives 0.
class Stack {
 public:
  void push(int number) {
    if (size_ < kStackSize) frames_[size_++] = {number, nullptr};
  }
  void push(const char* text) {
    if (size_ < kStackSize) frames_[size_++] = {0, text};
  }
  int pop_number() {
    if (size_ == 0) return 0;
    const Frame& f = frames_[--size_];
    return f.text != nullptr ? 0 : f.number;
  }
  const char* pop_text() {
    if (size_ == 0) return "";
    const Frame& f = frames_[--size_];
    return f.text != nullptr ? f.text : "";
  }
  // The bottom frames, which %i rewrites in a termcap-style string.
  void set_number(int at, int number) { frames_[at].number = number; }

 private:
  struct Frame {
    int number;
    const char* text;  // null for a number
  };
  Frame frames_[kStackSize] = {};
  int size_ = 0;
};

// From s[i] on, finds the %; that ends the current %? part (or, with at_else, a %e at its
// level first) as tparm skips a part not taken: the index of its ';' or 'e', or n.
std::size_t skip_part(const char* s, std::size_t i, std::size_t n, bool at_else) {
  int level = 0;
  while (i < n) {
    if (s[i] == '%') {
      if (++i >= n) break;
      if (s[i] == '?') {
        ++level;
      } else if (s[i] == ';') {
        if (level == 0) break;
        --level;
      } else if (s[i] == 'e' && level == 0 && at_else) {
        break;
      }
    }
    ++i;
  }
  return i;
}

std::size_t run(const char* cap, const Parameter* given, int count, bool numbers_only, char* out,
                std::size_t room, StaticVariables* statics) {
  if (cap == nullptr) return 0;
  const std::size_t n = std::strlen(cap);
  const Analysis analysis = analyse(cap, n);
  if (numbers_only && analysis.strings != 0) return 0;
  // tparm takes as many parameters as the string names or pops; the rest are 0 even when
  // given, which shows where %i adds 1 to one of them.
  const int taken = std::min(count, std::max(analysis.named, analysis.popped));
  int number[kParameters] = {};
  const char* text[kParameters] = {};
  for (int k = 0; k < kParameters; ++k) {
    const bool here = k < taken;
    if ((analysis.strings >> k & 1) != 0) {
      text[k] = here && given[k].text != nullptr ? given[k].text : "";
    } else if (here) {
      number[k] = given[k].number;
    }
  }
  StaticVariables own;
  int* static_value = statics != nullptr ? statics->value : own.value;
  int dynamic_value[26] = {};
  Stack stack;
  // A string that names no parameter pops them in order, as a termcap string does.
  const bool termcap_style = analysis.named == 0;
  if (termcap_style) {
    for (int k = analysis.popped - 1; k >= 0; --k) {
      if (text[k] != nullptr) {
        stack.push(text[k]);
      } else {
        stack.push(number[k]);
      }
    }
  }
  bool incremented = false;
  Output output(out, room);
  for (std::size_t i = 0; i < n; ++i) {
    if (cap[i] != '%') {
      output.put(cap[i]);
      continue;
    }
    Conversion conv;
    i = read_conversion(cap, i + 1, n, conv);
    const char op = i < n ? cap[i] : '\0';
    if (is_binary_operator(op)) {
      const int y = stack.pop_number();
      const int x = stack.pop_number();
      stack.push(apply_binary(op, x, y));
      continue;
    }
    switch (op) {
      case '%':
        output.put('%');
        break;
      case 'd':
      case 'o':
      case 'x':
      case 'X': {
        const int x = stack.pop_number();
        if (!conv.printable) return 0;
        put_number(output, conv, op, x);
        break;
      }
      case 'c': {
        const int x = stack.pop_number();
        output.put(x == 0 ? '\200' : static_cast<char>(x));
        break;
      }
      case 'l':
        stack.push(static_cast<int>(std::strlen(stack.pop_text())));
        break;
      case 's': {
        const char* s = stack.pop_text();
        if (!conv.printable) return 0;
        put_text(output, conv, s);
        break;
      }
      case 'p': {
        ++i;
        const int k = i < n ? cap[i] - '1' : -1;
        if (k >= 0 && k < kParameters) {
          if (text[k] != nullptr) {
            stack.push(text[k]);
          } else {
            stack.push(number[k]);
          }
        }
        break;
      }
      case 'P': {
        ++i;
        const char v = i < n ? cap[i] : '\0';
        if (is_upper(v)) static_value[v - 'A'] = stack.pop_number();
        if (is_lower(v)) dynamic_value[v - 'a'] = stack.pop_number();
        break;
      }
      case 'g': {
        ++i;
        const char v = i < n ? cap[i] : '\0';
        if (is_upper(v)) stack.push(static_value[v - 'A']);
        if (is_lower(v)) stack.push(dynamic_value[v - 'a']);
        break;
      }
      case '\'':
        ++i;
        stack.push(i < n ? static_cast<int>(static_cast<unsigned char>(cap[i])) : 0);
        ++i;  // the closing quote, whatever stands there
        break;
      case '{': {
        unsigned value = 0;
        for (++i; i < n && is_digit(cap[i]); ++i) value = value * 10 + unsigned(cap[i] - '0');
        stack.push(wrap(value));
        break;  // the closing brace, whatever stands there, is passed over below
      }
      case '!':
        stack.push(!stack.pop_number());
        break;
      case '~':
        stack.push(~stack.pop_number());
        break;
      case 'i':
        // Adds 1 to the first two numeric parameters, once. In a termcap-style string ncurses
        // also rewrites the two bottom frames of the stack (which hold the last parameters
        // pushed, not the first), and so does this.
        if (!incremented) {
          incremented = true;
          for (int k = 0; k < 2; ++k) {
            if (text[k] != nullptr) continue;
            number[k] = wrap(static_cast<unsigned>(number[k]) + 1);
            if (termcap_style) stack.set_number(k, number[k]);
          }
        }
        break;
      case 't':
        if (stack.pop_number() == 0) i = skip_part(cap, i + 1, n, true);
        break;
      case 'e':
        i = skip_part(cap, i + 1, n, false);
        break;
      default:  // %? and %; mark places only; anything else is passed over
        break;
    }
    if (i >= n) break;
  }
  if (output.full()) return 0;
  return without_padding(std::string_view(out, output.used()), out, room);
}

}  // namespace

std::span<const std::string_view> boolean_names() {
  return kBooleanNames;
}
std::span<const std::string_view> number_names() {
  return kNumberNames;
}
std::span<const std::string_view> string_names() {
  return kStringNames;
}

bool Terminfo::flag(std::string_view name) const {
  const int i = index_of(name, kBooleanNames, kBooleanOrder);
  return i >= 0 && booleans_[i];
}

int Terminfo::number(std::string_view name) const {
  const int i = index_of(name, kNumberNames, kNumberOrder);
  return i >= 0 ? numbers_[i] : -1;
}

const char* Terminfo::text(std::string_view name) const {
  const int i = index_of(name, kStringNames, kStringOrder);
  return i >= 0 && strings_[i] >= 0 ? table_.c_str() + strings_[i] : nullptr;
}

bool parse_terminfo(std::string_view bytes, Terminfo& out, std::string& reason) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  if (size < kHeaderSize) {
    reason = "too short for a terminfo header";
    return false;
  }
  const unsigned magic = b[0] | b[1] << 8;
  if (magic != kLegacyMagic && magic != kWideMagic) {
    reason = "not a compiled terminfo entry (unknown magic number)";
    return false;
  }
  const int name_size = le16(b + 2), bool_count = le16(b + 4), num_count = le16(b + 6),
            str_count = le16(b + 8), str_size = le16(b + 10);
  if (name_size < 0 || bool_count < 0 || num_count < 0 || str_count < 0 || str_size < 0) {
    reason = "its header gives a negative size";
    return false;
  }
  if (bool_count > Terminfo::kBooleans || num_count > Terminfo::kNumbers ||
      str_count > Terminfo::kStrings) {
    reason = "its header gives more capabilities than terminfo has";
    return false;
  }
  // Each part is checked to lie within the bytes before it is read.
  auto left = [&](std::size_t at) { return size - at; };
  std::size_t at = kHeaderSize;
  Terminfo entry;
  if (left(at) < static_cast<std::size_t>(name_size)) {
    reason = "it ends within its names";
    return false;
  }
  const std::string_view names = bytes.substr(at, static_cast<std::size_t>(name_size));
  entry.names_.assign(names.substr(0, names.find('\0')));
  at += static_cast<std::size_t>(name_size);
  if (left(at) < static_cast<std::size_t>(bool_count)) {
    reason = "it ends within its booleans";
    return false;
  }
  for (int i = 0; i < bool_count; ++i) entry.booleans_[i] = b[at + i] == 1;
  at += static_cast<std::size_t>(bool_count);
  // Numbers start on an even byte; the pad byte may be missing when there is nothing after.
  if ((name_size + bool_count) % 2 != 0 && left(at) > 0) ++at;
  const std::size_t width = magic == kWideMagic ? 4 : 2;
  if (left(at) < width * static_cast<std::size_t>(num_count)) {
    reason = "it ends within its numbers";
    return false;
  }
  entry.numbers_.fill(-1);
  for (int i = 0; i < num_count; ++i) {
    const std::int32_t v = width == 4 ? le32(b + at + 4 * i) : le16(b + at + 2 * i);
    entry.numbers_[i] = v >= 0 ? v : -1;
  }
  at += width * static_cast<std::size_t>(num_count);
  entry.strings_.fill(-1);
  if (str_count > 0) {
    if (left(at) < 2 * static_cast<std::size_t>(str_count)) {
      reason = "it ends within its string offsets";
      return false;
    }
    const unsigned char* offsets = b + at;
    at += 2 * static_cast<std::size_t>(str_count);
    if (left(at) < static_cast<std::size_t>(str_size)) {
      reason = "it ends within its string table";
      return false;
    }
    const std::string_view table = bytes.substr(at, static_cast<std::size_t>(str_size));
    for (int i = 0; i < str_count; ++i) {
      const int offset = le16(offsets + 2 * i);
      // -1 absent and -2 cancelled; as in ncurses, an offset past the table's end is absent,
      // one at its very end or any other negative one makes the entry corrupt, and a string
      // without its NUL inside the table is absent.
      if (offset == -1 || offset == -2 || offset > str_size) continue;
      if (offset < 0 || offset == str_size) {
        reason = "a string offset lies outside the string table";
        return false;
      }
      if (table.find('\0', static_cast<std::size_t>(offset)) == std::string_view::npos) continue;
      entry.strings_[i] = offset;
    }
    entry.table_.assign(table);
  }
  out = std::move(entry);
  return true;
}

std::vector<std::string> terminfo_directories() {
  // As ncurses builds its list: the places joined with ':', then split again, so that every
  // value may itself be a list, and an empty element is the default directory.
  std::string joined;
  auto add = [&joined](std::string_view place) {
    if (place.empty()) return;
    if (!joined.empty()) joined += ':';
    joined += place;
  };
  if (const char* terminfo = ::secure_getenv("TERMINFO")) add(terminfo);
  if (const char* home = ::secure_getenv("HOME")) add(std::string(home) + "/.terminfo");
  if (const char* dirs = ::secure_getenv("TERMINFO_DIRS")) add(dirs);
  add(kSystemDirectories);
  add(kDefaultDirectory);
  std::vector<std::string> result;
  std::string_view rest = joined;
  while (true) {
    const std::size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (dir.empty()) dir = kDefaultDirectory;
    if (std::find(result.begin(), result.end(), dir) == result.end()) result.emplace_back(dir);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return result;
}

bool read_terminfo(std::string_view term, Terminfo& out, TerminfoProblem& problem) {
  problem = TerminfoProblem{};
  if (!valid_name(term)) {
    problem.fault = TerminfoFault::bad_name;
    errno = 0;
    return false;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  const auto first = static_cast<unsigned char>(term[0]);
  const std::string leaves[] = {std::string(1, term[0]),
                                std::string{kHex[first >> 4], kHex[first & 15]}};
  std::string path, data, reason;
  for (const std::string& dir : terminfo_directories()) {
    for (const std::string& leaf : leaves) {
      path.assign(dir).append("/").append(leaf).append("/").append(term);
      int error = 0;
      switch (read_file(path, data, error)) {
        case FileRead::absent:
          continue;
        case FileRead::out_of_memory:
          problem.fault = TerminfoFault::out_of_memory;
          problem.detail = path + ": " + describe(error);
          errno = ENOMEM;
          return false;
        case FileRead::failed:
          if (problem.detail.empty()) {
            problem.fault = TerminfoFault::unreadable;
            problem.detail = path + ": " + describe(error);
          }
          continue;
        case FileRead::ok:
          break;
      }
      if (parse_terminfo(data, out, reason)) {
        out.path_ = path;
        return true;
      }
      if (problem.detail.empty()) {
        problem.fault = TerminfoFault::malformed;
        problem.detail = path + ": " + reason;
      }
    }
  }
  errno = 0;
  return false;
}

unsigned string_parameters(const char* cap) {
  return cap == nullptr ? 0 : analyse(cap, std::strlen(cap)).strings;
}

std::size_t fill_in(const char* cap, const int* params, int count, char* out, std::size_t room,
                    StaticVariables* statics) {
  Parameter given[kParameters];
  count = std::clamp(count, 0, kParameters);
  for (int k = 0; k < count; ++k) given[k].number = params[k];
  return run(cap, given, count, true, out, room, statics);
}

std::size_t fill_in(const char* cap, const Parameter* params, int count, char* out,
                    std::size_t room, StaticVariables* statics) {
  return run(cap, params, std::clamp(count, 0, kParameters), false, out, room, statics);
}

std::size_t without_padding(std::string_view text, char* out, std::size_t room) {
  // tputs' reading: "$<" then a digit or '.', with a '>' somewhere after, starts a delay of
  // digits, an optional '.' and tenths, and any of '*' and '/'; the character after that is
  // dropped, whatever it is. Anything else stands as it is. The text ends at a NUL, as tputs'
  // does. Reads at or after where it writes, so out may be text itself.
  const std::size_t n = std::min(text.size(), text.find('\0'));
  const char* s = text.data();
  auto at = [&](std::size_t i) { return i < n ? s[i] : '\0'; };
  std::size_t used = 0;
  bool full = false;
  auto put = [&](char c) {
    if (used < room) {
      out[used++] = c;
    } else {
      full = true;
    }
  };
  for (std::size_t i = 0; i < n;) {
    if (s[i] != '$') {
      put(s[i]);
    } else if (at(++i) != '<') {
      put('$');
      if (i < n) put(s[i]);
    } else {
      ++i;
      if ((!is_digit(at(i)) && at(i) != '.') || std::memchr(s + i, '>', n - i) == nullptr) {
        put('$');
        put('<');
        continue;
      }
      while (is_digit(at(i))) ++i;
      if (at(i) == '.') {
        ++i;
        while (is_digit(at(i))) ++i;
      }
      while (at(i) == '*' || at(i) == '/') ++i;
    }
    if (i >= n) break;
    ++i;
  }
  return full ? 0 : used;
}

std::string without_padding(std::string_view text) {
  std::string result(text.size(), '\0');
  result.resize(without_padding(text, result.data(), result.size()));
  return result;
}

}  // namespace terminal
