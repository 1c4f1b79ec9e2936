// BMP by hand: "BM", then a core (12-byte) or info (40-byte and longer) header; 1, 4 and 8 bits
// through a palette, 4 and 8 bits also run-length encoded (RLE4, RLE8); 16 and 32 bits through
// bit masks (given or default), 24 bits as BGR; rows bottom-up for a positive height, top-down
// for a negative one. Every offset and size comes from the file, so every byte is read through
// Bytes, whose reads fail outside the range that was checked, never look past it.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "platform/images/image.h"
#include "platform/images/image_codecs.h"

namespace brinkmoor::codec {
namespace {

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

constexpr size_t kFileHeaderBytes = 14;
constexpr uint32_t kCoreHeaderBytes = 12;
constexpr uint32_t kInfoHeaderBytes = 40;
// The red, green and blue masks are part of the header from 52 bytes on (V2), the alpha mask
// from 56 (V3); after a 40-byte header they follow it.
constexpr uint32_t kColourMasksHeaderBytes = 52;
constexpr uint32_t kAlphaMaskHeaderBytes = 56;
// The longest real header is 124 bytes (V5); a much longer claim is a damaged file.
constexpr uint32_t kMaxHeaderBytes = 4096;

// A range of the file. Every read names its offset and length and fails when they do not lie
// inside the range.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t size() const { return size_; }
  bool has(uint64_t at, uint64_t count) const { return at <= size_ && count <= size_ - at; }
  // The part [at, at + count); call only after has(at, count).
  Bytes part(size_t at, size_t count) const { return Bytes(data_ + at, count); }
  const uint8_t* begin_of(size_t at) const { return data_ + at; }
  bool u8(uint64_t at, uint8_t* value) const {
    if (!has(at, 1)) return false;
    *value = data_[at];
    return true;
  }
  bool u16(uint64_t at, uint16_t* value) const {
    if (!has(at, 2)) return false;
    *value = static_cast<uint16_t>(data_[at] | (data_[at + 1] << 8));
    return true;
  }
  bool u32(uint64_t at, uint32_t* value) const {
    if (!has(at, 4)) return false;
    *value = uint32_t{data_[at]} | (uint32_t{data_[at + 1]} << 8) |
             (uint32_t{data_[at + 2]} << 16) | (uint32_t{data_[at + 3]} << 24);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

uint16_t le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

struct Header {
  uint32_t pixel_offset = 0;
  uint32_t header_size = 0;
  int64_t width = 0;
  int64_t height = 0;  // positive; top_down tells the row order
  bool top_down = false;
  int bits = 0;
  uint32_t compression = kBiRgb;
  uint32_t colours_used = 0;
};

// Fills h from the two headers; false when they are cut short or make no sense. Fields of the
// info header are read from the header's own range only.
bool parse_header(Bytes file, Header* h) {
  uint8_t b = 0;
  uint8_t m = 0;
  if (!file.u8(0, &b) || !file.u8(1, &m) || b != 'B' || m != 'M') return false;
  if (!file.u32(10, &h->pixel_offset) || !file.u32(14, &h->header_size)) return false;
  const uint32_t header_size = h->header_size;
  if (header_size != kCoreHeaderBytes &&
      (header_size < kInfoHeaderBytes || header_size > kMaxHeaderBytes))
    return false;
  if (!file.has(kFileHeaderBytes, header_size)) return false;
  const Bytes info = file.part(kFileHeaderBytes, header_size);
  if (header_size == kCoreHeaderBytes) {
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t bits = 0;
    if (!info.u16(4, &width) || !info.u16(6, &height) || !info.u16(10, &bits)) return false;
    h->width = width;
    h->height = height;
    h->bits = bits;
    return true;
  }
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 0;
  if (!info.u32(4, &width) || !info.u32(8, &height) || !info.u16(14, &bits) ||
      !info.u32(16, &h->compression) || !info.u32(32, &h->colours_used))
    return false;
  h->width = static_cast<int32_t>(width);
  const int32_t signed_height = static_cast<int32_t>(height);
  h->top_down = signed_height < 0;
  h->height = signed_height < 0 ? -static_cast<int64_t>(signed_height) : signed_height;
  h->bits = bits;
  return true;
}

// The bit masks of a 16- or 32-bit picture with compression 3 or 6, and where the palette area
// begins behind them. False when the masks are not where the header says.
bool read_masks(Bytes file, const Header& h, uint32_t masks[4], uint64_t* after_masks) {
  const int count = h.compression == kBiAlphaBitfields ? 4 : 3;
  const uint64_t header_end = kFileHeaderBytes + uint64_t{h.header_size};
  if (h.header_size == kInfoHeaderBytes) {
    for (int i = 0; i < count; ++i)
      if (!file.u32(header_end + 4u * i, &masks[i])) return false;
    *after_masks = header_end + 4u * count;
    return true;
  }
  if (h.header_size < kColourMasksHeaderBytes) return false;
  const Bytes info = file.part(kFileHeaderBytes, h.header_size);
  for (int i = 0; i < 3; ++i)
    if (!info.u32(kInfoHeaderBytes + 4u * i, &masks[i])) return false;
  // A header too short for the alpha mask has none, whatever the compression says.
  if (h.header_size >= kAlphaMaskHeaderBytes && !info.u32(kInfoHeaderBytes + 12, &masks[3]))
    return false;
  *after_masks = header_end;
  return true;
}

struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
  uint8_t get(uint32_t pixel) const {
    if (max == 0) return 0;
    // 64-bit arithmetic: a mask may be 32 bits wide.
    const uint64_t value = (pixel & mask) >> shift;
    return static_cast<uint8_t>((value * 255 + max / 2) / max);
  }
};

Channel make_channel(uint32_t mask) {
  Channel c;
  c.mask = mask;
  if (mask == 0) return c;
  c.shift = std::countr_zero(mask);
  c.max = mask >> c.shift;
  return c;
}

// Where decoded rows go: the picture's own rows, or, for a picture that is only checked, one
// scratch row that every row overwrites.
class RowSink {
 public:
  RowSink(Image* picture, size_t row_bytes) : picture_(picture) {
    if (picture_ == nullptr) scratch_.resize(row_bytes);
  }
  uint8_t* row(int64_t y) {
    return picture_ ? picture_->at(0, static_cast<int>(y)) : scratch_.data();
  }

