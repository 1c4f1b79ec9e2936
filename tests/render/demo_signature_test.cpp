// The demo signature (example/: its script, background and cached pages) drawn and saved as the
// program does it, against the picture the Linux build made of it: the same font files, the same
// FreeType and the same libjpeg-turbo give the same pixels on every system. The Windows build
// runs this under Wine, where the faces come from the registry's font list and GDI.
//
// The expected picture is tests/data/render/demo_signature.jpg, with the faces it was drawn with
// in demo_signature_fonts.txt. Both are made by the Linux build, with
// BRINKMOOR_RECORD_DEMO_SIGNATURE=1 in the environment of
// build/normal/tests/render/render_test --gtest_filter='DemoSignature.*'
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fonts/font.h"
#include "platform/fonts/font_faces.h"
#include "platform/images/image.h"
#include "platform/ui/memory_ui.h"
#include "shell/app/actions.h"
#include "shell/app/context.h"
#include "shell/app/main_window.h"
#include "support/temp_dir.h"

namespace brinkmoor {
namespace {

namespace fs = std::filesystem;

// The faces the demo script draws with, each told by its family, style and the 'head' table's
// revision and checksum, which differ between versions of a font file.
std::string demo_faces() {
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

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(DemoSignature, IsThePictureTheLinuxBuildMade) {
  test::TempDir dir;
  fs::copy(BRINKMOOR_EXAMPLE_DIR, dir.path(), fs::copy_options::recursive);
  MemoryUi ui;
  AppContext ctx;
  ctx.ui = &ui;
  ctx.folder = WorkFolder(dir.dir());
  // Freshly copied pages are fresh: nothing is downloaded, and nothing could leave the machine.
  ctx.profile_servers.bw_domain = "localhost:1";
  ctx.profile_servers.sc2_domain = "localhost:1";
  ctx.pause_ms = [](int) {};
  ASSERT_TRUE(open_main_window(ctx, /*hidden=*/true));
  ctx.window_open = true;
  fill_background_list(ctx);
  load_settings(ctx);
  generate_signature(ctx);
  ASSERT_EQ(ui.text(StatusText), "Signature generation complete.");
  ASSERT_EQ(ctx.stats.nick, "Demon");  // the pages were read
  const std::string made = dir.read("grafika/brinkmoortest.jpg");
  ASSERT_FALSE(made.empty());

  const std::string faces = demo_faces();
  if (std::getenv("BRINKMOOR_RECORD_DEMO_SIGNATURE") != nullptr) {
    write_file(test::test_data_path("render/demo_signature.jpg"), made);
    write_file(test::test_data_path("render/demo_signature_fonts.txt"), faces);
    GTEST_SKIP() << "recorded the demo signature into tests/data/render";
  }
  const std::string expected_faces = test::test_data("render/demo_signature_fonts.txt");
  if (faces != expected_faces)
    GTEST_SKIP() << "the expected picture was drawn with other font files:\n"
                 << expected_faces << "this system has:\n"
                 << faces;

  Image picture, expected;
  ASSERT_EQ(decode_image(made, 350, 100, &picture), LoadStatus::Ok);
  ASSERT_EQ(decode_image(test::test_data("render/demo_signature.jpg"), 350, 100, &expected),
            LoadStatus::Ok);
  ASSERT_EQ(picture.width, expected.width);
  ASSERT_EQ(picture.height, expected.height);
  ASSERT_EQ(picture.channels, expected.channels);
  int differ = 0;
  int first_x = -1, first_y = -1;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      for (int c = 0; c < picture.channels; ++c)
        if (picture.at(x, y)[c] != expected.at(x, y)[c]) {
          if (differ++ == 0) first_x = x, first_y = y;
        }
  EXPECT_EQ(differ, 0) << "channel values differ, the first at " << first_x << "," << first_y;
  // libjpeg-turbo at one quality writes the same bytes on both systems.
  EXPECT_TRUE(made == test::test_data("render/demo_signature.jpg"));
}

}  // namespace
}  // namespace brinkmoor
