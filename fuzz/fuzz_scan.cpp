// Fuzz target for the message scan: makes a directory of entries with arbitrary names (any bytes,
// not only UTF-8) and checks that find_em lists exactly the numbers a plain reference expects.
//
// Input layout: names separated by runs of '/' and NUL bytes, the two bytes no file name can
// hold. The run before a name says what the entry is:
//   none (the first name) or a single '/'   a regular file
//   a single NUL                             a directory
//   two or more, the last one '/'            a symbolic link to a regular file outside
//   two or more, the last one NUL            a symbolic link that leads nowhere
// Empty names, "." and "..", names longer than NAME_MAX and names after the 64th are dropped; a
// name already made keeps its first kind.
//
// Listed are the regular files and the links to one whose name ends in ".msg" in any letter
// case and does not begin with a dot, each with the number atol reads from the name kept to its
// low 16 bits as a signed number, all sorted ascending.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "msgbase/scan.h"
#include "msgbase/scan_internal.h"

namespace {

constexpr std::size_t kMaxNames = 64;

enum class Kind { kFile, kDirectory, kLinkToFile, kDanglingLink };

struct Entry {
  std::string name;
  Kind kind;
};

std::string base;  // holds the scanned directory "area", the link target and nothing else
std::string area;

bool is_separator(unsigned char b) {
  return b == '/' || b == '\0';
}

Kind kind_of_run(const uint8_t* run, std::size_t length) {
  if (length == 0) return Kind::kFile;
  const bool slash = run[length - 1] == '/';
  if (length == 1) return slash ? Kind::kFile : Kind::kDirectory;
  return slash ? Kind::kLinkToFile : Kind::kDanglingLink;
}

bool usable(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.size() <= NAME_MAX;
}

std::vector<Entry> split(const uint8_t* data, std::size_t size) {
  std::vector<Entry> out;
  std::size_t i = 0;
  while (i < size && out.size() < kMaxNames) {
    const std::size_t run = i;
    while (i < size && is_separator(data[i])) ++i;
    const Kind kind = kind_of_run(data + run, i - run);
    const std::size_t start = i;
    while (i < size && !is_separator(data[i])) ++i;
    std::string name(reinterpret_cast<const char*>(data + start), i - start);
    if (usable(name)) out.push_back({name, kind});
  }
  return out;
}

// Makes the entry in the area; false when the name is taken already.
bool make(const Entry& e) {
  const std::string path = area + "/" + e.name;
  int rc = -1;
  switch (e.kind) {
    case Kind::kFile:
      rc = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (rc >= 0) close(rc);
      break;
    case Kind::kDirectory:
      rc = mkdir(path.c_str(), 0755);
      break;
    case Kind::kLinkToFile:
      rc = symlink("../target", path.c_str());
      break;
    case Kind::kDanglingLink:
      rc = symlink("../missing", path.c_str());
      break;
  }
  return rc >= 0;
}

void remove_entry(const Entry& e) {
  const std::string path = area + "/" + e.name;
  CHECK((e.kind == Kind::kDirectory ? rmdir(path.c_str()) : unlink(path.c_str())) == 0);
}

// ---- Reference ---------------------------------------------------------------------------------

// Whether a name is a message name: ".msg" at the end in any letter case, no leading dot.
bool ref_message_name(const std::string& n) {
  if (n.size() < 4 || n[0] == '.') return false;
  std::string tail = n.substr(n.size() - 4);
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return tail == ".msg";
}

bool ref_listed(const Entry& e) {
  return (e.kind == Kind::kFile || e.kind == Kind::kLinkToFile) && ref_message_name(e.name);
}

// atol's reading kept modulo 2^16 all along: the low 16 bits of a 32-bit wrapping sum are the
// low 16 bits of the exact value, whatever the overflow in between.
int16_t ref_number(const std::string& n) {
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(n[k]); };
  while (i < n.size() && (byte(i) == ' ' || (byte(i) >= 9 && byte(i) <= 13))) ++i;
  bool negative = false;
  if (i < n.size() && (n[i] == '+' || n[i] == '-')) negative = n[i++] == '-';
  long value = 0;
  for (; i < n.size() && n[i] >= '0' && n[i] <= '9'; ++i)
    value = (value * 10 + (n[i] - '0')) % 65536;
  if (negative) value = (65536 - value) % 65536;
  return static_cast<int16_t>(value >= 32768 ? value - 65536 : value);
}

void clean_up() {
  std::string target = base + "/target";
  unlink(target.c_str());
  rmdir(area.c_str());
  rmdir(base.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp == nullptr || *tmp == '\0') tmp = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(tmp) + "/fuzz_scan.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("fuzz_scan: mkdtemp");
    std::exit(1);
  }
  base = pattern;
  area = base + "/area";
  const std::string target = base + "/target";
  const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (mkdir(area.c_str(), 0755) != 0 || fd < 0) {
    std::perror("fuzz_scan: cannot make the scan directory");
    std::exit(1);
  }
  close(fd);
  std::atexit(clean_up);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<Entry> made;
  std::vector<int16_t> expected;
  for (const Entry& e : split(data, size)) {
    if (!make(e)) continue;  // a name made already keeps its first kind
    made.push_back(e);
    CHECK(is_message_name(e.name.c_str()) == ref_message_name(e.name));
    CHECK(number_of_name(e.name.c_str()) == ref_number(e.name));
    if (ref_listed(e)) expected.push_back(ref_number(e.name));
  }
  std::sort(expected.begin(), expected.end());
  const long count = find_em(area.c_str(), nullptr);
  CHECK(count == static_cast<long>(expected.size()));
  CHECK(msg_numbers == expected);
  for (const Entry& e : made) remove_entry(e);
  return 0;
}
