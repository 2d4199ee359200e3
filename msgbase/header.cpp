// The stored message header record of the message loaded last, and how its fields are read.
#include "msgbase/header.h"

#include <cstring>

MsgHeader fido_msg{};

const char* const kAttributeLabels[16] = {
    " Priv",          " Crash",        " Rcvd",      " Sent",          " FileAttach", " InTransit",
    " Orphan",        " KillSent",     " Local",     " HoldPickup",    " xxxx",       " FREQ",
    " RetReceiptReq", " IsRetReceipt", " AUDIT_REQ", " FileUpdateReq",
};

void field_text(const char* field, std::size_t width, char* out) {
  // memchr bounds the search to the field, so a field without NUL never reads past its width.
  const void* nul = std::memchr(field, '\0', width);
  std::size_t len = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : width;
  std::memcpy(out, field, len);
  out[len] = '\0';
}
