#include "shell/text_file.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace brinkmoor {
namespace {

// LF, CR and NUL end a line. One comparison a byte instead of three: every byte of a page
// passes here.
bool is_line_end(char c) {
  static constexpr auto kTable = [] {
    std::array<bool, 256> t{};
    t['\n'] = t['\r'] = t['\0'] = true;
    return t;
  }();
  return kTable[static_cast<unsigned char>(c)];
}

}  // namespace

TextFileReader::~TextFileReader() {
  close();
}

bool TextFileReader::open(const std::string& path, size_t max_bytes) {
  close();
  file_ = open_regular_file(path, max_bytes, LinkPolicy::Follow, &open_failure_);
  incomplete_ = false;
  data_ = buffer_;
  pos_ = len_ = 0;
  left_ = max_bytes;
  return file_ != nullptr;
}

void TextFileReader::open_bytes(std::string_view bytes) {
  close();
  open_failure_ = OpenFailure::None;
  incomplete_ = false;
  // The bytes are the one and only buffer: once it is read, fill() finds no file to refill it.
  data_ = bytes.data();
  len_ = bytes.size();
}

void TextFileReader::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  data_ = buffer_;
  pos_ = len_ = 0;
}

bool TextFileReader::fill() {
  if (pos_ < len_) return true;
  if (file_ == nullptr) return false;
  pos_ = 0;
  if (left_ == 0) {
    // The limit is reached: one byte more shows a file that grew past it meanwhile.
    char extra = 0;
    len_ = 0;
    if (!incomplete_ && std::fread(&extra, 1, 1, file_) == 1) incomplete_ = true;
  } else {
    len_ = std::fread(buffer_, 1, std::min(sizeof buffer_, left_), file_);
    left_ -= len_;
  }
  if (std::ferror(file_)) incomplete_ = true;
  return len_ > 0;
}

bool TextFileReader::at_end_of_file() {
  return !fill();
}

std::string TextFileReader::read_line() {
  std::string line;
  read_line(line);
  return line;
}

void TextFileReader::read_line(std::string& line) {
  line.clear();
  while (fill()) {
    // Copy the run up to the next line end in one piece, so long lines cost linear time.
    const char* start = data_ + pos_;
    const size_t avail = len_ - pos_;
    size_t n = 0;
    while (n < avail && !is_line_end(start[n])) ++n;
    line.append(start, n);
    pos_ += n;
    if (pos_ == len_) continue;  // no line end in this buffer yet
    const char end = data_[pos_++];
    if (end == '\r' && fill() && data_[pos_] == '\n') ++pos_;
    return;
  }
}

void TextFileWriter::create(const std::string& path, unsigned mode) {
  path_ = path;
  mode_ = mode;
  text_.clear();
  open_ = true;
}

void TextFileWriter::write_line(const std::string& text) {
  if (!open_) return;
  // A byte that ends a line when the file is read would make two lines of this one, and every
  // later line of a positional file would be read as the one before it.
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!is_line_end(text[i])) continue;
    text_.append(text, start, i - start);
    start = i + 1;
  }
  text_.append(text, start, std::string::npos);
  text_ += "\r\n";
}

bool TextFileWriter::close() {
  if (!open_) return false;
  open_ = false;
  const bool ok = write_file_atomically(path_, text_, mode_, AtomicFileWriter::Durability::Synced);
  text_.clear();
  return ok;
}

}  // namespace brinkmoor
