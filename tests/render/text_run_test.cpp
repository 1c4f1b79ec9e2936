/*
 * Tests the text-run drawing routines on a Drawing context: choosing and freeing the draw font,
 * how the cursor advances, which run sets the line height, pending text, the opaque background
 * box, clipping, saturation, and drawing with no canvas or no font. The fixture gives each test a
 * grey canvas and a default font. Most expected numbers come from a separately loaded Font with
 * the same spec, so the tests follow that font's own metrics.
 */
#include "render/text_run.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/fonts/font.h"
#include "platform/images/image.h"
#include "support/pictures.h"

namespace brinkmoor {
namespace {

using test::grey_picture;

// Loads Arial with the given style. A failed load is recorded without stopping the test, and the
// pointer is returned either way.
std::unique_ptr<Font> load(int size, bool bold = false, bool italic = false) {
  auto font = Font::load(FontSpec{"Arial", size, bold, italic});
  EXPECT_TRUE(font);
  return font;
}

class TextRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The canvas is a copy of grey_picture(), so a test can compare its pixels with a fresh
    // grey_picture() to show nothing was painted.
    ctx.canvas = std::make_unique<Image>(grey_picture());
    reset_draw_font(ctx);
  }
  Drawing ctx;
};

TEST_F(TextRunTest, DrawFontLifecycle) {
  ASSERT_TRUE(ctx.draw_font);
  EXPECT_EQ(ctx.draw_font->spec().name, "Arial");
  EXPECT_EQ(ctx.draw_font->spec().size_pt, 8);
  // At 8 pt the em is 11 px; the 10 pt font below gives 13 px.
  EXPECT_EQ(ctx.draw_font->em_px(), 11);
  select_draw_font(ctx, "Arial", 10, kStyleBold | kStyleItalic);
  EXPECT_EQ(ctx.draw_font->em_px(), 13);
  EXPECT_TRUE(ctx.draw_font->spec().bold);
  EXPECT_TRUE(ctx.draw_font->spec().italic);
  select_draw_font(ctx, "Arial", 12, 0x400);  // no flag but bold and italic counts
  EXPECT_FALSE(ctx.draw_font->spec().bold);
  EXPECT_FALSE(ctx.draw_font->spec().italic);
  free_draw_font(ctx);
  EXPECT_FALSE(ctx.draw_font);
  // Freeing a font that is already gone must be accepted.
  free_draw_font(ctx);
}

