#pragma once
// Loaded faces and what has been learnt about their glyphs. Part of the font layer: the rest of
// the program includes font.h.
//
// A face file is opened once and shared by every size made of it; a sized face keeps its
// glyphs' indices, advances, ink boxes and the coverage masks of small glyphs, since a signature
// draws the same few letters over and over. The most recently used sized faces and face files
// are kept for the run.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/font.h"
#include "platform/font_match.h"

namespace brinkmoor {

// The FreeType library, shared by the faces opened with it so that it outlives them.
struct FreeTypeLibrary {
  FT_Library ft = nullptr;
  FreeTypeLibrary() {
    if (FT_Init_FreeType(&ft) != 0) ft = nullptr;
  }
  ~FreeTypeLibrary() {
    if (ft) FT_Done_FreeType(ft);
  }
  FreeTypeLibrary(const FreeTypeLibrary&) = delete;
  FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;
};

// One face file opened once; every size of it shares the FT_Face.
struct FaceFile {
  std::shared_ptr<FreeTypeLibrary> library;
  FT_Face face = nullptr;
  FaceFile() = default;
  ~FaceFile() {
    if (face) FT_Done_Face(face);
  }
  FaceFile(const FaceFile&) = delete;
  FaceFile& operator=(const FaceFile&) = delete;
};

struct GlyphInfo {
  bool loaded = false;
  bool empty = true;
  int32_t advance = 0;
  // Pixel box of the ink relative to the pen on the baseline, y pointing up: x0..x1, y0..y1.
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool have_mask = false;
  std::vector<uint8_t> mask;  // (x1 - x0) × (y1 - y0), rows from the top
};

// One face at one em height and synthetic style, with what has been learnt about its glyphs.
struct SizedFace {
  std::shared_ptr<FaceFile> file;
  FT_Size size = nullptr;
  std::string path;
  int index = 0;
  int em = 0;
  bool embolden = false;
  bool transform = false;
  FT_Matrix matrix{0x10000, 0, 0, 0x10000};
  int ascent = 0;
  int descent = 0;
  std::unordered_map<char32_t, FT_UInt> glyph_of;
  std::unordered_map<FT_UInt, GlyphInfo> glyphs;
  size_t mask_bytes = 0;

  SizedFace() = default;
  ~SizedFace();
  SizedFace(const SizedFace&) = delete;
  SizedFace& operator=(const SizedFace&) = delete;

  // The glyph for a code point (0 when the face has none).
  FT_UInt glyph_index(char32_t cp) {
    auto it = glyph_of.find(cp);
    return it != glyph_of.end() ? it->second : look_up_glyph(cp);
  }

  // A glyph's advance and ink box, learnt on its first use.
  GlyphInfo& glyph(FT_UInt gi) {
    GlyphInfo& g = glyphs[gi];
    if (!g.loaded) learn(gi, g);
    return g;
  }

  // Loads a glyph's outline into the face's slot at this size; false when it has none.
  bool load_outline(FT_UInt glyph);

  // Rasterises columns c0..c1 and rows r0..r1 (from the top) of a glyph's mask into out. The
  // outline must be in the slot (load_outline).
  void rasterise(const GlyphInfo& g, int32_t c0, int32_t r0, int32_t c1, int32_t r1,
                 std::vector<uint8_t>& out);

  // The whole mask of a small glyph, made once; nullptr for a glyph too large to keep.
  const std::vector<uint8_t>* cached_mask(FT_UInt gi, GlyphInfo& g);

 private:
  FT_UInt look_up_glyph(char32_t cp);
  void learn(FT_UInt gi, GlyphInfo& g);
};

struct Font::Impl {
  FontSpec spec;
  std::shared_ptr<SizedFace> face;
};

// The faces loaded this run: the most recently used sized faces and face files are kept, so
// that switching back and forth between a few fonts opens nothing twice.
class LoadedFaces {
 public:
  static LoadedFaces& get();

  // The face an answer names at an em height; nullptr when its file does not open as a
  // scalable face.
  std::shared_ptr<SizedFace> sized(const ResolvedFace& face, int em);

  // Forgets every face (fonts still in use keep theirs).
  void clear();

 private:
  LoadedFaces();
  std::shared_ptr<FaceFile> face_file(const std::string& path, int index);

  std::shared_ptr<FreeTypeLibrary> library_;
  std::list<std::shared_ptr<SizedFace>> sized_;
  std::list<std::pair<std::pair<std::string, int>, std::shared_ptr<FaceFile>>> files_;
};

}  // namespace brinkmoor
