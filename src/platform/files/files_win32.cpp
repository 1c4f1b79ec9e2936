// Files on Windows: a first version that builds; the file layer's promises are not kept yet.
#include <windows.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "platform/files/files.h"

namespace brinkmoor {

char path_separator() {
  return '\\';
}

std::string working_directory() {
  return ".";
}

std::optional<std::vector<DirEntry>> list_directory(const std::string&) {
  return std::nullopt;
}

bool file_exists(const std::string&) {
  return false;
}

bool remove_file(const std::string&) {
  return false;
}

bool make_directory(const std::string&) {
  return false;
}

int64_t file_mtime(const std::string&) {
  return 0;
}

bool set_file_mtime(const std::string&, int64_t) {
  return false;
}

int64_t now_seconds() {
  return static_cast<int64_t>(std::time(nullptr));
}

void sleep_ms(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::optional<PathInfo> path_info(const std::string&) {
  return std::nullopt;
}

std::optional<std::string> read_file(const std::string&, size_t) {
  return std::nullopt;
}

std::FILE* open_regular_file(const std::string&, size_t, LinkPolicy, OpenFailure* failure) {
  if (failure != nullptr) *failure = OpenFailure::Other;
  return nullptr;
}

void remove_leftover_temp_files(const std::string&) {}

void set_stray_temp_name_notice(std::function<void(const std::string& path)>) {}

AtomicFileWriter::AtomicFileWriter(std::string target, unsigned mode, Durability durability)
    : target_(std::move(target)), mode_(mode), durability_(durability) {}

AtomicFileWriter::~AtomicFileWriter() {
  discard();
}

void AtomicFileWriter::discard() {}

bool AtomicFileWriter::commit() {
  return false;
}

std::string temp_directory() {
  return {};
}

ScratchFile::ScratchFile(const std::string&, std::string_view) {}

ScratchFile::~ScratchFile() = default;

bool write_file_atomically(const std::string&, std::string_view, unsigned,
                           AtomicFileWriter::Durability, ExistingMode) {
  return false;
}

}  // namespace brinkmoor
