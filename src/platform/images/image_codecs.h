#pragma once
// The decoders behind load_image. Each one reads the size from the header first and judges it
// before it allocates any pixels: a picture beyond the hard caps is not decoded at all, one over
// the caller's limit is decoded only to prove it whole, row by row through one scratch row.
#include <cstddef>
#include <cstdint>

#include "platform/images/image.h"

namespace brinkmoor::codec {

// The caller's limit of one decode.
struct SizeLimit {
  int max_width = 0;
  int max_height = 0;
  bool allows(int64_t width, int64_t height) const {
    return width <= max_width && height <= max_height;
  }
};

// What a decoder does with the size a header claims.
enum class SizeVerdict {
  Refuse,     // not a size, or beyond the hard caps: the picture is not loaded (Failed)
  CheckOnly,  // over the caller's limit: every row is decoded and dropped (TooLarge when whole)
  Keep,       // decoded into the caller's picture (Ok when whole)
};
inline SizeVerdict judge_size(const SizeLimit& limit, int64_t width, int64_t height) {
  if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide ||
      width * height > kMaxImagePixels)
    return SizeVerdict::Refuse;
  return limit.allows(width, height) ? SizeVerdict::Keep : SizeVerdict::CheckOnly;
}
// The outcome of a decode that ran under a verdict.
inline LoadStatus outcome(SizeVerdict verdict, bool whole) {
  if (!whole || verdict == SizeVerdict::Refuse) return LoadStatus::Failed;
  return verdict == SizeVerdict::Keep ? LoadStatus::Ok : LoadStatus::TooLarge;
}

// *out may be partly written when the result is not Ok; decode_image hands it on only on Ok.
LoadStatus decode_png(const uint8_t* data, size_t size, const SizeLimit& limit, Image* out);
LoadStatus decode_jpeg(const uint8_t* data, size_t size, const SizeLimit& limit, Image* out);
LoadStatus decode_bmp(const uint8_t* data, size_t size, const SizeLimit& limit, Image* out);

bool png_size(const uint8_t* data, size_t size, int* width, int* height);
bool jpeg_size(const uint8_t* data, size_t size, int* width, int* height);
bool bmp_size(const uint8_t* data, size_t size, int* width, int* height);

}  // namespace brinkmoor::codec
