// The locales the build makes for the tests: whether each is there, and taking one on.
#include "support/locales.h"

#include <unistd.h>

#include <clocale>
#include <cstdlib>

namespace support {

std::string locale_missing(const std::string& name) {
  if (::access((kLocaleDir + "/" + name + "/LC_CTYPE").c_str(), R_OK) == 0) return {};
  return "the build made no locale " + name + " (localedef or package locales missing)";
}

bool set_ctype(const char* name) {
  // LOCPATH is searched before the system's own locale directory, which stays in reach.
  ::setenv("LOCPATH", kLocaleDir.c_str(), 1);
  return std::setlocale(LC_CTYPE, name) != nullptr;
}

}  // namespace support
