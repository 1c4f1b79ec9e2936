#include "platform/fonts/font_faces.h"

#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_SIZES_H
#include FT_BITMAP_H

#include <cmath>
#include <functional>

#include "platform/files/files.h"
#include "platform/fonts/font_outline_clip.h"

namespace brinkmoor {

namespace {

// Glyph coverage masks up to this size are kept after the first use; larger glyphs (huge font
// sizes) are rasterised afresh, and only the part that lies on the picture.
constexpr int64_t kMaxCachedMaskBytes = 128 * 128;
// Estimates for the budget: a sized face without glyphs (the record, its table, its place in the
// cache), and one learnt glyph's entry without its mask.
constexpr size_t kSizedFaceBytes = 512;
constexpr size_t kGlyphInfoBytes = 96;
// Glyphs up to this size are rasterised as FreeType draws them; a larger one only where it is
// drawn (ClippedOutline).
constexpr int32_t kClipGlyphsBeyondPx = 2048;
constexpr size_t kMaxCachedCodePoints = 16384;
constexpr size_t kMaxFaceFiles = 16;
constexpr size_t kMaxUnusableFiles = 256;

FT_Matrix ft_matrix(const ResolvedFace& face) {
  return FT_Matrix{static_cast<FT_Fixed>(face.matrix[0]), static_cast<FT_Fixed>(face.matrix[1]),
                   static_cast<FT_Fixed>(face.matrix[2]), static_cast<FT_Fixed>(face.matrix[3])};
}

SizedKey key_of(const ResolvedFace& face, int em) {
  SizedKey key{face.file, face.index, em, face.embolden, face.transform, {0x10000, 0, 0, 0x10000}};
  if (face.transform)
    for (int i = 0; i < 4; ++i) key.matrix[i] = face.matrix[i];
  return key;
}

SizedKey key_of(const SizedFace& face) {
  SizedKey key{face.path,     face.index,     face.em,
               face.embolden, face.transform, {0x10000, 0, 0, 0x10000}};
  if (face.transform) {
    key.matrix[0] = face.matrix.xx;
    key.matrix[1] = face.matrix.xy;
    key.matrix[2] = face.matrix.yx;
    key.matrix[3] = face.matrix.yy;
  }
  return key;
}

// FreeType's reads of a face file opened through the file layer. A count of 0 asks for a seek
// only, answered with 0 on success.
unsigned long read_font_file(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                             unsigned long count) {
  auto* file = static_cast<std::FILE*>(stream->descriptor.pointer);
  // Offsets stay below kMaxFontFileBytes, which a long holds on both systems.
  const bool placed =
      offset <= stream->size && std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
  if (count == 0) return placed ? 0 : 1;
  return placed ? static_cast<unsigned long>(std::fread(buffer, 1, count, file)) : 0;
}

void close_font_file(FT_Stream stream) {
  if (stream->descriptor.pointer != nullptr)
    std::fclose(static_cast<std::FILE*>(stream->descriptor.pointer));
  stream->descriptor.pointer = nullptr;
}

}  // namespace

std::shared_ptr<FaceFile> FaceFile::open(std::shared_ptr<FreeTypeLibrary> library,
                                         const std::string& path,
                                         std::shared_ptr<const std::string> data, int index) {
  if (!library || !library->ft) return nullptr;
  auto file = std::make_shared<FaceFile>();
  file->library = std::move(library);
  FT_Error error = 0;
  if (data) {
    if (data->size() > kMaxFontFileBytes) return nullptr;
    file->data = std::move(data);
    error =
        FT_New_Memory_Face(file->library->ft, reinterpret_cast<const FT_Byte*>(file->data->data()),
                           static_cast<FT_Long>(file->data->size()), index, &file->face);
  } else {
    std::FILE* handle = open_regular_file(path, kMaxFontFileBytes);
    if (handle == nullptr) return nullptr;
    long size = -1;
    if (std::fseek(handle, 0, SEEK_END) == 0) size = std::ftell(handle);
    if (size < 0) {
      std::fclose(handle);
      return nullptr;
    }
    FT_StreamRec& stream = file->stream_;
    stream.size = static_cast<unsigned long>(size);
    stream.descriptor.pointer = handle;
    stream.read = read_font_file;
    stream.close = close_font_file;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = &stream;
    // FreeType closes the stream from now on, also when the face does not open.
    error = FT_Open_Face(file->library->ft, &args, index, &file->face);
  }
  if (error != 0) {
    file->face = nullptr;
    return nullptr;
  }
  return file;
}

size_t SizedKeyHash::operator()(const SizedKey& key) const {
  size_t h = std::hash<std::string>()(key.path);
  const auto mix = [&h](uint64_t v) {
    h ^= std::hash<uint64_t>()(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  };
  mix(static_cast<uint64_t>(key.index));
  mix(static_cast<uint64_t>(key.em));
  mix((key.embolden ? 1u : 0u) | (key.transform ? 2u : 0u));
  for (int64_t m : key.matrix) mix(static_cast<uint64_t>(m));
  return h;
}

FT_UInt FaceFile::look_up_glyph(char32_t cp) {
  if (glyph_of.size() >= kMaxCachedCodePoints) glyph_of.clear();
  const FT_UInt gi = FT_Get_Char_Index(face, cp);
  glyph_of.emplace(cp, gi);
  return gi;
}

SizedFace::SizedFace(std::shared_ptr<FaceFile> face_file, std::shared_ptr<FaceBudget> shared_budget)
    : file(std::move(face_file)), budget(std::move(shared_budget)) {
  count(kSizedFaceBytes);
}

SizedFace::~SizedFace() {
  give_up_state();
  budget->bytes -= counted_;
}

void SizedFace::count(size_t bytes) {
  counted_ += bytes;
  budget->bytes += bytes;
}

bool SizedFace::mask_fits(int64_t bytes) const {
  return bytes <= kMaxCachedMaskBytes &&
         budget->bytes + static_cast<size_t>(bytes) <= kFaceBudgetBytes;
}

bool SizedFace::activate() {
  FT_Face face = file->face;
  std::list<SizedFace*>& with_state = budget->with_state;
  if (size_ != nullptr) {
    with_state.splice(with_state.begin(), with_state, in_budget_);
    return FT_Activate_Size(size_) == 0;
  }
  if (FT_New_Size(face, &size_) != 0) {
    size_ = nullptr;
    return false;
  }
  with_state.push_front(this);
  in_budget_ = with_state.begin();
  if (FT_Activate_Size(size_) != 0 || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em)) != 0) {
    give_up_state();
    return false;
  }
  // This face is at the front, so the ones given up are others.
  while (with_state.size() > kMaxSizeStates) with_state.back()->give_up_state();
  return true;
}

