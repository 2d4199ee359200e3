// Tests of the stored message header record: field offsets (against the header images the other
// tests write), integers, text fields, flag labels.
#include "msgbase/header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "support/golden.h"
#include "support/message_image.h"

namespace {

using namespace std::string_view_literals;

// The record a 190-byte image reads as.
MsgHeader header_from(const std::string& image) {
  MsgHeader h;
  std::memcpy(&h, image.data(), sizeof h);
  return h;
}

// The stored value of the 16-bit little-endian integer at offset of image.
int16_t le16_at(const std::string& image, std::size_t offset) {
  const auto lo = static_cast<unsigned char>(image[offset]);
  const auto hi = static_cast<unsigned char>(image[offset + 1]);
  return static_cast<int16_t>(lo | (hi << 8));
}

// The offsets are written out here rather than taken from the record, so that both the record
// and the image encoder the other tests use are held to the file layout.
TEST(Header, EveryFieldReadsBackFromItsFileOffset) {
  support::Header fields{"Marta", "Osric", "Subject", "05 Mar 94  21:14:07"};
  fields.timesRead = 1, fields.destNode = 2, fields.origNode = 3, fields.cost = 4;
  fields.origNet = 5, fields.destNet = 6, fields.fill = "FILLFILL", fields.replyTo = 7;
  fields.attribute = 0x0102, fields.nextReply = 9;
  const std::string image = support::header_image(fields);
  ASSERT_EQ(image.size(), kHeaderSize);
  const struct {
    std::size_t offset;
    std::string_view text;
  } texts[] = {{0, "Marta\0"sv},
               {36, "Osric\0"sv},
               {72, "Subject\0"sv},
               {144, "05 Mar 94  21:14:07\0"sv},
               {176, "FILLFILL"sv}};
  for (const auto& t : texts)
    EXPECT_EQ(image.substr(t.offset, t.text.size()), t.text) << "offset " << t.offset;
  using Field = Le16 MsgHeader::*;
  const struct {
    std::size_t offset;
    Field field;
    int16_t expected;
  } ints[] = {
      {164, &MsgHeader::timesRead, 1}, {166, &MsgHeader::destNode, 2},
      {168, &MsgHeader::origNode, 3},  {170, &MsgHeader::cost, 4},
      {172, &MsgHeader::origNet, 5},   {174, &MsgHeader::destNet, 6},
      {184, &MsgHeader::replyTo, 7},   {186, &MsgHeader::Attribute, 0x0102},
      {188, &MsgHeader::nextReply, 9},
  };
  for (const auto& f : ints)
    EXPECT_EQ(le16_at(image, f.offset), f.expected) << "offset " << f.offset;

  MsgHeader h = header_from(image);
  EXPECT_STREQ(h.fromUserName, "Marta");
  EXPECT_STREQ(h.toUserName, "Osric");
  EXPECT_STREQ(h.subject, "Subject");
  EXPECT_STREQ(h.DateTime, "05 Mar 94  21:14:07");
  for (const auto& f : ints) EXPECT_EQ((h.*f.field).value(), f.expected) << "offset " << f.offset;
  EXPECT_EQ(std::memcmp(h.fill, "FILLFILL", 8), 0);
}

TEST(Header, IntegersAreLittleEndianSigned) {
  const struct {
    unsigned char lo, hi;
    int16_t expected;
  } cases[] = {
      {0xFF, 0xFF, -1}, {0x00, 0x80, -32768}, {0xFF, 0x7F, 32767}, {0x34, 0x12, 0x1234},
      {0x01, 0x00, 1},  {0x00, 0x00, 0},      {0x18, 0xFC, -1000},
  };
  for (const auto& c : cases) {
    Le16 v{{c.lo, c.hi}};
    EXPECT_EQ(v.value(), c.expected) << int(c.lo) << " " << int(c.hi);
  }
}

TEST(Header, GlobalRecordStartsAllZero) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&fido_msg);
  for (std::size_t i = 0; i < kHeaderSize; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(Header, FieldTextStopsAtNulOrAtTheFieldWidth) {
  const struct {
    const char* bytes;  // the field followed by bytes that must never be shown
    std::size_t width;
    const char* expected;
  } cases[] = {
      {"abc\0def|beyond", 8, "abc"},
      {"\0abcdefg|beyond", 8, ""},
      {"abcdefgh|beyond", 8, "abcdefgh"},  // no NUL: all of the width, nothing beyond
      {"abcdefg\0|beyond", 8, "abcdefg"},  // width less one characters, then the NUL
      {"x|beyond", 1, "x"},
  };
  for (const auto& c : cases) {
    char out[64];
    std::memset(out, '#', sizeof out);
    field_text(c.bytes, c.width, out);
    EXPECT_STREQ(out, c.expected);
  }
}

TEST(Header, FieldTextOfAFullSubjectFieldWithoutNul) {
  MsgHeader h{};
  std::memset(h.subject, 'S', sizeof h.subject);
  std::memset(h.DateTime, 'D', sizeof h.DateTime);  // the field after it
  char out[sizeof h.subject + 1];
  field_text(h.subject, sizeof h.subject, out);
  EXPECT_EQ(std::string(out), std::string(72, 'S'));
}

// The label of each status bit, in bit order, as tests/golden/attribute_labels.txt has them.
TEST(Header, AttributeLabelsAreTheGoldenOnes) {
  std::string labels;
  for (int bit = 0; bit < 16; ++bit)
    labels += "bit " + std::to_string(bit) + ": \"" + kAttributeLabels[bit] + "\"\n";
  EXPECT_EQ(support::golden_mismatch("attribute_labels.txt", labels), "");
}

}  // namespace
