#include "render/text_run.h"

#include <algorithm>
#include <limits>

#include "platform/fonts/font.h"
#include "platform/text/encoding.h"

namespace brinkmoor {

namespace {

// The cursor is 32-bit; a run far off the picture must not wrap it around.
int32_t saturate(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

int64_t italic_allowance(const Font& font, int64_t advance) {
  if (!font.spec().italic) return advance;
  return static_cast<int64_t>(static_cast<double>(advance) +
                              static_cast<double>(font.advance_width(std::u32string(U"W"))) / 1.2);
}

}  // namespace

int64_t text_run_width(const Font& font, const std::string& text) {
  return italic_allowance(font, font.advance_width(text));
}

void draw_text_run(Drawing& drawing, int32_t x, int32_t y, const std::string& text, uint32_t front,
                   uint32_t back, bool end_line) {
  // DrawFont exists from start-up to exit; should a run come outside that window, it is made.
  if (!text.empty() && !drawing.draw_font) reset_draw_font(drawing);
  if (!text.empty() && drawing.draw_font) {
    const Font& font = *drawing.draw_font;
    const std::u32string code_points = decode_text(text);
    const int64_t width = italic_allowance(font, font.advance_width(code_points));
    const int cell = font.cell_height();
    // Without a Canvas nothing is painted, but the layout goes on as if it were.
    if (drawing.canvas) {
      if (back == kNoBackColour) {
        draw_text(*drawing.canvas, font, x, y, code_points, front);
      } else {
        const TextBackground box{width, cell, back};
        draw_text(*drawing.canvas, font, x, y, code_points, front, &box);
      }
    }
    drawing.cursor.x = saturate(int64_t{x} + width);
    // The height of "J": the cell height, as for any non-empty text.
    if (drawing.cursor.line_height == 0) drawing.cursor.line_height = cell;
  }
  if (end_line) {
    drawing.cursor.y = saturate(int64_t{y} + drawing.cursor.line_height);
    drawing.cursor.line_height = 0;
  }
  drawing.cursor.pending_text.clear();
}

void select_draw_font(Drawing& drawing, const std::string& name, int32_t size, int style) {
  drawing.draw_font.reset();
  drawing.draw_font =
      Font::load(FontSpec{name, size, (style & kStyleBold) != 0, (style & kStyleItalic) != 0});
  if (!drawing.draw_font) drawing.draw_font = Font::load(FontSpec{"Arial", 10, false, false});
}

void reset_draw_font(Drawing& drawing) {
  drawing.draw_font.reset();
  drawing.draw_font = Font::load(FontSpec{"Arial", 8, false, false});
}

void free_draw_font(Drawing& drawing) {
  drawing.draw_font.reset();
}

}  // namespace brinkmoor