void SizedFace::give_up_state() {
  if (size_ == nullptr) return;
  FT_Done_Size(size_);
  size_ = nullptr;
  budget->with_state.erase(in_budget_);
}

bool SizedFace::set_up() {
  if (!activate()) return false;
  const FT_Size_Metrics& metrics = file->face->size->metrics;
  ascent = static_cast<int>((metrics.ascender + 63) >> 6);
  descent = static_cast<int>((-metrics.descender + 63) >> 6);
  if (ascent < 0) ascent = 0;
  if (descent < 0) descent = 0;
  return true;
}

bool SizedFace::load_outline(FT_UInt glyph) {
  if (!activate()) return false;
  FT_Face face = file->face;
  FT_Matrix m = matrix;
  FT_Set_Transform(face, transform ? &m : nullptr, nullptr);
  const FT_Error error = FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL);
  FT_Set_Transform(face, nullptr, nullptr);
  if (error != 0) return false;
  if (embolden) FT_GlyphSlot_Embolden(face->glyph);
  return face->glyph->format == FT_GLYPH_FORMAT_OUTLINE;
}

void SizedFace::learn(FT_UInt gi, GlyphInfo& g) {
  g.loaded = true;
  count(kGlyphInfoBytes);
  if (!load_outline(gi)) return;
  const FT_GlyphSlot slot = file->face->glyph;
  g.advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
  if (g.advance < 0) g.advance = 0;
  if (slot->outline.n_points == 0) return;
  FT_BBox box;
  FT_Outline_Get_CBox(&slot->outline, &box);
  g.x0 = static_cast<int32_t>(std::floor(box.xMin / 64.0));
  g.y0 = static_cast<int32_t>(std::floor(box.yMin / 64.0));
  g.x1 = static_cast<int32_t>(std::ceil(box.xMax / 64.0));
  g.y1 = static_cast<int32_t>(std::ceil(box.yMax / 64.0));
  g.empty = g.x1 <= g.x0 || g.y1 <= g.y0;
  // Measured text is nearly always drawn next: make a small glyph's mask now, while its
  // hinted outline is in the slot, rather than hinting it a second time when it is drawn.
  const int64_t bytes = int64_t{g.x1 - g.x0} * (g.y1 - g.y0);
  if (!g.empty && mask_fits(bytes)) {
    rasterise(g, 0, 0, g.x1 - g.x0, g.y1 - g.y0, g.mask);
    g.have_mask = true;
    count(static_cast<size_t>(bytes));
  }
}

