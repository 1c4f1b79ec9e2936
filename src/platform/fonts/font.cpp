#include "platform/fonts/font.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/fonts/font_faces.h"
#include "platform/fonts/font_match.h"
#include "platform/text/encoding.h"

namespace brinkmoor {

int em_pixels_for_size(int64_t size_pt) {
  if (size_pt == 0) size_pt = kDefaultSizePt;
  const uint64_t magnitude =
      size_pt < 0 ? uint64_t{0} - static_cast<uint64_t>(size_pt) : static_cast<uint64_t>(size_pt);
  // Beyond this the em is at its cap anyway, and the arithmetic below cannot overflow.
  if (magnitude > uint64_t{kMaxEmPx} * 72) return kMaxEmPx;
  // Rounded to the nearest pixel at 96 dots per inch.
  const int64_t em = static_cast<int64_t>((magnitude * 96 + 36) / 72);
  return static_cast<int>(std::clamp<int64_t>(em, kMinEmPx, kMaxEmPx));
}

FaceQuery face_query_for(const FontSpec& spec) {
  // The name as the system wants it: UTF-8, no NUL, and only the bytes that count (which also
  // keeps a hostile script from making every lookup hash a megabyte).
  const std::string_view name = spec.name;
  return FaceQuery{to_utf8(name.substr(0, std::min(name.find('\0'), kMaxFaceNameBytes))), spec.bold,
                   spec.italic};
}

std::unique_ptr<Font> Font::load(const FontSpec& spec) {
  LoadedFaces& faces = LoadedFaces::get();
  const FaceQuery query = face_query_for(spec);
  const int em = em_pixels_for_size(spec.size_pt);
  std::optional<FaceMatch> m = match_face(query);
  if (!m) return nullptr;
  std::shared_ptr<SizedFace> face = faces.sized(m->face, em);
  if (!face && m->remembered) {
    // The remembered file no longer opens as a face: ask fontconfig as if nothing were known.
    m = match_face(query, /*ask_fontconfig=*/true);
    if (!m) return nullptr;
    face = faces.sized(m->face, em);
  }
  if (!face) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->spec = spec;
  impl->face = std::move(face);
  return std::unique_ptr<Font>(new Font(std::move(impl)));
}

Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Font::~Font() = default;
const FontSpec& Font::spec() const {
  return impl_->spec;
}
const std::string& Font::file() const {
  return impl_->face->path;
}
int Font::em_px() const {
  return impl_->face->em;
}
int Font::ascent() const {
  return impl_->face->ascent;
}
int Font::descent() const {
  return impl_->face->descent;
}

int64_t Font::advance_width(std::string_view text) const {
  return advance_width(decode_text(text));
}

int64_t Font::advance_width(std::u32string_view text) const {
  SizedFace& face = *impl_->face;
  int64_t width = 0;
  for (char32_t cp : text) width += face.glyph(face.glyph_index(cp)).advance;
  return width;
}

void forget_loaded_faces() {
  forget_face_matches();
  LoadedFaces::get().clear();
}

}  // namespace brinkmoor