TEST_F(TextRunTest, CursorArithmeticFollowsTheFontsOwnMetrics) {
  struct Case {
    int size;
    bool bold, italic;
    const char* text;
  };
  const Case cases[] = {
      {8, false, false, "Hello"}, {10, true, false, "Total 1234"},
      {10, false, true, "Wave"},  {10, true, true, "x"},
      {24, false, true, "iiii"},  {9, false, false, "\xA3\xF3\xB3ko"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case starts from a fresh cursor, so x, y and line_height do not carry over from the
    // previous case.
    ctx.cursor = TextCursor{};
    select_draw_font(ctx, "Arial", c.size,
                     (c.bold ? kStyleBold : 0) | (c.italic ? kStyleItalic : 0));
    auto font = load(c.size, c.bold, c.italic);
    // For example, an advance of 40 with a "W" advance of 12 gives 40 + 10 = 50 for italic text.
    const int64_t advance = font->advance_width(std::string(c.text));
    // Italic: the advance of "W" divided by 1.2 is added, and the sum truncated.
    const int64_t expected =
        c.italic ? static_cast<int64_t>(advance + font->advance_width(std::string("W")) / 1.2)
                 : advance;
    draw_text_run(ctx, 7, 3, c.text, 0, kNoBackColour, false);
    EXPECT_EQ(ctx.cursor.x, 7 + expected);
    EXPECT_EQ(ctx.cursor.y, 0);  // y moves only at a line end
    EXPECT_EQ(ctx.cursor.line_height, font->cell_height());
    if (c.italic) {
      EXPECT_GT(ctx.cursor.x, 7 + advance);
    }
    // An empty run that ends the line still moves y to the given y plus the cell height, then
    // clears line_height.
    draw_text_run(ctx, ctx.cursor.x, 3, "", 0, kNoBackColour, true);
    EXPECT_EQ(ctx.cursor.y, 3 + font->cell_height());
    EXPECT_EQ(ctx.cursor.line_height, 0);
  }
}

// The first non-empty run sets the line height; the later 30 pt run does not raise it.
TEST_F(TextRunTest, LineHeightComesFromTheFirstNonEmptyRun) {
  const int small = load(8)->cell_height();
  draw_text_run(ctx, 0, 10, "", 0, kNoBackColour, false);
  EXPECT_EQ(ctx.cursor.line_height, 0);
  draw_text_run(ctx, 0, 10, "a", 0, kNoBackColour, false);
  select_draw_font(ctx, "Arial", 30, 0);
  draw_text_run(ctx, ctx.cursor.x, 10, "B", 0, kNoBackColour, false);
  EXPECT_EQ(ctx.cursor.line_height, small);
  draw_text_run(ctx, ctx.cursor.x, 10, "", 0, kNoBackColour, true);
  EXPECT_EQ(ctx.cursor.y, 10 + small);
  // A line on which nothing was drawn adds no space.
  draw_text_run(ctx, 0, ctx.cursor.y, "", 0, kNoBackColour, true);
  EXPECT_EQ(ctx.cursor.y, 10 + small);
}

TEST_F(TextRunTest, EmptyRunChangesNothingButThePendingText) {
  ctx.cursor.x = 42;
  ctx.cursor.y = 17;
  ctx.cursor.pending_text = "";
  // Even with back colour 0, an empty run paints no box.
  draw_text_run(ctx, 5, 6, "", 0, 0, false);
  EXPECT_EQ(ctx.cursor.x, 42);
  EXPECT_EQ(ctx.cursor.y, 17);
  EXPECT_EQ(ctx.canvas->pixels, grey_picture().pixels);
}

TEST_F(TextRunTest, PendingTextIsDrawnAndEmptied) {
  ctx.cursor.pending_text = "pending";
  // The pending text itself is passed as the run. The cursor starts at x 0, so x ends equal to the
  // advance.
  draw_text_run(ctx, ctx.cursor.x, ctx.cursor.y, ctx.cursor.pending_text, 0, kNoBackColour, true);
  EXPECT_TRUE(ctx.cursor.pending_text.empty());
  EXPECT_EQ(ctx.cursor.x, load(8)->advance_width(std::string("pending")));
  EXPECT_NE(ctx.canvas->pixels, grey_picture().pixels);
}

TEST_F(TextRunTest, OpaqueBoxIsTheAdvanceByTheCellHeight) {
  for (bool italic : {false, true}) {
    SCOPED_TRACE(italic);
    // SetUp runs again, so each style gets a fresh canvas, cursor and font.
    SetUp();
    select_draw_font(ctx, "Arial", 10, italic ? kStyleItalic : 0);
    draw_text_run(ctx, 20, 30, "Box", 0x00FF00, 0x000000, false);
    const int width = ctx.cursor.x - 20;
    const int height = ctx.draw_font->cell_height();
    EXPECT_EQ(height, ctx.cursor.line_height);
    // Every pixel of the box is black or blended towards green; the pixels around it are not.
    for (int y = 25; y < 30 + height + 5; ++y)
      for (int x = 15; x < 20 + width + 5; ++x) {
        const uint8_t* p = ctx.canvas->at(x, y);
        const bool inside = x >= 20 && x < 20 + width && y >= 30 && y < 30 + height;
        if (inside) {
          EXPECT_TRUE(p[0] == 0 && p[2] == 0) << x << "," << y;
        } else if (!italic) {
          EXPECT_EQ(p[0], 120) << x << "," << y;
        }
      }
  }
}

TEST_F(TextRunTest, NegativeXClipsButAdvancesFully) {
  const int64_t advance = load(8)->advance_width(std::string("Wide text"));
  // Clipping at the left edge does not shorten the advance.
  draw_text_run(ctx, -1, 0, "Wide text", 0, kNoBackColour, false);
  EXPECT_EQ(ctx.cursor.x, -1 + advance);
  draw_text_run(ctx, -100000, 20, "Wide text", 0, 0, false);
  EXPECT_EQ(ctx.cursor.x, -100000 + advance);
}

TEST_F(TextRunTest, CursorSaturatesInsteadOfWrapping) {
  const std::string long_text(1000, 'W');
  // Adding the advance of 1000 W characters to INT32_MAX - 10 would overflow, so x stops at
  // INT32_MAX. The line end clamps y the same way, and the far-off start paints nothing.
  draw_text_run(ctx, INT32_MAX - 10, INT32_MAX - 3, long_text, 0, kNoBackColour, true);
  EXPECT_EQ(ctx.cursor.x, INT32_MAX);
  EXPECT_EQ(ctx.cursor.y, INT32_MAX);
  EXPECT_EQ(ctx.canvas->pixels, grey_picture().pixels);
}

TEST_F(TextRunTest, WithoutACanvasTheLayoutGoesOnAndNothingIsPainted) {
  // With no canvas the run is still laid out.
  ctx.canvas.reset();
  draw_text_run(ctx, 3, 4, "abc", 0, 0, true);
  EXPECT_EQ(ctx.cursor.x, 3 + load(8)->advance_width(std::string("abc")));
  EXPECT_EQ(ctx.cursor.y, 4 + load(8)->cell_height());
}

TEST_F(TextRunTest, WithoutADrawFontArial8IsMade) {
  free_draw_font(ctx);
  // With no draw font, drawing creates Arial 8, so the advance matches load(8).
  draw_text_run(ctx, 0, 0, "abc", 0, kNoBackColour, false);
  EXPECT_EQ(ctx.cursor.x, load(8)->advance_width(std::string("abc")));
}

}  // namespace
}  // namespace brinkmoor
