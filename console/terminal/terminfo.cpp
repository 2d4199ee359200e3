// Terminfo read by ourselves: the capability names, the compiled entry (term(5)) and where the
// database keeps it, each as ncurses 6.4 has it, so that the program reads the strings libtinfo
// would give it.
#include "console/terminal/terminfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "console/terminal/terminfo_internal.h"

namespace terminal {

// ---- The capability names ----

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

// ---- The compiled entry ----

namespace {

constexpr unsigned kLegacyMagic = 0432;  // numbers of 16 bits
constexpr unsigned kWideMagic = 01036;   // numbers of 32 bits
constexpr std::size_t kHeaderSize = 12;
// As far as libtinfo reads a file: its buffer of an entry's most, 32768 bytes, and one more. An
// entry's standard part must end within them; what lies beyond can only be its extended part,
// which is not kept. tic writes no entry this long.
constexpr std::size_t kMostRead = 32768 + 1;

int le16(const unsigned char* p) {
  return static_cast<std::int16_t>(p[0] | p[1] << 8);
}

std::int32_t le32(const unsigned char* p) {
  return static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 |
                                   static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

bool parse_terminfo(std::string_view bytes, Terminfo& out, Error& error) {
  auto refuse = [&error](const char* reason) {
    error = {Error::Kind::failed, reason};
    return false;
  };
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  if (size < kHeaderSize) return refuse("too short for a terminfo header");
  const unsigned magic = b[0] | b[1] << 8;
  if (magic != kLegacyMagic && magic != kWideMagic)
    return refuse("not a compiled terminfo entry (unknown magic number)");
  const int name_size = le16(b + 2), bool_count = le16(b + 4), num_count = le16(b + 6),
            str_count = le16(b + 8), str_size = le16(b + 10);
  if (name_size < 0 || bool_count < 0 || num_count < 0 || str_count < 0 || str_size < 0)
    return refuse("its header gives a negative size");
  if (bool_count > Terminfo::kBooleans || num_count > Terminfo::kNumbers ||
      str_count > Terminfo::kStrings)
    return refuse("its header gives more capabilities than terminfo has");
  // Each part is checked to lie within the bytes before it is read.
  auto left = [&](std::size_t at) { return size - at; };
  std::size_t at = kHeaderSize;
  Terminfo entry;
  if (left(at) < static_cast<std::size_t>(name_size)) return refuse("it ends within its names");
  at += static_cast<std::size_t>(name_size);
  if (left(at) < static_cast<std::size_t>(bool_count)) return refuse("it ends within its booleans");
  for (int i = 0; i < bool_count; ++i) entry.booleans_[i] = b[at + i] == 1;
  at += static_cast<std::size_t>(bool_count);
  // Numbers start on an even byte; the pad byte may be missing when there is nothing after.
  if ((name_size + bool_count) % 2 != 0 && left(at) > 0) ++at;
  const std::size_t width = magic == kWideMagic ? 4 : 2;
  if (left(at) < width * static_cast<std::size_t>(num_count))
    return refuse("it ends within its numbers");
  entry.numbers_.fill(-1);
  for (int i = 0; i < num_count; ++i) {
    const std::int32_t v = width == 4 ? le32(b + at + 4 * i) : le16(b + at + 2 * i);
    entry.numbers_[i] = v >= 0 ? v : -1;
  }
  at += width * static_cast<std::size_t>(num_count);
  entry.strings_.fill(-1);
  if (str_count > 0) {
    if (left(at) < 2 * static_cast<std::size_t>(str_count))
      return refuse("it ends within its string offsets");
    const unsigned char* offsets = b + at;
    at += 2 * static_cast<std::size_t>(str_count);
    if (left(at) < static_cast<std::size_t>(str_size))
      return refuse("it ends within its string table");
    const std::string_view table = bytes.substr(at, static_cast<std::size_t>(str_size));
    for (int i = 0; i < str_count; ++i) {
      const int offset = le16(offsets + 2 * i);
      // -1 absent and -2 cancelled; as in ncurses, an offset past the table's end is absent,
      // one at its very end or any other negative one makes the entry corrupt, and a string
      // without its NUL inside the table is absent.
      if (offset == -1 || offset == -2 || offset > str_size) continue;
      if (offset < 0 || offset == str_size)
        return refuse("a string offset lies outside the string table");
      if (table.find('\0', static_cast<std::size_t>(offset)) == std::string_view::npos) continue;
      entry.strings_[i] = offset;
    }
    entry.table_.assign(table);
  }
  out = std::move(entry);
  return true;
}

// ---- Writing one ----

namespace {

void put16(std::string& out, int v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

// Finds the index of capability name among names, making values long enough to hold it (the
// capabilities before it absent): false with the reason when terminfo has no such capability.
bool place(std::span<const std::string_view> names, std::string_view name, int absent,
           std::vector<int>& values, int& index, Error& error) {
  const auto at = std::find(names.begin(), names.end(), name);
  if (at == names.end()) {
    error = {Error::Kind::failed, "terminfo has no capability named " + std::string(name)};
    return false;
  }
  index = static_cast<int>(at - names.begin());
  if (values.size() <= static_cast<std::size_t>(index)) values.resize(index + 1, absent);
  return true;
}

}  // namespace

bool compile_terminfo(const TerminfoSource& source, std::string& out, Error& error) {
  std::vector<int> flags, numbers, offsets;
  std::string table;
  int i = 0;
  for (const auto& [name, value] : source.flags) {
    if (!place(boolean_names(), name, 0, flags, i, error)) return false;
    flags[i] = value;
  }
  const int most = source.wide ? INT32_MAX : INT16_MAX;
  for (const auto& [name, value] : source.numbers) {
    if (!place(number_names(), name, -1, numbers, i, error)) return false;
    if (value != kCancelled && (value < 0 || value > most)) {
      error = {Error::Kind::failed, "the number " + std::to_string(value) + " of " +
                                        std::string(name) + " does not fit the format"};
      return false;
    }
    numbers[i] = value;
  }
  for (const auto& [name, value] : source.strings) {
    if (!place(string_names(), name, -1, offsets, i, error)) return false;
    offsets[i] = value ? static_cast<int>(table.size()) : kCancelled;
    if (value) table.append(*value).push_back('\0');
  }
  out.clear();
  put16(out, source.wide ? kWideMagic : kLegacyMagic);
  for (const std::size_t n :
       {source.names.size() + 1, flags.size(), numbers.size(), offsets.size(), table.size()})
    put16(out, static_cast<int>(n));
  out.append(source.names).push_back('\0');
  for (const int f : flags) out += static_cast<char>(f);
  if (out.size() % 2 != 0) out += '\0';  // the numbers start on an even byte
  for (const int n : numbers) {
    put16(out, n);
    if (source.wide) put16(out, n >> 16);
  }
  for (const int o : offsets) put16(out, o);
  out += table;
  return true;
}

// ---- Where the database keeps it ----

namespace {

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

// What the system says when it runs out of memory opening or reading a file: reported as
// operator new reports its own failures, through the new handler, else by throwing.
[[noreturn]] void memory_ran_out() {
  if (std::new_handler handler = std::get_new_handler()) handler();
  throw std::bad_alloc();
}

// How reading a file went.
enum class FileRead { ok, absent, failed };

// Reads the regular file at path into data (whose capacity is kept from one call to the next),
// no further than its first kMostRead bytes; longer tells whether it goes on past them. error is
// the errno of a failure.
FileRead read_file(const std::string& path, std::string& data, bool& longer, int& error) {
  // Non-blocking, so that a FIFO where an entry should be cannot hold the program up.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = errno;
    if (error == ENOMEM) memory_ran_out();
    return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG ? FileRead::absent
                                                                        : FileRead::failed;
  }
  // Closes fd and reports the errno of a failure.
  auto fail = [&](int why) {
    ::close(fd);
    if (why == ENOMEM) memory_ran_out();
    error = why;
    return FileRead::failed;
  };
  struct stat st = {};
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? EISDIR : kNotRegular);
  // Room for the size the file has and a byte more, to see its end at once, up to a byte past
  // the most that is read, to see whether it goes on; the most only for a file that grows
  // meanwhile.
  const std::size_t most = kMostRead + 1;
  data.resize(std::min(most, static_cast<std::size_t>(st.st_size) + 1));
  std::size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (got == data.size()) data.resize(most);
  }
  ::close(fd);
  longer = got > kMostRead;
  data.resize(std::min(got, kMostRead));
  return FileRead::ok;
}

}  // namespace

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

bool read_terminfo(std::string_view term, Terminfo& out, Error& error) {
  if (!valid_name(term)) {
    error = {Error::Kind::bad_name, "not a name a terminfo entry can have"};
    return false;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  const auto first = static_cast<unsigned char>(term[0]);
  const std::string leaves[] = {std::string(1, term[0]),
                                std::string{kHex[first >> 4], kHex[first & 15]}};
  // Once an entry that exists did not read well, error is of the failed kind and tells of it.
  error = {Error::Kind::not_found, "no terminfo entry for it"};
  std::string path, data;
  Error unread;
  for (const std::string& dir : terminfo_directories()) {
    for (const std::string& leaf : leaves) {
      path.assign(dir).append("/").append(leaf).append("/").append(term);
      int why = 0;
      bool longer = false;
      const FileRead read = read_file(path, data, longer, why);
      if (read == FileRead::absent) continue;
      const bool earlier_failed = error.kind == Error::Kind::failed;
      if (read == FileRead::failed) {
        if (!earlier_failed) error = {Error::Kind::failed, path + ": " + describe(why)};
        continue;
      }
      if (parse_terminfo(data, out, unread)) return true;
      if (!earlier_failed) {
        error = {Error::Kind::failed, path + ": " + unread.reason};
        if (longer)
          error.reason += " (an entry is read no further than its first " +
                          std::to_string(kMostRead) + " bytes, as libtinfo reads it)";
      }
    }
  }
  return false;
}

}  // namespace terminal
