// The message text loader: opens a message file, reads its header and cuts its text into lines.
#include "msgbase/loader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "msgbase/header.h"
#include "msgbase/scan.h"

TextLine* disp_text = nullptr;
int16_t disp_line = 0;
int16_t disp_char = 0;

namespace {

constexpr unsigned char kControlLeadIn = 0x01;
constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kSoftReturn = 0x8D;
constexpr unsigned char kLineFeed = 0x0A;
constexpr std::size_t kBlockSize = 16 * 1024;

bool same_ignoring_ascii_case(const char* a, const char* b) {
  auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; };
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*b))) {
      return false;
    }
  }
  return *a == *b;
}

// The other names in the directory dir_fd equal to name without regard to ASCII case,
// byte-wise ascending.
std::vector<std::string> case_blind_matches(int dir_fd, const char* name) {
  std::vector<std::string> found;
  int scan_fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scan_fd < 0) return found;
  DIR* d = fdopendir(scan_fd);
  if (d == nullptr) {
    const int why = errno;
    close(scan_fd);
    if (why == ENOMEM) allocation_failed();
    return found;
  }
  while (const dirent* entry = readdir(d)) {
    if (same_ignoring_ascii_case(entry->d_name, name) && std::strcmp(entry->d_name, name) != 0)
      found.emplace_back(entry->d_name);
  }
  closedir(d);
  std::sort(found.begin(), found.end());
  return found;
}

// Opens name in dir_fd when it is a regular file (or a link to one); otherwise -1, with the
// reason in why. Neither the open nor any read waits: a FIFO or a device never blocks the open,
// and a file whose reads would wait (a device's, linked in) fails them instead, which ends its
// text as any read error does.
int open_regular(int dir_fd, const char* name, OpenFailure& why) {
  why.file = name;
  const int fd = openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    why.error = errno;
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why.error = 0;
    close(fd);
    return -1;
  }
  return fd;
}

// Reads up to size bytes, over short reads; stops at the end of the file or at an error.
std::size_t read_full(int fd, unsigned char* out, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, out + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// The position where the next text byte goes: line slot and column.
struct Cursor {
  int line = 0;
  int col = 0;
};

// Places one text byte. At entry col <= 78, so ^A writes columns col and col + 1 <= 79 and every
// other store stays at or below column 78; the line end at 79 then overwrites column 79.
void cut_byte(Cursor& at, unsigned char byte) {
  char* slot = disp_text[at.line];
  if (byte == kControlLeadIn) {
    slot[at.col] = '^';
    slot[at.col + 1] = 'A';
    at.col += 2;
  } else if (byte == kCarriageReturn || byte == kSoftReturn) {
    slot[at.col] = '\0';
    ++at.line;
    at.col = 0;
    return;
  } else if (byte != kLineFeed) {
    slot[at.col++] = static_cast<char>(byte);
  }
  if (at.col >= kMaxLineLen) {
    slot[kMaxLineLen] = '\0';
    ++at.line;
    at.col = 0;
  }
}

// Cuts the text that follows the header, block by block, until the end of the file, a read error
// or a full buffer. A full buffer is noticed on the byte after the last line, which is dropped.
Cursor cut_text(int fd) {
  Cursor at;
  unsigned char block[kBlockSize];
  while (at.line < kMaxLines) {
    std::size_t got = read_full(fd, block, sizeof block);
    for (std::size_t i = 0; i < got; ++i) {
      if (at.line >= kMaxLines) return at;
      cut_byte(at, block[i]);
    }
    if (got < sizeof block) break;  // the end of the file, or an error ends the text alike
  }
  return at;
}

}  // namespace

void message_file_name(int16_t number, char* out, int size) {
  std::snprintf(out, static_cast<std::size_t>(size), "%d.msg", number);
}

int open_message_file(const char* dir, const char* name, OpenFailure* why) {
  OpenFailure exact;
  const int dir_fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) {
    const int error = errno;
    if (why != nullptr) *why = {name, error};
    return -1;
  }
  int fd = open_regular(dir_fd, name, exact);
  OpenFailure other;
  if (fd < 0) {
    // The scan lists regular files in any letter case, so any of them may be the one meant.
    for (const std::string& spelling : case_blind_matches(dir_fd, name)) {
      OpenFailure failed;
      fd = open_regular(dir_fd, spelling.c_str(), failed);
      if (fd >= 0) break;
      if (other.file.empty()) other = failed;
    }
  }
  close(dir_fd);
  if (fd < 0 && why != nullptr) *why = exact.error == ENOENT && !other.file.empty() ? other : exact;
  return fd;
}

int load_message(int fd) {
  // Bytes that did not arrive are zeroed, so a short file never shows an earlier header.
  unsigned char header[kHeaderSize] = {};
  read_full(fd, header, sizeof header);
  std::memcpy(&fido_msg, header, sizeof header);
  Cursor at = cut_text(fd);
  close(fd);
  disp_line = static_cast<int16_t>(at.line);
  disp_char = static_cast<int16_t>(at.col);
  return at.line;
}
