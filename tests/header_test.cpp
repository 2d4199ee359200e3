// Tests of the stored message header record: field offsets, integers, text fields, flag labels.
#include "msgbase/header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The record a 190-byte image reads as.
MsgHeader header_from(const std::string& image) {
  MsgHeader h;
  std::memcpy(&h, image.data(), sizeof h);
  return h;
}

void put16(std::string& image, std::size_t offset, unsigned value) {
  image[offset] = static_cast<char>(value & 0xFF);
  image[offset + 1] = static_cast<char>(value >> 8);
}

TEST(Header, EveryFieldReadsBackFromItsFileOffset) {
  std::string image(kHeaderSize, '\0');
  image.replace(0, 5, "Marta");
  image.replace(36, 5, "Osric");
  image.replace(72, 7, "Subject");
  image.replace(144, 19, "05 Mar 94  21:14:07");
  const struct {
    std::size_t offset;
    Le16 MsgHeader::*field;
    int16_t expected;
  } ints[] = {
      {164, &MsgHeader::timesRead, 1}, {166, &MsgHeader::destNode, 2},
      {168, &MsgHeader::origNode, 3},  {170, &MsgHeader::cost, 4},
      {172, &MsgHeader::origNet, 5},   {174, &MsgHeader::destNet, 6},
      {184, &MsgHeader::replyTo, 7},   {186, &MsgHeader::Attribute, 0x0102},
      {188, &MsgHeader::nextReply, 9},
  };
  for (const auto& f : ints) put16(image, f.offset, static_cast<uint16_t>(f.expected));
  image.replace(176, 8, "FILLFILL");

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

TEST(Header, AttributeLabelsInBitOrder) {
  const char* const expected[16] = {
      " Priv",          " Crash",        " Rcvd",      " Sent",
      " FileAttach",    " InTransit",    " Orphan",    " KillSent",
      " Local",         " HoldPickup",   " xxxx",      " FREQ",
      " RetReceiptReq", " IsRetReceipt", " AUDIT_REQ", " FileUpdateReq",
  };
  for (int bit = 0; bit < 16; ++bit) EXPECT_STREQ(kAttributeLabels[bit], expected[bit]) << bit;
}

}  // namespace
