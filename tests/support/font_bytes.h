#pragma once
// The bytes of the font file a loaded Font draws from, for tests that open the same face with
// FreeType by themselves: a path on Linux and for Windows' listed fonts, the bytes that GDI
// handed over otherwise.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/fonts/font.h"
#include "platform/fonts/font_faces.h"

namespace brinkmoor::test {

inline std::string face_file_bytes(const Font& font) {
  const FaceFile& file = *font.impl().face->file;
  if (file.data) return *file.data;
  const std::string& path = font.file();
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())),
                   std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace brinkmoor::test
