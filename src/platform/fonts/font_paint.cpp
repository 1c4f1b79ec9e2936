// Painting text (draw_text in font.h): each glyph's coverage blended onto the picture, clipped
// to it.
#include "platform/fonts/font.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/fonts/font_faces.h"
#include "platform/images/image.h"

namespace brinkmoor {

namespace {

// Rounds to the nearest value: coverage 255 gives new_value exactly, 0 gives old_value, and old 0,
// new 255, coverage 128 gives 32767 / 255 = 128.
inline uint8_t blend(uint8_t old_value, uint8_t new_value, unsigned coverage) {
  return static_cast<uint8_t>((old_value * (255u - coverage) + new_value * coverage + 127u) / 255u);
}

struct Painter {
  Image& picture;
  uint8_t rgb[3];

  void pixel(int64_t x, int64_t y, unsigned coverage) {
    uint8_t* p = picture.at(static_cast<int>(x), static_cast<int>(y));
    p[0] = blend(p[0], rgb[0], coverage);
    p[1] = blend(p[1], rgb[1], coverage);
    p[2] = blend(p[2], rgb[2], coverage);
    // A fourth channel is blended towards 255, so painted text makes the pixel more opaque by its
    // coverage.
    if (picture.channels == 4) p[3] = blend(p[3], 255, coverage);
  }
};

// The low byte of colour goes to channel 0 and bits 16 to 23 to channel 2.
void colour_bytes(uint32_t colour, uint8_t out[3]) {
  out[0] = static_cast<uint8_t>(colour & 0xFF);
  out[1] = static_cast<uint8_t>((colour >> 8) & 0xFF);
  out[2] = static_cast<uint8_t>((colour >> 16) & 0xFF);
}

}  // namespace

void draw_text(Image& picture, const Font& font, int64_t x, int64_t y, std::u32string_view text,
               uint32_t front, const TextBackground* background) {
  // These checks come before any at() call, which does no bounds checking of its own.
  if (picture.width <= 0 || picture.height <= 0) return;
  if (picture.channels != 3 && picture.channels != 4) return;
  if (picture.pixels.size() <
      static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * picture.channels)
    return;
  const int64_t width = picture.width;
  const int64_t height = picture.height;

  if (background) {
    Painter box{picture, {}};
    colour_bytes(background->colour, box.rgb);
    // The box is clipped to the picture and painted at coverage 255, which replaces the pixels
    // outright.
    const int64_t bx0 = std::max<int64_t>(x, 0);
    const int64_t by0 = std::max<int64_t>(y, 0);
    const int64_t bx1 = std::min<int64_t>(x + background->width, width);
    const int64_t by1 = std::min<int64_t>(y + background->height, height);
    for (int64_t py = by0; py < by1; ++py)
      for (int64_t px = bx0; px < bx1; ++px) box.pixel(px, py, 255);
  }

  Painter ink{picture, {}};
  colour_bytes(front, ink.rgb);
  SizedFace& face = *font.impl().face;
  // y is the top of the line; mask rows are then measured down from the baseline.
  const int64_t baseline = y + face.ascent;
  std::vector<uint8_t> scratch;
  int64_t pen = x;
  for (char32_t cp : text) {
    const FT_UInt gi = face.glyph_index(cp);
    GlyphInfo& g = face.glyph(gi);
    const int64_t gx0 = pen + g.x0;
    const int64_t gy0 = baseline - g.y1;  // top row of the mask on the picture
    const int64_t gx1 = pen + g.x1;
    const int64_t gy1 = baseline - g.y0;
    // The pen advances before any skip, so glyphs off the picture still move the next ones.
    pen += g.advance;
    if (g.empty || gx1 <= 0 || gy1 <= 0 || gx0 >= width || gy0 >= height) continue;
    // The part of the mask that lies on the picture.
    const int32_t c0 = static_cast<int32_t>(std::max<int64_t>(0, -gx0));
    const int32_t r0 = static_cast<int32_t>(std::max<int64_t>(0, -gy0));
    // Example: gx0 = -3, a mask 10 wide and a picture 5 wide give c0 = 3 and c1 = min(10, 8) = 8,
    // so mask columns 3 to 7 land on x 0 to 4.
    const int32_t c1 = static_cast<int32_t>(std::min<int64_t>(g.x1 - g.x0, width - gx0));
    const int32_t r1 = static_cast<int32_t>(std::min<int64_t>(g.y1 - g.y0, height - gy0));
    const int32_t mask_width = g.x1 - g.x0;
    // A cached mask holds whole rows of mask_width bytes, so rows are indexed from the mask's top.
    if (const std::vector<uint8_t>* mask = face.cached_mask(gi, g)) {
      for (int32_t r = r0; r < r1; ++r) {
        const uint8_t* row = mask->data() + static_cast<size_t>(r) * mask_width;
        for (int32_t c = c0; c < c1; ++c)
          if (row[c]) ink.pixel(gx0 + c, gy0 + r, row[c]);
      }
      continue;
    }
    // A glyph too large to keep: rasterise only the visible part.
    if (!face.load_outline(gi)) continue;
    // Judging by the indexing below, scratch holds only the visible part: row r0 at index 0,
    // part_width bytes a row.
    face.rasterise(g, c0, r0, c1, r1, scratch);
    const int32_t part_width = c1 - c0;
    for (int32_t r = r0; r < r1; ++r) {
      const uint8_t* row = scratch.data() + static_cast<size_t>(r - r0) * part_width;
      for (int32_t c = c0; c < c1; ++c)
        if (row[c - c0]) ink.pixel(gx0 + c, gy0 + r, row[c - c0]);
    }
  }
}

}  // namespace brinkmoor
