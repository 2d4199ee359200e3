// The message number list: scans a directory for "*.msg" files and sorts their numbers.
#include "msgbase/scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "msgbase/scan_internal.h"

std::vector<int16_t> msg_numbers;

namespace {

bool is_space(unsigned char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether the entry is a regular file, or a symbolic link that leads to one.
bool is_regular_entry(int dir_fd, const dirent* entry) {
  if (entry->d_type == DT_REG) return true;
  struct stat st;
  if (fstatat(dir_fd, entry->d_name, &st, 0) != 0) return false;  // dangling link, gone, ...
  return S_ISREG(st.st_mode);
}

}  // namespace

int16_t number_of_name(const char* name) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
  while (is_space(*p)) ++p;
  bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  // Unsigned arithmetic wraps exactly as the 32-bit accumulation does, without overflow.
  uint32_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<uint32_t>(*p - '0');
  if (negative) value = 0u - value;
  return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFFu));
}

bool is_message_name(const char* name) {
  static const char kSuffix[] = ".msg";
  std::size_t len = std::strlen(name);
  if (name[0] == '.' || len < sizeof kSuffix - 1) return false;  // dot files are hidden
  const char* tail = name + len - (sizeof kSuffix - 1);
  for (std::size_t i = 0; kSuffix[i] != '\0'; ++i) {
    if (ascii_lower(tail[i]) != kSuffix[i]) return false;
  }
  return true;
}

int iComp(const void* a, const void* b) {
  int first = *static_cast<const int16_t*>(a);
  int second = *static_cast<const int16_t*>(b);
  return (first > second) - (first < second);
}

void allocation_failed() {
  if (std::new_handler handler = std::get_new_handler()) handler();
  throw std::bad_alloc();
}

long find_em(const char* dir, int* error) {
  msg_numbers.clear();
  DIR* d = opendir(dir);
  if (d == nullptr && errno == ENOMEM) allocation_failed();
  int failure = d == nullptr ? errno : 0;
  if (d != nullptr) {
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(d);
      if (entry == nullptr) {  // the end, or an error that ends the scan the same way
        failure = errno;
        break;
      }
      if (is_message_name(entry->d_name) && is_regular_entry(dirfd(d), entry)) {
        msg_numbers.push_back(number_of_name(entry->d_name));
      }
    }
    closedir(d);
  }
  if (error != nullptr) *error = failure;
  if (!msg_numbers.empty())
    std::qsort(msg_numbers.data(), msg_numbers.size(), sizeof(int16_t), iComp);
  return static_cast<long>(msg_numbers.size());
}
