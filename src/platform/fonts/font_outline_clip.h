#pragma once
// The part of a huge glyph outline that shapes a window of its mask. Part of the font layer.
//
// FreeType's rasteriser walks every edge of an outline from end to end, also where the edge lies
// outside the bitmap it draws into, so drawing even a small piece of a glyph costs in proportion
// to the glyph's size: a 350 × 100 window of a 65535-pixel W took 1.6 ms, fifty times as long as
// at 1000 pixels. A ClippedOutline holds only what matters inside the window: a curve whose
// control points all lie away from it becomes the straight line between its ends (which changes
// nothing inside), a curve near it is flattened into short lines, and every contour is clipped
// to the window side by side (Sutherland–Hodgman), which keeps the winding number, and with it
// the coverage, of every point inside. What it costs follows the window, not the glyph.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <vector>

namespace brinkmoor {

class ClippedOutline {
 public:
  // The outline cut to the window (26.6 units, y upwards). False when it cannot be made: the
  // outline does not decompose, or the result would hold more points than an FT_Outline can.
  bool clip(const FT_Outline& outline, const FT_BBox& window);
  // Valid until the next clip().
  FT_Outline* outline() { return &outline_; }

 private:
  std::vector<FT_Vector> points_;
  std::vector<char> tags_;
  std::vector<short> contours_;
  FT_Outline outline_{};
};

}  // namespace brinkmoor
