// Stored message files made byte by byte, at the offsets of the header record.
#include "support/message_image.h"

#include <cstddef>
#include <stdexcept>
#include <utility>

#include "msgbase/header.h"

namespace support {

std::string header_image(const Header& h) {
  // Starting from zeros gives a text shorter than its field its closing NUL and leaves fields with
  // no value at zero.
  std::string image(kHeaderSize, '\0');
  const struct {
    std::size_t offset, width;
    std::string_view text;
  } texts[] = {
      {offsetof(MsgHeader, fromUserName), sizeof MsgHeader::fromUserName, h.from},
      {offsetof(MsgHeader, toUserName), sizeof MsgHeader::toUserName, h.to},
      {offsetof(MsgHeader, subject), sizeof MsgHeader::subject, h.subject},
      {offsetof(MsgHeader, DateTime), sizeof MsgHeader::DateTime, h.date},
      {offsetof(MsgHeader, fill), sizeof MsgHeader::fill, h.fill},
  };
  for (const auto& t : texts) {
    // A text exactly as wide as its field passes; a longer one would overwrite the field after it.
    if (t.text.size() > t.width)
      throw std::length_error("header field too long: " + std::string(t.text));
    // As many bytes go out as come in, so the image keeps its size and the later offsets stay
    // right.
    image.replace(t.offset, t.text.size(), t.text);
  }
  const std::pair<std::size_t, int> ints[] = {
      {offsetof(MsgHeader, timesRead), h.timesRead}, {offsetof(MsgHeader, destNode), h.destNode},
      {offsetof(MsgHeader, origNode), h.origNode},   {offsetof(MsgHeader, cost), h.cost},
      {offsetof(MsgHeader, origNet), h.origNet},     {offsetof(MsgHeader, destNet), h.destNet},
      {offsetof(MsgHeader, replyTo), h.replyTo},     {offsetof(MsgHeader, Attribute), h.attribute},
      {offsetof(MsgHeader, nextReply), h.nextReply},
  };
  for (const auto& [offset, value] : ints) put_le16(image, offset, value);
  return image;
}

std::string message_image(std::string_view from, std::string_view to, std::string_view subject,
                          std::string_view text) {
  // The text follows as given, with no NUL added; a caller that wants one puts it in text.
  return header_image({.from = from, .to = to, .subject = subject}) + std::string(text);
}

// Both bytes must already exist: the string is not grown and the offset is not checked.
void put_le16(std::string& bytes, std::size_t offset, int value) {
  // For example 451, 0x01C3, is stored as C3 01, and -1 as FF FF.
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

}  // namespace support
