// What only the tests and the fuzz targets use of how cells look, apart from what the presenter
// uses (looks.h). Included by looks.cpp, which defines it. Part of the terminal presenter.
#pragma once

namespace terminal {

// The character shown for a byte: its code page 437 glyph when the locale is UTF-8 and the glyph
// takes one column, else its printable ASCII stand-in. Never a control character.
wchar_t glyph_of(unsigned char byte, bool utf8);

}  // namespace terminal
