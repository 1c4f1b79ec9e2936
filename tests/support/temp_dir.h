#pragma once
// A scratch folder for one test, removed with everything in it at the end.
//
// Names are the program's bytes, on Windows too: read as UTF-8 when valid, else as Windows-1250,
// with '/' and '\' both separating folders there.
#include <filesystem>
#include <string>

namespace brinkmoor::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder as the program names folders: ending in the system's separator.
  std::string dir() const;
  std::string file(const std::string& relative) const { return utf8(path_ / name(relative)); }
  // Writes bytes to a file below the folder, making its folders.
  void write(const std::string& relative, const std::string& bytes) const;
  std::string read(const std::string& relative) const;
  void mkdir(const std::string& relative) const;

  // A path as the program's bytes (UTF-8 on Windows), and the program's bytes as a path: on
  // Windows std::filesystem would take a std::string in the system's code page.
  static std::string utf8(const std::filesystem::path& path);
  static std::filesystem::path name(const std::string& bytes);

 private:
  std::filesystem::path path_;
};

// The bytes of a file of tests/data.
std::string test_data(const std::string& relative);
std::string test_data_path(const std::string& relative);

}  // namespace brinkmoor::test
