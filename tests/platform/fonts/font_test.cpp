#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_OUTLINE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/fonts/font.h"
#include "platform/fonts/font_faces.h"
#include "platform/fonts/font_outline_clip.h"
#include "platform/images/image.h"
#include "support/font_bytes.h"
#include "support/temp_dir.h"

namespace brinkmoor {
namespace {

Image grey_picture(int width, int height, int channels = 3, uint8_t level = 120) {
  Image image;
  image.width = width;
  image.height = height;
  image.channels = channels;
  image.pixels.assign(static_cast<size_t>(width) * height * channels, level);
  return image;
}

// A font's face opened straight with FreeType, at the same em height, as the reference for the
// font layer's layout figures.
class ReferenceFace {
 public:
  ReferenceFace(const Font& font, int em) : bytes_(test::face_file_bytes(font)) {
    EXPECT_EQ(FT_Init_FreeType(&library_), 0);
    EXPECT_EQ(FT_New_Memory_Face(library_, reinterpret_cast<const FT_Byte*>(bytes_.data()),
                                 static_cast<FT_Long>(bytes_.size()), 0, &face_),
              0);
    EXPECT_EQ(FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(em)), 0);
    EXPECT_EQ(face_->size->metrics.y_ppem, std::min(em, 65535));
  }
  ~ReferenceFace() {
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  int ascent() const { return static_cast<int>((face_->size->metrics.ascender + 63) >> 6); }
  int descent() const { return static_cast<int>((-face_->size->metrics.descender + 63) >> 6); }
  // Hinted advances in whole pixels, no kerning.
  int64_t advance(const std::u32string& text) const {
    int64_t sum = 0;
    for (char32_t cp : text) {
      EXPECT_EQ(FT_Load_Char(face_, cp, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL), 0);
      sum += (face_->glyph->advance.x + 32) >> 6;
    }
    return sum;
  }

 private:
  std::string bytes_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

TEST(FontSize, EmHeightAt96Dpi) {
  struct Case {
    int64_t size;
    int em;
  };
  const Case cases[] = {
      {8, 11},
      {10, 13},
      {9, 12},
      {12, 16},
      {1, 1},
      {0, 13},    // a missing size reads 0: the default 10 points
      {-10, 13},  // a negative size is taken by its magnitude
      {-1, 1},
      {800, 1067},  // far past the picture, and still the em it asks for
      {49150, 65533},
      {49151, kMaxEmPx},  // FreeType's largest em: its pixels per em are 16 bits
      {49152, kMaxEmPx},
      {100000, kMaxEmPx},
      {INT_MAX, kMaxEmPx},
      {INT_MIN, kMaxEmPx},
      {INT64_MIN, kMaxEmPx},
  };
  EXPECT_EQ(kMaxEmPx, 65535);
  for (const auto& c : cases) EXPECT_EQ(em_pixels_for_size(c.size), c.em) << c.size;
}

// fontconfig, and Wine's GDI, give Liberation Sans for Arial; Windows itself has Arial.
TEST(FontLoad, ArialResolvesToLiberationSansInEachStyle) {
  struct Case {
    bool bold, italic;
    const char* file;
    const char* style;
  };
  const Case cases[] = {{false, false, "LiberationSans-Regular.ttf", "Regular"},
                        {true, false, "LiberationSans-Bold.ttf", "Bold"},
                        {false, true, "LiberationSans-Italic.ttf", "Italic"},
                        {true, true, "LiberationSans-BoldItalic.ttf", "Bold Italic"}};
  for (const auto& c : cases) {
    auto font = Font::load(FontSpec{"Arial", 8, c.bold, c.italic});
    ASSERT_TRUE(font);
    const FT_Face face = font->impl().face->file->face;
    EXPECT_TRUE(std::string(face->family_name) == "Liberation Sans" ||
                std::string(face->family_name) == "Arial")
        << face->family_name;
    EXPECT_EQ(std::string(face->style_name), c.style);
    // The face's own style: nothing synthetic.
    EXPECT_FALSE(font->impl().face->embolden);
    EXPECT_FALSE(font->impl().face->transform);
#ifndef _WIN32
    EXPECT_EQ(std::filesystem::path(font->file()).filename(), c.file);
#endif
    EXPECT_EQ(font->em_px(), 11);
    EXPECT_EQ(font->spec().bold, c.bold);
    EXPECT_EQ(font->spec().italic, c.italic);
  }
}

// At every size, up to the largest FreeType sets and beyond: a size FreeType takes as its
// largest em (a larger request is set as 65535 pixels) is drawn as FreeType sets it.
TEST(FontLoad, MetricsAreFreeTypesOwn) {
  for (int size : {8, 10, 24, 760, 800, 49151, 100000}) {
    auto font = Font::load(FontSpec{"Arial", size, false, false});
    ASSERT_TRUE(font);
    // The em that the size asks for at 96 dots per inch, as FreeType is asked for it.
    ReferenceFace reference(*font, (size * 96 + 36) / 72);
    EXPECT_EQ(font->ascent(), reference.ascent()) << size;
    EXPECT_EQ(font->descent(), reference.descent()) << size;
    EXPECT_EQ(font->cell_height(), reference.ascent() + reference.descent());
    for (const char* text : {"Hello", "W", "J", "Total 1234 ", "AVAVA"}) {
      const std::string bytes = text;
      EXPECT_EQ(font->advance_width(bytes),
                reference.advance(std::u32string(bytes.begin(), bytes.end())))
          << size << " " << text;
    }
  }
}

TEST(FontLoad, BytesAreUtf8WhenValidElseWindows1250) {
  auto font = Font::load(FontSpec{"Arial", 10, false, false});
  ASSERT_TRUE(font);
  // "ł" as UTF-8 (C5 82) and as Windows-1250 (B3) is the same glyph.
  EXPECT_EQ(font->advance_width(std::string("\xC5\x82")), font->advance_width(std::string("\xB3")));
  EXPECT_EQ(font->advance_width(std::u32string(U"\u0142")),
            font->advance_width(std::string("\xB3")));
  EXPECT_EQ(font->advance_width(std::string()), 0);
}

TEST(FontLoad, OddFaceNamesStillGiveAFont) {
  const std::string names[] = {
      "",
      "NoSuchFaceAnywhere",
      std::string("Ar\0ial", 6),
      "\xFF\xFE\x80\x81",
      ":bold:italic=1",
      "Arial-Bold,Times",
      std::string(1 << 20, 'A'),
  };
  for (const auto& name : names) {
    auto font = Font::load(FontSpec{name, 10, true, true});
    ASSERT_TRUE(font) << name.size();
    EXPECT_GT(font->cell_height(), 0);
    EXPECT_GT(font->advance_width(std::string("abc")), 0);
  }
}

TEST(DrawText, TransparentChangesOnlyInkAndReachesFrontColour) {
  auto font = Font::load(FontSpec{"Arial", 24, true, false});
  ASSERT_TRUE(font);
  Image picture = grey_picture(120, 40);
  const Image before = picture;
  draw_text(picture, *font, 2, 1, U"Hi", 0x0000FF);
  bool full_red = false;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t* p = picture.at(x, y);
      // Blends run from grey 120 towards red: green and blue only fall, red only rises.
      EXPECT_GE(p[0], 120);
      EXPECT_EQ(p[1], p[2]);
      EXPECT_LE(p[1], 120);
      if (p[0] == 255 && p[1] == 0) full_red = true;
      // Nothing right of the text's advance or below its cell.
      if (x >= 2 + font->advance_width(std::string("Hi")) + 2 || y >= 1 + font->cell_height()) {
        EXPECT_EQ(0, std::memcmp(p, before.at(x, y), 3)) << x << "," << y;
      }
    }
  }
  EXPECT_TRUE(full_red);
}

TEST(DrawText, ClippingAtEveryEdgeShiftsTheSamePixels) {
  auto font = Font::load(FontSpec{"Arial", 20, false, true});
  ASSERT_TRUE(font);
  Image whole = grey_picture(200, 60);
  draw_text(whole, *font, 20, 10, U"Wobble", 0xFFFFFF);
  struct Shift {
    int dx, dy;
  };
  for (const Shift s :
       {Shift{-25, 0}, Shift{0, -17}, Shift{-23, -15}, Shift{130, 30}, Shift{-1, 0}}) {
    Image moved = grey_picture(200, 60);
    draw_text(moved, *font, 20 + s.dx, 10 + s.dy, U"Wobble", 0xFFFFFF);
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 200; ++x) {
        const int sx = x - s.dx, sy = y - s.dy;
        if (sx < 0 || sy < 0 || sx >= 200 || sy >= 60) continue;
        ASSERT_EQ(0, std::memcmp(moved.at(x, y), whole.at(sx, sy), 3))
            << s.dx << "," << s.dy << " at " << x << "," << y;
      }
  }
}

