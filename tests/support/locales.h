// The locales of other character sets that the build makes for the tests (Latin-1, KOI8-R,
// EUC-JP, IBM437, IBM850 and CP1251, by localedef in the build tree), and taking one on in this
// process.
#pragma once

#include <string>

namespace support {

// Where the build makes them; a program finds them with LOCPATH set to it.
inline const std::string kLocaleDir = TARNWICK_LOCALE_DIR;

// Why a test in locale name cannot run (the build could not make it); empty when it can.
std::string locale_missing(const std::string& name);
// Makes name this process's LC_CTYPE locale, found among the build's locales or the system's;
// false when neither has it.
bool set_ctype(const char* name);

}  // namespace support
