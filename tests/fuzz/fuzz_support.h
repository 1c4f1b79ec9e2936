#pragma once
// What the fuzz targets share: a check that turns a broken promise into a crash (which libFuzzer
// reports and the replay test fails on), and a scratch folder for readers that take a path.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace brinkmoor::fuzz {

inline void require(bool holds, const char* promise) {
  if (holds) return;
  std::fprintf(stderr, "broken promise: %s\n", promise);
  std::abort();
}

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// A folder of the process's own, removed when it ends. It lies in memory where the system has
// such a folder: a target rewrites its file for every input, and on a disk that discards freed
// blocks each rewrite costs milliseconds.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::error_code ec;
    const std::filesystem::path in_memory = "/dev/shm";
    const std::filesystem::path base = std::filesystem::is_directory(in_memory, ec)
                                           ? in_memory
                                           : std::filesystem::temp_directory_path();
    std::random_device random;
    path_ = base / ("brinkmoor-fuzz-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline const std::filesystem::path& scratch_folder() {
  static const ScratchFolder folder;
  return folder.path();
}

// Writes the input as a file of the scratch folder and gives its path.
inline std::string write_scratch_file(const std::string& name, std::string_view bytes) {
  const std::filesystem::path path = scratch_folder() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  require(!out.fail(), "the scratch file is written");
  return path.string();
}

}  // namespace brinkmoor::fuzz