TEST(DrawText, OpaqueBoxCoversExactlyItsRectangle) {
  auto font = Font::load(FontSpec{"Arial", 10, false, false});
  ASSERT_TRUE(font);
  Image picture = grey_picture(100, 30);
  const TextBackground box{font->advance_width(std::string("box")), font->cell_height(), 0};
  draw_text(picture, *font, -3, 4, U"box", 0xFFFFFF, &box);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 100; ++x) {
      const uint8_t* p = picture.at(x, y);
      const bool inside = x < -3 + box.width && y >= 4 && y < 4 + box.height;
      if (inside) {
        EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
      } else {
        EXPECT_EQ(p[0], 120) << x << "," << y;
      }
    }
  EXPECT_EQ(picture.at(0, 4)[0], 0);  // the box's top-left visible pixel is bare background
}

TEST(DrawText, RgbaPicturesBecomeOpaqueUnderInk) {
  auto font = Font::load(FontSpec{"Arial", 16, true, false});
  ASSERT_TRUE(font);
  Image picture = grey_picture(60, 30, 4, 0);  // black and fully transparent
  draw_text(picture, *font, 1, 1, U"T", 0x00FF00);
  bool opaque_green = false;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 60; ++x) {
      const uint8_t* p = picture.at(x, y);
      EXPECT_EQ(p[1], p[3]);  // green and alpha rise together from 0
      if (p[1] == 255 && p[3] == 255) opaque_green = true;
    }
  EXPECT_TRUE(opaque_green);
}

