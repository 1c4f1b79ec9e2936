#pragma once
// Fonts by face name, size in points and style, over FreeType; which font file a name stands for
// is the system's answer (font_match.h: fontconfig on Linux, the registry's font list and GDI on
// Windows).
//
// Every font is made at 96 dots per inch whatever the display, so that a signature drawn without
// a display equals one drawn in the window: the em height is round(size × 96 / 72) pixels
// (8 points give 11 pixels, 10 points give 13). A face name that the system does not know gets
// the system's substitute ("Arial" gives Liberation Sans through fontconfig). Loaded faces are
// kept in a small cache for the run, so switching back and forth between a few fonts costs
// nothing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace brinkmoor {

struct Image;

// Face names are Windows-style LOGFONT names, whose field holds 31 bytes and a NUL: only the
// first 31 bytes of a name count. Scripts written for Windows may carry longer names and must
// pick the same face here, so the script interpreter, the font layer and the match file all cut
// or refuse names by this one limit.
inline constexpr size_t kMaxFaceNameBytes = 31;

struct FontSpec {
  // Bytes as UTF-8 when valid, else as Windows-1250; only those before the first NUL and
  // within kMaxFaceNameBytes count.
  std::string name = "Arial";
  int size_pt = 10;
  bool bold = false;
  bool italic = false;
};

// Sizes the font layer makes. Size 0 (what a missing or non-numeric size reads as) gives the
// default size; a negative size is taken by its magnitude. The em height is kept within what
// FreeType sets: at least one pixel (it refuses less), at most 65535 (its pixels per em are 16
// bits: FT_Set_Pixel_Sizes takes any larger request as 65535). Within that every size is drawn
// as asked, so the advance of a blank at 800 points is that of 1067 pixels. A huge size costs no
// more than a small one: glyph masks beyond a small size are made only where they touch the
// picture, and from only the part of the outline that shapes that piece.
inline constexpr int kDefaultSizePt = 10;
inline constexpr int kMinEmPx = 1;
inline constexpr int kMaxEmPx = 0xFFFF;

// The em height in pixels for a size in points, with the rules above.
int em_pixels_for_size(int64_t size_pt);

// A loaded face at one size and style.
class Font {
 public:
  // nullptr when no font can be made for the requested face, size and style.
  static std::unique_ptr<Font> load(const FontSpec& spec);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  const FontSpec& spec() const;

  // The face file the system chose (for a face that Windows' GDI handed over as bytes, a name
  // that tells it: "gdi:FAMILY#FINGERPRINT"), and the em height the face is set to.
  const std::string& file() const;
  int em_px() const;
  // Whole pixels above and below the baseline; their sum is the cell height, the height of
  // any non-empty text.
  int ascent() const;
  int descent() const;
  int cell_height() const { return ascent() + descent(); }

  // The sum of the glyphs' advance widths in whole pixels, no kerning. Bytes are read as UTF-8
  // when valid, else as Windows-1250.
  int64_t advance_width(std::string_view text) const;
  int64_t advance_width(std::u32string_view text) const;

  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  explicit Font(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A filled box under a text: from the text's top-left corner, width × height pixels.
struct TextBackground {
  int64_t width = 0;
  int64_t height = 0;
  uint32_t colour = 0;  // 0x00BBGGRR, the top byte plays no part
};

// Paints text on an RGB or RGBA picture with its top-left corner at (x, y): the baseline lies
// ascent() below y, and each glyph pixel is blended from its old colour towards front
// (0x00BBGGRR) by the glyph's coverage. With a background the box is painted first. Pixels
// outside the picture are left alone, and glyphs are rasterised only where they touch it.
// On RGBA pictures painted pixels become opaque in proportion to the coverage.
void draw_text(Image& picture, const Font& font, int64_t x, int64_t y, std::u32string_view text,
               uint32_t front, const TextBackground* background = nullptr);

// Forgets the faces loaded so far and this run's answers for face names, so that the next load
// opens its face afresh (fonts still in use keep their face). The match file on disk is kept.
void forget_loaded_faces();

}  // namespace brinkmoor
