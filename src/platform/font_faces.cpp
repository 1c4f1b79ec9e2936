/*
 * Opens font files through one shared FreeType library and keeps two most-recently-used lists, one
 * of face files keyed by path and index and one of sized faces keyed by path, index, em,
 * emboldening and matrix, each trimmed from the back past 16 entries. Each sized face owns an
 * FT_Size on the shared FT_Face. Every glyph load activates that size and sets the transform for
 * that load only. The face's glyph slot is therefore shared state: rasterise must directly follow
 * load_outline for the same glyph. Advances, ink boxes and small masks are learnt once per glyph,
 * and the masks are counted against a per-face byte total.
 */
#include "platform/font_faces.h"

#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_SIZES_H
#include FT_BITMAP_H

#include <cmath>

namespace brinkmoor {

namespace {

// Glyph coverage masks up to this size are kept after the first use; larger glyphs (huge font
// sizes) are rasterised afresh, and only the part that lies on the picture.
constexpr int64_t kMaxCachedMaskBytes = 128 * 128;
// Per sized face; when a new mask would pass this, cached_mask throws away every mask the face
// holds.
constexpr size_t kMaxCachedMaskTotal = size_t{8} << 20;
// At this count the whole code-point map is emptied rather than trimmed.
constexpr size_t kMaxCachedCodePoints = 65536;
constexpr size_t kMaxSizedFaces = 16;
constexpr size_t kMaxFaceFiles = 16;

struct SizedKey {
  std::string path;
  int index = 0;
  int em = 0;
  bool embolden = false;
  bool transform = false;
  FT_Matrix matrix{};
  // The matrix is compared only when transform is set, so untransformed faces match whatever
  // matrix they store.
  bool matches(const SizedFace& f) const {
    return f.path == path && f.index == index && f.em == em && f.embolden == embolden &&
           f.transform == transform &&
           (!transform || (f.matrix.xx == matrix.xx && f.matrix.xy == matrix.xy &&
                           f.matrix.yx == matrix.yx && f.matrix.yy == matrix.yy));
  }
};

FT_Matrix ft_matrix(const ResolvedFace& face) {
  return FT_Matrix{static_cast<FT_Fixed>(face.matrix[0]), static_cast<FT_Fixed>(face.matrix[1]),
                   static_cast<FT_Fixed>(face.matrix[2]), static_cast<FT_Fixed>(face.matrix[3])};
}

}  // namespace

SizedFace::~SizedFace() {
  if (size) FT_Done_Size(size);
}

bool SizedFace::load_outline(FT_UInt glyph) {
  FT_Face face = file->face;
  // Sized faces of one file share an FT_Face, whose active size another sized face may have
  // switched.
  if (FT_Activate_Size(size) != 0) return false;
  FT_Matrix m = matrix;
  FT_Set_Transform(face, transform ? &m : nullptr, nullptr);
  const FT_Error error = FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL);
  // The transform is cleared so that later loads through the same FT_Face by other sized faces
  // come out untransformed.
  FT_Set_Transform(face, nullptr, nullptr);
  if (error != 0) return false;
  if (embolden) FT_GlyphSlot_Embolden(face->glyph);
  return face->glyph->format == FT_GLYPH_FORMAT_OUTLINE;
}

FT_UInt SizedFace::look_up_glyph(char32_t cp) {
  if (glyph_of.size() >= kMaxCachedCodePoints) glyph_of.clear();
  const FT_UInt gi = FT_Get_Char_Index(file->face, cp);
  glyph_of.emplace(cp, gi);
  return gi;
}

void SizedFace::learn(FT_UInt gi, GlyphInfo& g) {
  g.loaded = true;
  if (!load_outline(gi)) return;
  const FT_GlyphSlot slot = file->face->glyph;
  // The advance is in 26.6 fixed point, rounded to the nearest pixel: 650 gives (650 + 32) >> 6 =
  // 10.
  g.advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
  if (g.advance < 0) g.advance = 0;
  if (slot->outline.n_points == 0) return;
  FT_BBox box;
  FT_Outline_Get_CBox(&slot->outline, &box);
  // Floor and ceil make the box enclose the ink: xMin -70 gives -2 and xMax 500 gives 8.
  g.x0 = static_cast<int32_t>(std::floor(box.xMin / 64.0));
  g.y0 = static_cast<int32_t>(std::floor(box.yMin / 64.0));
  g.x1 = static_cast<int32_t>(std::ceil(box.xMax / 64.0));
  g.y1 = static_cast<int32_t>(std::ceil(box.yMax / 64.0));
  g.empty = g.x1 <= g.x0 || g.y1 <= g.y0;
  // Measured text is nearly always drawn next: make a small glyph's mask now, while its
  // hinted outline is in the slot, rather than hinting it a second time when it is drawn.
  const int64_t bytes = int64_t{g.x1 - g.x0} * (g.y1 - g.y0);
  if (!g.empty && bytes <= kMaxCachedMaskBytes &&
      mask_bytes + static_cast<size_t>(bytes) <= kMaxCachedMaskTotal) {
    rasterise(g, 0, 0, g.x1 - g.x0, g.y1 - g.y0, g.mask);
    g.have_mask = true;
    mask_bytes += static_cast<size_t>(bytes);
  }
}