 private:
  Image* picture_;
  std::vector<uint8_t> scratch_;
};

// A run-length coded picture (RLE8 or RLE4): pairs of (count, index) runs, and escapes after a
// zero count: 0 ends the line, 1 ends the picture, 2 moves right and up by the next two bytes,
// 3 and more give that many indexes as they are, padded to an even number of bytes. Rows go
// bottom-up. Pixels the stream skips keep palette entry 0, which the caller has filled in.
//
// The position only ever moves forward, so no pixel is written twice, and runs are clipped at
// the row's end, so nothing is written outside the picture. Each step costs its pixels plus a
// constant, and a stream may take at most two steps a pixel and a row (a real one takes fewer
// than one): a hostile stream of empty steps fails instead of running on.
bool decode_rle(Bytes file, uint64_t at, const Header& h, const std::vector<uint8_t>& palette,
                RowSink& sink) {
  const int64_t width = h.width;
  const int64_t height = h.height;
  const size_t colours = palette.size() / 3;
  const bool four_bits = h.bits == 4;
  const uint64_t max_steps = 2 * static_cast<uint64_t>(width * height + height) + 2;
  int64_t x = 0;
  int64_t row = 0;  // from the bottom
  uint8_t* dst = sink.row(height - 1);
  // Writes one index at x when x lies inside the row.
  auto put = [&](unsigned index) {
    if (index >= colours) return false;  // an index past the palette is a damaged file
    if (x < width) std::memcpy(dst + x * 3, &palette[index * 3], 3);
    ++x;
    return true;
  };
  for (uint64_t steps = 0; row < height; ++steps) {
    if (steps > max_steps) return false;
    uint8_t count = 0;
    uint8_t value = 0;
    // A stream that ends before the picture does is cut short.
    if (!file.u8(at, &count) || !file.u8(at + 1, &value)) return false;
    at += 2;
    if (count > 0) {
      // A run: one index, or for RLE4 two indexes taking turns.
      const unsigned first = four_bits ? value >> 4 : value;
      const unsigned second = four_bits ? value & 0x0F : value;
      const int64_t shown = std::min<int64_t>(count, std::max<int64_t>(width - x, 0));
      for (int64_t i = 0; i < shown; ++i)
        if (!put(i % 2 == 0 ? first : second)) return false;
      x = std::min<int64_t>(x + (count - shown), width);
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        ++row;
        if (row < height) dst = sink.row(height - 1 - row);
        break;
      case 1:  // end of picture
        return true;
      case 2: {  // move right and up
        uint8_t dx = 0;
        uint8_t dy = 0;
        if (!file.u8(at, &dx) || !file.u8(at + 1, &dy)) return false;
        at += 2;
        x = std::min<int64_t>(x + dx, width);
        if (dy > 0) {
          row += dy;
          if (row < height) dst = sink.row(height - 1 - row);
        }
        break;
      }
      default: {  // absolute: value indexes as they are
        const uint64_t n = value;
        const uint64_t bytes = four_bits ? (n + 1) / 2 : n;
        if (!file.has(at, bytes + (bytes & 1))) return false;
        const uint8_t* src = file.begin_of(static_cast<size_t>(at));
        const int64_t shown = std::min<int64_t>(static_cast<int64_t>(n), width - x);
        for (int64_t i = 0; i < shown; ++i) {
          const unsigned index =
              four_bits ? (i % 2 == 0 ? src[i / 2] >> 4 : src[i / 2] & 0x0F) : src[i];
          if (!put(index)) return false;
        }
        x = std::min<int64_t>(x + (static_cast<int64_t>(n) - shown), width);
        at += bytes + (bytes & 1);
        break;
      }
    }
  }
  // Past the last row: what follows cannot reach the picture.
  return true;
}

// Uncompressed rows of stride bytes from at on.
bool decode_rows(Bytes file, uint64_t at, const Header& h, const std::vector<uint8_t>& palette,
                 const Channel channels[4], int out_channels, RowSink& sink, bool* any_alpha) {
  const int bits = h.bits;
  const uint64_t width = static_cast<uint64_t>(h.width);
  const uint64_t height = static_cast<uint64_t>(h.height);
  const uint64_t stride = ((width * static_cast<uint64_t>(bits) + 31) / 32) * 4;
  if (!file.has(at, stride * height)) return false;
  const size_t colours = palette.size() / 3;
  const bool has_alpha = out_channels == 4;
  for (uint64_t row = 0; row < height; ++row) {
    const uint8_t* src = file.begin_of(static_cast<size_t>(at + row * stride));
    uint8_t* dst = sink.row(static_cast<int64_t>(h.top_down ? row : height - 1 - row));
    for (uint64_t x = 0; x < width; ++x, dst += out_channels) {
      if (bits <= 8) {
        const uint64_t bit = x * static_cast<uint64_t>(bits);
        const unsigned byte = src[bit / 8];
        const unsigned index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        // An index past the palette's end is a damaged file, not black.
        if (index >= colours) return false;
        std::memcpy(dst, &palette[index * 3], 3);
      } else if (bits == 24) {
        const uint8_t* p = src + x * 3;
        dst[0] = p[2];
        dst[1] = p[1];
        dst[2] = p[0];
      } else {
        const uint32_t pixel = bits == 16 ? le16(src + x * 2) : le32(src + x * 4);
        for (int c = 0; c < 3; ++c) dst[c] = channels[c].get(pixel);
        if (has_alpha) {
          dst[3] = channels[3].get(pixel);
          *any_alpha = *any_alpha || dst[3] != 0;
        }
      }
    }
  }
  return true;
}

}  // namespace

bool bmp_size(const uint8_t* data, size_t size, int* width, int* height) {
  Header h;
  if (!parse_header(Bytes(data, size), &h) || h.width > 0x7FFFFFFF || h.height > 0x7FFFFFFF)
    return false;
  *width = static_cast<int>(h.width);
  *height = static_cast<int>(h.height);
  return true;
}

LoadStatus decode_bmp(const uint8_t* data, size_t size, const SizeLimit& limit, Image* out) {
  const Bytes file(data, size);
  Header h;
  if (!parse_header(file, &h)) return LoadStatus::Failed;
  const SizeVerdict verdict = judge_size(limit, h.width, h.height);
  if (verdict == SizeVerdict::Refuse) return LoadStatus::Failed;

  const int bits = h.bits;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return LoadStatus::Failed;
  const bool masked = h.compression == kBiBitfields || h.compression == kBiAlphaBitfields;
  const bool rle =
      (h.compression == kBiRle8 && bits == 8) || (h.compression == kBiRle4 && bits == 4);
  // Embedded JPEG or PNG and other compressions are not understood. Run-length pictures are
  // always stored bottom-up.
  if (h.compression != kBiRgb && !rle && !(masked && (bits == 16 || bits == 32)))
    return LoadStatus::Failed;
  if (rle && h.top_down) return LoadStatus::Failed;

  uint64_t after_header = kFileHeaderBytes + uint64_t{h.header_size};
  uint32_t masks[4] = {0, 0, 0, 0};
  if (bits == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  } else if (bits == 32) {
    masks[0] = 0x00FF0000;
    masks[1] = 0x0000FF00;
    masks[2] = 0x000000FF;
  }
  if (masked) {
    if (!read_masks(file, h, masks, &after_header)) return LoadStatus::Failed;
    if ((masks[0] | masks[1] | masks[2]) == 0) return LoadStatus::Failed;
    if (bits == 16 && ((masks[0] | masks[1] | masks[2] | masks[3]) >> 16) != 0)
      return LoadStatus::Failed;
  }
  // Plain (unmasked) 32-bit rows carry a fourth byte of padding, not alpha.
  const Channel channels[4] = {make_channel(masks[0]), make_channel(masks[1]),
                               make_channel(masks[2]), make_channel(masks[3])};

  // The palette, for 1, 4 and 8 bits: BGR triples after a core header, BGRX quads otherwise.
  std::vector<uint8_t> palette;  // RGB triples
  if (bits <= 8) {
    const uint32_t max_colours = 1u << bits;
    uint32_t colours = h.colours_used == 0 ? max_colours : h.colours_used;
    if (colours > max_colours) colours = max_colours;
    const uint64_t entry = h.header_size == kCoreHeaderBytes ? 3 : 4;
    // A core header has no colour count: its palette runs up to the pixels, which some writers
    // place before the full 2^bits entries.
    if (h.header_size == kCoreHeaderBytes && h.pixel_offset > after_header &&
        (h.pixel_offset - after_header) / entry < colours)
      colours = static_cast<uint32_t>((h.pixel_offset - after_header) / entry);
    if (!file.has(after_header, entry * colours)) return LoadStatus::Failed;
    palette.resize(size_t{colours} * 3);
    for (uint32_t i = 0; i < colours; ++i) {
      const uint8_t* p = file.begin_of(static_cast<size_t>(after_header + i * entry));
      palette[i * 3] = p[2];
      palette[i * 3 + 1] = p[1];
      palette[i * 3 + 2] = p[0];
    }
  }

  const bool keep = verdict == SizeVerdict::Keep;
  const bool has_alpha_mask = masks[3] != 0;
  const int out_channels = has_alpha_mask ? 4 : 3;
  const uint64_t pixel_count = static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.height);
  Image image;
  if (keep) {
    image.width = static_cast<int>(h.width);
    image.height = static_cast<int>(h.height);
    image.channels = out_channels;
    image.pixels.assign(pixel_count * static_cast<uint64_t>(out_channels), 0);
    // What a run-length stream skips shows palette entry 0.
    if (rle && !palette.empty())
      for (uint64_t i = 0; i < pixel_count; ++i)
        std::memcpy(&image.pixels[i * 3], palette.data(), 3);
  }
  RowSink sink(keep ? &image : nullptr, static_cast<size_t>(h.width) * out_channels);
  bool any_alpha = false;
  const bool whole =
      rle ? decode_rle(file, h.pixel_offset, h, palette, sink)
          : decode_rows(file, h.pixel_offset, h, palette, channels, out_channels, sink, &any_alpha);
  if (!whole || !keep) return outcome(verdict, whole);

  if (has_alpha_mask && !any_alpha) {
    // An alpha mask over all-zero alpha is a writer that never filled it in: the picture is
    // opaque, not invisible.
    // Packed to three channels in place: each pixel moves down, never over one not yet moved.
    for (uint64_t i = 0; i < pixel_count; ++i)
      std::memmove(&image.pixels[i * 3], &image.pixels[i * 4], 3);
    image.pixels.resize(pixel_count * 3);
    image.channels = 3;
  }
  *out = std::move(image);
  return LoadStatus::Ok;
}

}  // namespace brinkmoor::codec