TEST(DrawText, HugeGlyphsAreClippedNotRasterisedWhole) {
  // 65535-pixel glyphs on a 350 × 100 picture, mostly above and left of it: the picture shows
  // a piece of the first W's left stroke, a fifth of an em in and two fifths above the baseline.
  auto font = Font::load(FontSpec{"Arial", 100000, true, false});
  ASSERT_TRUE(font);
  EXPECT_EQ(font->em_px(), kMaxEmPx);
  Image picture = grey_picture(350, 100);
  draw_text(picture, *font, -font->em_px() / 5, font->em_px() * 2 / 5 - font->ascent(), U"WMW", 0);
  int dark = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 350; ++x) dark += picture.at(x, y)[0] == 0;
  EXPECT_GT(dark, 1000);
  // Far off the picture nothing happens.
  const Image before = picture;
  draw_text(picture, *font, INT32_MIN, INT32_MAX, U"WMW", 0xFFFFFF);
  EXPECT_EQ(picture.pixels, before.pixels);
}

TEST(DrawText, PicturesThatCannotBePaintedAreLeftAlone) {
  auto font = Font::load(FontSpec{"Arial", 10, false, false});
  ASSERT_TRUE(font);
  Image empty;
  draw_text(empty, *font, 0, 0, U"x", 0);
  Image grey = grey_picture(10, 10, 1);
  const Image before = grey;
  draw_text(grey, *font, 0, 0, U"x", 0);
  EXPECT_EQ(grey.pixels, before.pixels);
}