void SizedFace::rasterise(const GlyphInfo& g, int32_t c0, int32_t r0, int32_t c1, int32_t r1,
                          std::vector<uint8_t>& out) {
  const int32_t w = c1 - c0;
  const int32_t h = r1 - r0;
  out.assign(static_cast<size_t>(w) * h, 0);
  FT_Outline* outline = &file->face->glyph->outline;
  // Shifts column c0 to x 0 and row r1 (counted from the top) to y 0. With x0 = -2 and c0 = 0 the
  // outline moves 128 units right. The slot's outline is moved in place, so another rasterise
  // needs a fresh load_outline.
  FT_Outline_Translate(outline, -static_cast<FT_Pos>(g.x0 + c0) * 64,
                       -static_cast<FT_Pos>(g.y1 - r1) * 64);
  FT_Bitmap target;
  FT_Bitmap_Init(&target);
  target.rows = static_cast<unsigned>(h);
  target.width = static_cast<unsigned>(w);
  // A positive pitch puts the topmost row first in out.
  target.pitch = w;
  target.buffer = out.data();
  target.num_grays = 256;
  target.pixel_mode = FT_PIXEL_MODE_GRAY;
  FT_Outline_Get_Bitmap(file->library->ft, outline, &target);
}

const std::vector<uint8_t>* SizedFace::cached_mask(FT_UInt gi, GlyphInfo& g) {
  const int64_t bytes = int64_t{g.x1 - g.x0} * (g.y1 - g.y0);
  // The caller is left to rasterise only the part it needs.
  if (bytes > kMaxCachedMaskBytes) return nullptr;
  if (g.have_mask) return &g.mask;
  if (mask_bytes + static_cast<size_t>(bytes) > kMaxCachedMaskTotal) {
    for (auto& entry : glyphs) {
      entry.second.have_mask = false;
      // Swapping with an empty vector releases the capacity, which clear alone would keep.
      std::vector<uint8_t>().swap(entry.second.mask);
    }
    mask_bytes = 0;
  }
  // The slot may hold another glyph, or this one already translated.
  if (!load_outline(gi)) return nullptr;
  rasterise(g, 0, 0, g.x1 - g.x0, g.y1 - g.y0, g.mask);
  g.have_mask = true;
  mask_bytes += static_cast<size_t>(bytes);
  return &g.mask;
}

LoadedFaces& LoadedFaces::get() {
  static LoadedFaces faces;
  return faces;
}

LoadedFaces::LoadedFaces() : library_(std::make_shared<FreeTypeLibrary>()) {}

std::shared_ptr<SizedFace> LoadedFaces::sized(const ResolvedFace& face, int em) {
  const FT_Matrix matrix = ft_matrix(face);
  SizedKey key{face.file, face.index, em, face.embolden, face.transform, matrix};
  for (auto it = sized_.begin(); it != sized_.end(); ++it) {
    if (key.matches(**it)) {
      // Moves the node to the front without copying it.
      sized_.splice(sized_.begin(), sized_, it);
      return sized_.front();
    }
  }
  std::shared_ptr<FaceFile> file = face_file(face.file, face.index);
  if (!file) return nullptr;
  auto sf = std::make_shared<SizedFace>();
  sf->file = file;
  sf->path = face.file;
  sf->index = face.index;
  sf->em = em;
  sf->embolden = face.embolden;
  sf->transform = face.transform;
  sf->matrix = matrix;
  if (FT_New_Size(file->face, &sf->size) != 0) {
    sf->size = nullptr;
    return nullptr;
  }
  // On failure sf is dropped, and its destructor frees the size.
  if (FT_Activate_Size(sf->size) != 0 || FT_Set_Pixel_Sizes(file->face, 0, em) != 0) return nullptr;
  const FT_Size_Metrics& metrics = file->face->size->metrics;
  // Rounded up from 26.6: ascender 730 gives (730 + 63) >> 6 = 12.
  sf->ascent = static_cast<int>((metrics.ascender + 63) >> 6);
  sf->descent = static_cast<int>((-metrics.descender + 63) >> 6);
  if (sf->ascent < 0) sf->ascent = 0;
  if (sf->descent < 0) sf->descent = 0;
  sized_.push_front(sf);
  // Only the cache's reference goes; a Font holding the face keeps it alive.
  if (sized_.size() > kMaxSizedFaces) sized_.pop_back();
  return sf;
}

void LoadedFaces::clear() {
  sized_.clear();
  files_.clear();
}

std::shared_ptr<FaceFile> LoadedFaces::face_file(const std::string& path, int index) {
  for (auto it = files_.begin(); it != files_.end(); ++it) {
    if (it->first.first == path && it->first.second == index) {
      files_.splice(files_.begin(), files_, it);
      return files_.front().second;
    }
  }
  if (!library_->ft) return nullptr;
  auto file = std::make_shared<FaceFile>();
  file->library = library_;
  if (FT_New_Face(library_->ft, path.c_str(), index, &file->face) != 0) {
    file->face = nullptr;
    return nullptr;
  }
  if (!FT_IS_SCALABLE(file->face)) return nullptr;
  // Makes FT_Get_Char_Index take Unicode code points.
  FT_Select_Charmap(file->face, FT_ENCODING_UNICODE);
  files_.emplace_front(std::make_pair(path, index), file);
  if (files_.size() > kMaxFaceFiles) files_.pop_back();
  return file;
}

}  // namespace brinkmoor
