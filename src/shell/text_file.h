#pragma once
// Text files (or text in memory) read line by line through a 4096-byte buffer, and written line
// by line into memory, then in one piece. Lines end at LF, CR, CR LF or a NUL byte when read, and
// are written with CR LF.
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/files/files.h"

namespace brinkmoor {

class TextFileReader {
 public:
  TextFileReader() = default;
  ~TextFileReader();
  TextFileReader(const TextFileReader&) = delete;
  TextFileReader& operator=(const TextFileReader&) = delete;

  // The file must be a regular file of at most max_bytes: a folder, a FIFO or a device in its
  // place is refused like a missing file (it could block the run or never end); open_failure()
  // tells the two apart. Should the file grow while it is read, reading ends at max_bytes.
  bool open(const std::string& path, size_t max_bytes);
  // Why the last open() failed; OpenFailure::None after one that succeeded.
  OpenFailure open_failure() const { return open_failure_; }
  // True once reading the file failed (an I/O error) or found it grown past max_bytes: the lines
  // read are not the whole file. A caller that would write the file back must not.
  bool incomplete() const { return incomplete_; }
  // Reads the lines of bytes in memory by the same rules; the bytes must outlive the reading.
  void open_bytes(std::string_view bytes);
  bool is_open() const { return file_ != nullptr; }
  // The next line without its ending; empty text at the end of the file.
  std::string read_line();
  // The same into line, whose storage is reused (the scrapers read pages line by line).
  void read_line(std::string& line);
  // True when no byte is left to read.
  bool at_end_of_file();
  void close();

 private:
  bool fill();
  std::FILE* file_ = nullptr;
  char buffer_[4096];
  const char* data_ = buffer_;  // buffer_, or the bytes given to open_bytes
  size_t pos_ = 0;
  size_t len_ = 0;
  size_t left_ = 0;  // bytes that may still be read
  OpenFailure open_failure_ = OpenFailure::None;
  bool incomplete_ = false;
};

// Writes a new file. Nothing is visible under the target name until close() succeeds: the
// lines are gathered, then written to a temporary file that is flushed to disk and renamed over
// the target, so a failed or interrupted write leaves the previous file intact. A target that
// already holds exactly these lines (and the mode) is not rewritten.
class TextFileWriter {
 public:
  // mode: permission bits of the file (0600 for files holding passwords).
  void create(const std::string& path, unsigned mode = 0644);
  // Writes text as one line: the bytes that would end a line when it is read (LF, CR, NUL) are
  // left out.
  void write_line(const std::string& text);
  // True when every line reached the disk and the file holds them under the target's name.
  bool close();

 private:
  std::string path_;
  unsigned mode_ = 0644;
  std::string text_;
  bool open_ = false;
};

}  // namespace brinkmoor
