// A temporary directory for a test, removed with everything in it when the test ends.
#pragma once

#include <string>
#include <string_view>

namespace support {

// A fresh directory under the system's temporary directory, removed when this goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory's absolute path.
  const std::string& path() const { return path_; }
  // The path of name inside the directory.
  std::string file(std::string_view name) const;
  // Writes bytes to the file name, replacing it.
  void write(std::string_view name, std::string_view bytes) const;

 private:
  std::string path_;
};

}  // namespace support