// The faces of many sizes stay loaded with what they learnt, while FreeType's state (the
// dearest part to keep) is held only for the sizes used last.
TEST(LoadedFaces, SizesUsedAgainComeBackWithTheirGlyphs) {
  forget_loaded_faces();
  constexpr int kSizes = 500;
  for (int size = 1; size <= kSizes; ++size) {
    auto font = Font::load(FontSpec{"Arial", size, false, false});
    ASSERT_TRUE(font);
    EXPECT_GT(font->advance_width(std::string("x")), 0);
  }
  EXPECT_EQ(LoadedFaces::get().sized_count(), static_cast<size_t>(kSizes));
  size_t with_state = 0;
  for (int size = 1; size <= kSizes; ++size) {
    auto font = Font::load(FontSpec{"Arial", size, false, false});
    ASSERT_TRUE(font);
    const SizedFace& face = *font->impl().face;
    EXPECT_EQ(face.glyphs.size(), 1u) << size;
    with_state += face.holds_state() ? 1 : 0;
  }
  EXPECT_EQ(LoadedFaces::get().sized_count(), static_cast<size_t>(kSizes));
  EXPECT_LE(with_state, kMaxSizeStates);
}

// A size that gave up FreeType's state makes it again for a new glyph, and learns exactly what
// a face loaded afresh learns.
TEST(LoadedFaces, AFaceThatGaveUpItsStateLearnsAsAFreshOne) {
  const FontSpec specs[] = {{"Arial", 13, false, false}, {"Arial", 11, true, true}};
  for (const FontSpec& spec : specs) {
    forget_loaded_faces();
    auto font = Font::load(spec);
    ASSERT_TRUE(font);
    font->advance_width(std::string("a"));
    // Other sizes take the state over.
    for (int size = 20; size < 20 + static_cast<int>(kMaxSizeStates) + 5; ++size)
      Font::load(FontSpec{spec.name, size, spec.bold, spec.italic})
          ->advance_width(std::string("x"));
    ASSERT_FALSE(font->impl().face->holds_state());
    Image again = grey_picture(120, 40);
    draw_text(again, *font, 3, 2, U"Wb\u0142", 0x102030);
    const int64_t width = font->advance_width(std::string("Wb\xB3"));

    forget_loaded_faces();
    auto fresh = Font::load(spec);
    Image expected = grey_picture(120, 40);
    draw_text(expected, *fresh, 3, 2, U"Wb\u0142", 0x102030);
    EXPECT_EQ(again.pixels, expected.pixels) << spec.bold;
    EXPECT_EQ(width, fresh->advance_width(std::string("Wb\xB3")));
  }
}

// However many fonts and sizes a script runs through, the faces kept stay within the budget:
// the least recently used go first.
TEST(LoadedFaces, ManyFacesAndSizesStayWithinTheBudget) {
  forget_loaded_faces();
  const std::u32string glyphs = U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  Image picture = grey_picture(350, 100);
  size_t learnt = 0;  // mask bytes made, kept or not
  for (const char* name : {"Arial", "Liberation Serif", "DejaVu Sans"}) {
    for (int size = 20; size < 100; ++size) {
      auto font = Font::load(FontSpec{name, size, size % 2 == 0, false});
      ASSERT_TRUE(font);
      draw_text(picture, *font, 0, 0, glyphs, 0);
      for (const auto& [index, glyph] : font->impl().face->glyphs)
        learnt += static_cast<size_t>(glyph.x1 - glyph.x0) * (glyph.y1 - glyph.y0);
      ASSERT_LE(LoadedFaces::get().budget_bytes(), kFaceBudgetBytes + (size_t{64} << 10));
      ASSERT_LE(LoadedFaces::get().sized_count(), kMaxSizedFaces);
    }
  }
  EXPECT_GT(learnt, kFaceBudgetBytes);  // the budget was reached
  // Large sizes keep no masks; the count of faces bounds them.
  for (int size = 100; size < 100 + static_cast<int>(kMaxSizedFaces) + 50; ++size)
    ASSERT_TRUE(Font::load(FontSpec{"Arial", size, false, false}));
  EXPECT_EQ(LoadedFaces::get().sized_count(), kMaxSizedFaces);
  forget_loaded_faces();
  EXPECT_EQ(LoadedFaces::get().budget_bytes(), 0u);
}

