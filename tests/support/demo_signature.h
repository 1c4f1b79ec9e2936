#pragma once
// The demo signature (example/) as the Linux build drew it, tests/data/render/demo_signature.jpg,
// and what a picture drawn from the same folder elsewhere is compared with it by: the faces the
// demo script draws with (the same font files give the same pixels, other versions of a font do
// not) and the pictures' channel values.
//
// Header only: a test that includes it links platform_fonts, platform_images, FreeType and
// GoogleTest.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/fonts/font.h"
#include "platform/fonts/font_faces.h"
#include "platform/images/image.h"

namespace brinkmoor::test {

// The faces the demo script draws with, each told by its family, style and the 'head' table's
// revision and checksum, which differ between versions of a font file. The expected picture's
// are in tests/data/render/demo_signature_fonts.txt.
inline std::string demo_faces() {
  const FontSpec specs[] = {{"Liberation Serif", 13, true, false},
                            {"Liberation Serif", 9, false, false},
                            {"Arial", 8, false, false},
                            {"Arial", 8, false, true},
                            {"Arial", 9, true, false}};
  std::string text;
  for (const FontSpec& spec : specs) {
    auto font = Font::load(spec);
    if (!font) return "no font for " + spec.name;
    const FT_Face face = font->impl().face->file->face;
    const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
    char line[256];
    std::snprintf(line, sizeof line, "%s%s%s: %s %s, revision %08lx, checksum %08lx%s%s\n",
                  spec.name.c_str(), spec.bold ? " bold" : "", spec.italic ? " italic" : "",
                  face->family_name, face->style_name,
                  head ? static_cast<unsigned long>(head->Font_Revision) : 0ul,
                  head ? static_cast<unsigned long>(head->CheckSum_Adjust) & 0xFFFFFFFFul : 0ul,
                  font->impl().face->embolden ? ", emboldened" : "",
                  font->impl().face->transform ? ", slanted" : "");
    text += line;
  }
  return text;
}

// Why a picture drawn here cannot be held to the expected one: the faces the expected picture
// was drawn with (their description as demo_faces() gives it) against this system's. Empty when
// they are the same.
inline std::string other_demo_faces(const std::string& expected_faces) {
  const std::string faces = demo_faces();
  if (faces == expected_faces) return {};
  return "the expected picture was drawn with other font files:\n" + expected_faces +
         "this system has:\n" + faces;
}

// Where two decoded pictures of the same size differ: how many channel values, and the first
// pixel with one.
struct PictureDifference {
  int values = 0;
  int first_x = -1;
  int first_y = -1;
};

inline PictureDifference difference(const Image& a, const Image& b) {
  PictureDifference d;
  for (int y = 0; y < a.height && y < b.height; ++y)
    for (int x = 0; x < a.width && x < b.width; ++x)
      for (int c = 0; c < a.channels && c < b.channels; ++c)
        if (a.at(x, y)[c] != b.at(x, y)[c] && d.values++ == 0) {
          d.first_x = x;
          d.first_y = y;
        }
  return d;
}

// A picture drawn from the demo folder against the expected one (both JPEG files' bytes): the
// same size and channel values, and the same bytes, as libjpeg-turbo at one quality writes the
// same bytes on both systems.
inline void expect_demo_signature(const std::string& made, const std::string& expected) {
  Image picture, wanted;
  ASSERT_EQ(decode_image(made, 350, 100, &picture), LoadStatus::Ok);
  ASSERT_EQ(decode_image(expected, 350, 100, &wanted), LoadStatus::Ok);
  ASSERT_EQ(picture.width, wanted.width);
  ASSERT_EQ(picture.height, wanted.height);
  ASSERT_EQ(picture.channels, wanted.channels);
  const PictureDifference differ = difference(picture, wanted);
  EXPECT_EQ(differ.values, 0) << "channel values differ, the first at " << differ.first_x << ","
                              << differ.first_y;
  EXPECT_TRUE(made == expected);
}

}  // namespace brinkmoor::test
