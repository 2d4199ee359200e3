// What only the tests, the fuzz targets and the benchmarks use of the emulated console, apart
// from what the program uses (conio.h). Included by conio.cpp, which defines it.
#pragma once

namespace conio {

// Puts a fresh screen in place: blank cells in light grey, whole-screen window, cursor at (1, 1),
// no half-read special key.
void reset_screen();

}  // namespace conio