// A file that does not open as a face is not opened again for every tag that names it; a new
// run tries it afresh.
TEST(LoadedFaces, AFileThatIsNoFaceIsNotTriedAgainThisRun) {
  forget_loaded_faces();
  test::TempDir dir;
  dir.write("font.ttf", "this is not a font");
  ResolvedFace face;
  face.file = dir.file("font.ttf");
  EXPECT_EQ(LoadedFaces::get().sized(face, 13), nullptr);
  auto real = Font::load(FontSpec{"Arial", 10, false, false});
  ASSERT_TRUE(real);
  dir.write("font.ttf", test::face_file_bytes(*real));
  EXPECT_EQ(LoadedFaces::get().sized(face, 13), nullptr);
  forget_loaded_faces();
  EXPECT_NE(LoadedFaces::get().sized(face, 13), nullptr);
  forget_loaded_faces();
}

// A window of a huge outline, rasterised from the clipped outline, is what FreeType draws from
// the whole one there. Glyphs with straight and curved edges (TrueType's conic curves), and a
// hand-made contour of cubic curves, at several places. Edges may move by a sixteenth of a pixel
// at most: the clipped outline's corners on the window's sides are rounded to FreeType's 1/64
// pixel, and curves are flattened at other points than FreeType's; a wrong winding would flip
// whole areas.
//
// FreeType's rasteriser multiplies a line's length, in 1/256 pixel, by 256 in an FT_Pos: where
// that is 32 bits (Windows' long), a line over 32768 pixels overflows and the rasteriser walks
// for minutes. The program never hands it such a line (it clips huge glyphs first), but the
// whole-outline reference of a glyph at the largest em has them: there the glyphs stay within
// 30000 pixels, and the same clipping code is checked at 65535 on Linux.
TEST(ClippedOutline, AWindowIsRasterisedAsFromTheWholeOutline) {
  constexpr int kEdgeLevels = 16;
  constexpr FT_Pos kLargestEm = sizeof(FT_Pos) >= 8 ? 65535 : 30000;
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  auto font = Font::load(FontSpec{"Arial", 10, false, false});
  ASSERT_TRUE(font);
  const std::string bytes = test::face_file_bytes(*font);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                               static_cast<FT_Long>(bytes.size()), 0, &face),
            0);

  constexpr int kWidth = 350, kHeight = 100;
  // Rasterises the window whose bottom-left corner lies at (x, y) pixels of the outline.
  const auto window_of = [&](const FT_Outline& source, FT_Pos x, FT_Pos y, bool clip) {
    FT_Outline copy;
    EXPECT_EQ(
        FT_Outline_New(library, static_cast<FT_UInt>(source.n_points), source.n_contours, &copy),
        0);
    FT_Outline_Copy(&source, &copy);
    FT_Outline_Translate(&copy, -x * 64, -y * 64);
    ClippedOutline clipped;
    FT_Outline* drawn = &copy;
    if (clip) {
      EXPECT_TRUE(clipped.clip(copy, FT_BBox{-64, -64, (kWidth + 1) * 64, (kHeight + 1) * 64}));
      drawn = clipped.outline();
    }
    std::vector<uint8_t> pixels(kWidth * kHeight, 0);
    FT_Bitmap target;
    FT_Bitmap_Init(&target);
    target.rows = kHeight;
    target.width = kWidth;
    target.pitch = kWidth;
    target.buffer = pixels.data();
    target.num_grays = 256;
    target.pixel_mode = FT_PIXEL_MODE_GRAY;
    EXPECT_EQ(FT_Outline_Get_Bitmap(library, drawn, &target), 0);
    FT_Outline_Done(library, &copy);
    return pixels;
  };
  const auto compare = [&](const FT_Outline& outline, const std::string& what) {
    FT_BBox box;
    FT_Outline_Get_CBox(&outline, &box);
    const FT_Pos x0 = box.xMin / 64, y0 = box.yMin / 64, x1 = box.xMax / 64, y1 = box.yMax / 64;
    // Across the left edge, in the middle, across the top, a corner, and off the glyph.
    const std::pair<FT_Pos, FT_Pos> places[] = {
        {x0 - 100, (y0 + y1) / 2}, {(x0 + x1) / 2, (y0 + y1) / 2},         {(x0 + x1) / 3, y1 - 50},
        {x1 - 200, y0 - 30},       {(2 * x0 + x1) / 3, (y0 + 2 * y1) / 3}, {x1 + 10, y1 + 10},
    };
    for (const auto& [x, y] : places) {
      const std::vector<uint8_t> whole = window_of(outline, x, y, false);
      const std::vector<uint8_t> part = window_of(outline, x, y, true);
      int worst = 0;
      for (size_t i = 0; i < whole.size(); ++i)
        worst = std::max(worst, std::abs(whole[i] - part[i]));
      EXPECT_LE(worst, kEdgeLevels) << what << " at " << x << "," << y;
    }
  };
  for (const FT_Pos em : {FT_Pos{3000}, kLargestEm}) {
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em)), 0);
    for (const char32_t cp : {U'W', U'S', U'@', U'g', U'O'}) {
      ASSERT_EQ(FT_Load_Char(face, cp, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL), 0);
      compare(face->glyph->outline, "em " + std::to_string(em) + " U+" + std::to_string(cp));
    }
  }
  // A ring of four cubic curves, 60000 pixels across, around a square hole whose sides (the
  // longest lines) stay within 32768 pixels.
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  const auto add = [&](FT_Pos x, FT_Pos y, char tag) {
    points.push_back({x * 64, y * 64});
    tags.push_back(tag);
  };
  const FT_Pos r = 30000, k = 16569;  // k: the control distance of a quarter circle
  add(r, 0, FT_CURVE_TAG_ON);
  add(r, k, FT_CURVE_TAG_CUBIC), add(k, r, FT_CURVE_TAG_CUBIC), add(0, r, FT_CURVE_TAG_ON);
  add(-k, r, FT_CURVE_TAG_CUBIC), add(-r, k, FT_CURVE_TAG_CUBIC), add(-r, 0, FT_CURVE_TAG_ON);
  add(-r, -k, FT_CURVE_TAG_CUBIC), add(-k, -r, FT_CURVE_TAG_CUBIC), add(0, -r, FT_CURVE_TAG_ON);
  add(k, -r, FT_CURVE_TAG_CUBIC), add(r, -k, FT_CURVE_TAG_CUBIC);
  const FT_Pos hole = 15000;
  add(hole, hole, FT_CURVE_TAG_ON), add(hole, -hole, FT_CURVE_TAG_ON);
  add(-hole, -hole, FT_CURVE_TAG_ON), add(-hole, hole, FT_CURVE_TAG_ON);
  std::vector<short> ends = {11, 15};
  FT_Outline ring{2, static_cast<short>(points.size()), points.data(), tags.data(), ends.data(), 0};
  compare(ring, "cubic ring");

  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

}  // namespace
}  // namespace brinkmoor
