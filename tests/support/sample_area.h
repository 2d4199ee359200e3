// The sample message area: a dozen invented messages, each showing something the viewer handles.
// The table is sample_area.cpp; make_sample writes it to sample/, the loader test checks that
// the committed sample/ is exactly what it gives, and the fuzz corpus starts from it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sample {

// One message of the area: its number (file number.msg) and every byte of its file.
struct Message {
  int16_t number;
  std::string bytes;
};

// Every message of the area, in number order.
std::vector<Message> sample_messages();

// Writes every message into dir (made when missing) as number.msg. Throws with the file name and
// the reason when a file cannot be written.
void write_sample_area(const std::filesystem::path& dir);

}  // namespace sample
