// What only the tests and the fuzz targets use of the message number scan, apart from what the
// program uses (scan.h). Included by scan.cpp, which defines it.
#pragma once

#include <cstdint>

// The message number of a file name: leading white space, one optional sign and decimal digits
// read as atol reads them in 32 bits, then the low 16 bits as a signed number; no digits give 0.
int16_t number_of_name(const char* name);

// Whether a directory entry name is listed: ends in ".msg" in any letter case, no leading dot.
bool is_message_name(const char* name);
