// The message number list: every "*.msg" file of a directory, by the number its name begins with.
#pragma once

#include <cstdint>
#include <vector>

// The sorted message numbers; entries 0 to count - 1 are the ones found by find_em.
extern std::vector<int16_t> msg_numbers;

// Sort comparison of two table entries given by address: the sign of first minus second.
int iComp(const void* a, const void* b);

// Reports a failed allocation of the C library's (opendir's, say) as operator new reports its
// own: through the new handler when one is set, else by throwing std::bad_alloc.
[[noreturn]] void allocation_failed();

// Scans dir once for regular files (or links to them) named "*.msg", fills msg_numbers with
// their numbers sorted ascending (duplicates kept) and returns the count; 0 when none. A
// directory that cannot be read for want of memory is an allocation failure, not an empty one.
// When error is given it gets why the directory could not be opened or read to its end (an
// errno value), or 0 when it was read whole; the scan keeps what it found before the failure.
long find_em(const char* dir, int* error);
