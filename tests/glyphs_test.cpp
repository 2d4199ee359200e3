// Unit tests of the code page 437 tables: known glyphs, and that neither table holds a control.
#include "console/glyphs.h"

#include <gtest/gtest.h>

namespace {

TEST(Glyphs, KnownEntries) {
  const struct {
    int byte;
    char32_t glyph;
    char ascii;
  } cases[] = {
      {0x00, U' ', ' '}, {0x01, U'☺', 'o'}, {0x07, U'•', '*'},      {0x0A, U'◙', '#'},
      {0x1B, U'←', '<'}, {0x7F, U'⌂', '^'}, {0xC4, U'─', '-'},      {0xB3, U'│', '|'},
      {0xCD, U'═', '='}, {0xC5, U'┼', '+'}, {0xDB, U'█', '#'},      {0xB0, U'░', ':'},
      {0x82, U'é', 'e'}, {0x8E, U'Ä', 'A'}, {0xE1, U'ß', 'B'},      {0xE6, U'µ', 'u'},
      {0xF9, U'∙', '.'}, {0xFA, U'·', '.'}, {0xFF, U'\u00A0', ' '},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.byte);
    EXPECT_EQ(conio::kCp437Unicode[c.byte], c.glyph);
    EXPECT_EQ(conio::kCp437Ascii[c.byte], c.ascii);
  }
}

TEST(Glyphs, NoEntryIsAControlCharacter) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char32_t u = conio::kCp437Unicode[b];
    EXPECT_FALSE(u < 0x20 || (u >= 0x7F && u <= 0x9F)) << "C0, DEL or C1 control";
    EXPECT_LE(u, 0xFFFFu);
    const char a = conio::kCp437Ascii[b];
    EXPECT_TRUE(a >= 0x20 && a <= 0x7E);
  }
}

TEST(Glyphs, PrintableAsciiMapsToItself) {
  for (int b = 0x20; b <= 0x7E; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(conio::kCp437Unicode[b], static_cast<char32_t>(b));
    EXPECT_EQ(conio::kCp437Ascii[b], static_cast<char>(b));
  }
}

// Each of the 256 bytes has its own glyph, except 0x00 and 0x20 which are both blank.
TEST(Glyphs, GlyphsAreDistinctApartFromTheBlank) {
  for (int a = 1; a < 256; ++a) {
    for (int b = a + 1; b < 256; ++b) {
      if (a == 0x20 || b == 0x20) continue;
      EXPECT_NE(conio::kCp437Unicode[a], conio::kCp437Unicode[b]) << a << " and " << b;
    }
  }
}

}  // namespace
