#pragma once
// Loaded faces and what has been learnt about their glyphs. Part of the font layer: the rest of
// the program includes font.h.
//
// A face file is opened once and shared by every size made of it, with the glyphs its characters
// map to; a sized face keeps its glyphs' advances, ink boxes and the coverage masks of small
// glyphs, since a signature draws the same few letters over and over. The most recently used
// sized faces and face files are kept for the run, within a budget.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/fonts/font.h"
#include "platform/fonts/font_match.h"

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

// The largest font file opened, or taken from the system as bytes. Real fonts stay far below (a
// collection of East Asian faces is some 50 MB); FreeType's streams count in 32 bits on Windows.
inline constexpr size_t kMaxFontFileBytes = size_t{1} << 30;

// One face file opened once; every size of it shares the FT_Face, and the glyphs its characters
// map to.
struct FaceFile {
  std::shared_ptr<FreeTypeLibrary> library;
  FT_Face face = nullptr;
  // The bytes of a face handed over in memory, which FreeType reads for as long as the face lives.
  std::shared_ptr<const std::string> data;

  // A face of a font file: from data when given, else from the file at path, read through the
  // file layer (FreeType's own opening takes a narrow path, which on Windows means the ANSI code
  // page, and would wait for ever on a FIFO). nullptr when it does not open as a face.
  static std::shared_ptr<FaceFile> open(std::shared_ptr<FreeTypeLibrary> library,
                                        const std::string& path,
                                        std::shared_ptr<const std::string> data, int index);

  FaceFile() = default;
  ~FaceFile() {
    if (face) FT_Done_Face(face);
  }
  FaceFile(const FaceFile&) = delete;
  FaceFile& operator=(const FaceFile&) = delete;

  // The glyph for a code point (0 when the face has none).
  FT_UInt glyph_index(char32_t cp) {
    auto it = glyph_of.find(cp);
    return it != glyph_of.end() ? it->second : look_up_glyph(cp);
  }

 private:
  FT_UInt look_up_glyph(char32_t cp);
  std::unordered_map<char32_t, FT_UInt> glyph_of;
  // The file a face opened by path reads from, which FreeType closes with the face.
  FT_StreamRec stream_{};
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

struct SizedFace;

// The budget's limits (FaceBudget below). A signature needs a few dozen kilobytes of faces.
inline constexpr size_t kFaceBudgetBytes = size_t{16} << 20;
inline constexpr size_t kMaxSizedFaces = 4096;
inline constexpr size_t kMaxSizeStates = 32;

// What the sized faces of a run hold between them, so that a script that changes fonts without
// end costs bounded memory. Learnt glyphs are small and dear to learn again (a size's first glyph
// runs the font's hinting programs), so the faces of many sizes are kept, and their bytes
// counted here; FreeType's own state for a size (some 20 KB) is kept only for the sizes that
// loaded a glyph last, and made again when a size that gave it up needs another glyph.
struct FaceBudget {
  size_t bytes = 0;                  // sized faces, their glyphs and masks, as estimated
  std::list<SizedFace*> with_state;  // faces holding FreeType's state, most recent first
};

// One face at one em height and synthetic style, with what has been learnt about its glyphs.
struct SizedFace {
  std::shared_ptr<FaceFile> file;
  std::shared_ptr<FaceBudget> budget;
  std::string path;
  int index = 0;
  int em = 0;
  bool embolden = false;
  bool transform = false;
  FT_Matrix matrix{0x10000, 0, 0, 0x10000};
  int ascent = 0;
  int descent = 0;
  std::unordered_map<FT_UInt, GlyphInfo> glyphs;

  SizedFace(std::shared_ptr<FaceFile> face_file, std::shared_ptr<FaceBudget> shared_budget);
  ~SizedFace();
  SizedFace(const SizedFace&) = delete;
  SizedFace& operator=(const SizedFace&) = delete;

  // Sets the face to this size and reads its metrics; false when FreeType refuses the size.
  bool set_up();

  // The glyph for a code point (0 when the face has none).
  FT_UInt glyph_index(char32_t cp) { return file->glyph_index(cp); }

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

  // The whole mask of a small glyph, made once; nullptr for a glyph too large to keep, or when
  // the budget is spent (the glyph is then rasterised where it is drawn).
  const std::vector<uint8_t>* cached_mask(FT_UInt gi, GlyphInfo& g);

  // Whether FreeType's state for this size is held (for tests).
  bool holds_state() const { return size_ != nullptr; }

 private:
  // Makes FreeType's state for this size when it was given up, and makes it the face's active
  // size.
  bool activate();
  void give_up_state();
  void learn(FT_UInt gi, GlyphInfo& g);
  void count(size_t bytes);
  bool mask_fits(int64_t bytes) const;

  FT_Size size_ = nullptr;
  std::list<SizedFace*>::iterator in_budget_;
  size_t counted_ = 0;  // bytes of this face in budget->bytes
};

struct Font::Impl {
  FontSpec spec;
  std::shared_ptr<SizedFace> face;
};

// Which face file, face, em height and synthetic style a sized face is.
struct SizedKey {
  std::string path;
  int index = 0;
  int em = 0;
  bool embolden = false;
  bool transform = false;
  int64_t matrix[4] = {0x10000, 0, 0, 0x10000};
  bool operator==(const SizedKey&) const = default;
};
struct SizedKeyHash {
  size_t operator()(const SizedKey& key) const;
};

// The faces loaded this run: the most recently used sized faces (within the budget) and face
// files are kept, and the files that did not open as a face remembered, so that a script that
// switches among fonts and sizes opens and learns nothing twice.
class LoadedFaces {
 public:
  static LoadedFaces& get();

  // The face an answer names at an em height; nullptr when its file does not open as a
  // scalable face, or FreeType refuses the size.
  std::shared_ptr<SizedFace> sized(const ResolvedFace& face, int em);

  // Forgets every face (fonts still in use keep theirs).
  void clear();

  // For tests: the sized faces kept, and the bytes that every living sized face holds.
  size_t sized_count() const { return sized_.size(); }
  size_t budget_bytes() const { return budget_->bytes; }

 private:
  using SizedList = std::list<std::shared_ptr<SizedFace>>;
  LoadedFaces();
  std::shared_ptr<FaceFile> face_file(const ResolvedFace& face);

  std::shared_ptr<FreeTypeLibrary> library_;
  std::shared_ptr<FaceBudget> budget_;
  SizedList sized_;  // most recently used first
  std::unordered_map<SizedKey, SizedList::iterator, SizedKeyHash> sized_index_;
  std::list<std::pair<std::pair<std::string, int>, std::shared_ptr<FaceFile>>> files_;
  std::set<std::pair<std::string, int>> unusable_files_;
};

}  // namespace brinkmoor