void SizedFace::rasterise(const GlyphInfo& g, int32_t c0, int32_t r0, int32_t c1, int32_t r1,
                          std::vector<uint8_t>& out) {
  const int32_t w = c1 - c0;
  const int32_t h = r1 - r0;
  out.assign(static_cast<size_t>(w) * h, 0);
  FT_Outline* outline = &file->face->glyph->outline;
  FT_Outline_Translate(outline, -static_cast<FT_Pos>(g.x0 + c0) * 64,
                       -static_cast<FT_Pos>(g.y1 - r1) * 64);
  // FreeType would walk every edge of a huge glyph from end to end: only what shapes the part
  // to be drawn (with a pixel around it) is handed over.
  ClippedOutline clipped;
  if (g.x1 - g.x0 > kClipGlyphsBeyondPx || g.y1 - g.y0 > kClipGlyphsBeyondPx) {
    const FT_BBox window{-64, -64, (static_cast<FT_Pos>(w) + 1) * 64,
                         (static_cast<FT_Pos>(h) + 1) * 64};
    if (clipped.clip(*outline, window)) outline = clipped.outline();
  }
  FT_Bitmap target;
  FT_Bitmap_Init(&target);
  target.rows = static_cast<unsigned>(h);
  target.width = static_cast<unsigned>(w);
  target.pitch = w;
  target.buffer = out.data();
  target.num_grays = 256;
  target.pixel_mode = FT_PIXEL_MODE_GRAY;
  FT_Outline_Get_Bitmap(file->library->ft, outline, &target);
}

const std::vector<uint8_t>* SizedFace::cached_mask(FT_UInt gi, GlyphInfo& g) {
  if (g.have_mask) return &g.mask;
  const int64_t bytes = int64_t{g.x1 - g.x0} * (g.y1 - g.y0);
  if (!mask_fits(bytes) || !load_outline(gi)) return nullptr;
  rasterise(g, 0, 0, g.x1 - g.x0, g.y1 - g.y0, g.mask);
  g.have_mask = true;
  count(static_cast<size_t>(bytes));
  return &g.mask;
}

LoadedFaces& LoadedFaces::get() {
  static LoadedFaces faces;
  return faces;
}

LoadedFaces::LoadedFaces()
    : library_(std::make_shared<FreeTypeLibrary>()), budget_(std::make_shared<FaceBudget>()) {}

std::shared_ptr<SizedFace> LoadedFaces::sized(const ResolvedFace& face, int em) {
  SizedKey key = key_of(face, em);
  const auto found = sized_index_.find(key);
  if (found != sized_index_.end()) {
    sized_.splice(sized_.begin(), sized_, found->second);
    return sized_.front();
  }
  std::shared_ptr<FaceFile> file = face_file(face);
  if (!file) return nullptr;
  auto sf = std::make_shared<SizedFace>(file, budget_);
  sf->path = face.file;
  sf->index = face.index;
  sf->em = em;
  sf->embolden = face.embolden;
  sf->transform = face.transform;
  sf->matrix = ft_matrix(face);
  if (!sf->set_up()) return nullptr;
  sized_.push_front(sf);
  sized_index_.emplace(std::move(key), sized_.begin());
  // Fonts still in use keep their faces; the cache lets go of the least recently used.
  while (sized_.size() > 1 &&
         (sized_.size() > kMaxSizedFaces || budget_->bytes > kFaceBudgetBytes)) {
    sized_index_.erase(key_of(*sized_.back()));
    sized_.pop_back();
  }
  return sf;
}

void LoadedFaces::clear() {
  sized_index_.clear();
  sized_.clear();
  files_.clear();
  unusable_files_.clear();
}

std::shared_ptr<FaceFile> LoadedFaces::face_file(const ResolvedFace& face) {
  const std::pair<std::string, int> name(face.file, face.index);
  for (auto it = files_.begin(); it != files_.end(); ++it) {
    if (it->first == name) {
      files_.splice(files_.begin(), files_, it);
      return files_.front().second;
    }
  }
  // A file that did not open as a scalable face is not tried again this run: a script may name
  // it at every tag.
  if (!library_->ft || unusable_files_.count(name) != 0) return nullptr;
  std::shared_ptr<FaceFile> file = FaceFile::open(library_, face.file, face.data, face.index);
  if (!file || !FT_IS_SCALABLE(file->face)) {
    if (unusable_files_.size() >= kMaxUnusableFiles) unusable_files_.clear();
    unusable_files_.insert(name);
    return nullptr;
  }
  FT_Select_Charmap(file->face, FT_ENCODING_UNICODE);
  files_.emplace_front(name, file);
  if (files_.size() > kMaxFaceFiles) files_.pop_back();
  return file;
}

}  // namespace brinkmoor
