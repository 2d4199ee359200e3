// Stored message files made byte by byte: the 190-byte header image at the offsets of the header
// record, for the tests, the fuzz seeds, the benchmarks and the sample area.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace support {

// The fields of a stored header, in file order. Integers keep their low 16 bits, so a negative
// number and its unsigned bit pattern store alike.
struct Header {
  std::string_view from{}, to{}, subject{}, date{};
  int timesRead = 0, destNode = 0, origNode = 0, cost = 0, origNet = 0, destNet = 0;
  std::string_view fill{};  // the eight unused bytes
  int replyTo = 0, attribute = 0, nextReply = 0;
};

// The 190-byte header image of h: each text copied into its field byte by byte, with no NUL
// added when it fills the field, integers little-endian, the rest zero. Throws
// std::length_error when a text is longer than its field.
std::string header_image(const Header& h);
// A header with the given text fields and zero integers, followed by text.
std::string message_image(std::string_view from, std::string_view to, std::string_view subject,
                          std::string_view text);
// Stores the low 16 bits of value at bytes[offset] as a little-endian integer.
void put_le16(std::string& bytes, std::size_t offset, int value);

}  // namespace support
