// The 190-byte stored message header, laid out exactly as it stands at the start of a file.
#pragma once

#include <cstddef>
#include <cstdint>

// A 16-bit little-endian two's complement integer as stored in the file, on any host.
struct Le16 {
  unsigned char bytes[2];
  // The stored value as a signed number.
  int16_t value() const { return static_cast<int16_t>(bytes[0] | (bytes[1] << 8)); }
};

struct MsgHeader {
  char fromUserName[36];
  char toUserName[36];
  char subject[72];
  char DateTime[20];
  Le16 timesRead;
  Le16 destNode;
  Le16 origNode;
  Le16 cost;
  Le16 origNet;
  Le16 destNet;
  unsigned char fill[8];
  Le16 replyTo;
  Le16 Attribute;
  Le16 nextReply;
};

inline constexpr std::size_t kHeaderSize = 190;
static_assert(sizeof(MsgHeader) == kHeaderSize);
static_assert(offsetof(MsgHeader, fromUserName) == 0);
static_assert(offsetof(MsgHeader, toUserName) == 36);
static_assert(offsetof(MsgHeader, subject) == 72);
static_assert(offsetof(MsgHeader, DateTime) == 144);
static_assert(offsetof(MsgHeader, timesRead) == 164);
static_assert(offsetof(MsgHeader, destNode) == 166);
static_assert(offsetof(MsgHeader, origNode) == 168);
static_assert(offsetof(MsgHeader, cost) == 170);
static_assert(offsetof(MsgHeader, origNet) == 172);
static_assert(offsetof(MsgHeader, destNet) == 174);
static_assert(offsetof(MsgHeader, fill) == 176);
static_assert(offsetof(MsgHeader, replyTo) == 184);
static_assert(offsetof(MsgHeader, Attribute) == 186);
static_assert(offsetof(MsgHeader, nextReply) == 188);

// The header of the message loaded last; all zero before the first load.
extern MsgHeader fido_msg;

// The status line label of each Attribute bit, bit 0 first; each begins with a space.
extern const char* const kAttributeLabels[16];

// Copies a text field up to its first NUL, or all of its width when it holds none, into out
// (which has room for width + 1 bytes) and terminates it. Never reads beyond the field.
void field_text(const char* field, std::size_t width, char* out);
