#include "support/temp_dir.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/files/files.h"
#include "platform/text/encoding.h"

namespace brinkmoor::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  const auto base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("brinkmoor-test-" + std::to_string(rd()));
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Windows removes no read-only file: whatever a test made read-only is made writable first.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    if (!it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::dir() const {
  return utf8(path_) + path_separator();
}

std::string TempDir::utf8(const fs::path& path) {
#ifdef _WIN32
  const std::wstring text = path.wstring();
  return from_utf16(std::u16string(text.begin(), text.end()));
#else
  return path.string();
#endif
}

fs::path TempDir::name(const std::string& bytes) {
#ifdef _WIN32
  const std::u16string text = to_utf16(bytes);
  return fs::path(std::wstring(text.begin(), text.end()));
#else
  return fs::path(bytes);
#endif
}

void TempDir::write(const std::string& relative, const std::string& bytes) const {
  const auto p = path_ / name(relative);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::read(const std::string& relative) const {
  std::ifstream in(path_ / name(relative), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void TempDir::mkdir(const std::string& relative) const {
  fs::create_directories(path_ / name(relative));
}

std::string test_data_path(const std::string& relative) {
  return std::string(BRINKMOOR_TEST_DATA) + "/" + relative;
}

std::string test_data(const std::string& relative) {
  std::ifstream in(test_data_path(relative), std::ios::binary);
  if (!in) throw std::runtime_error("missing test data: " + relative);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace brinkmoor::test
