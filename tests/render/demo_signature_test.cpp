// The demo signature (example/: its script, background and cached pages) drawn and saved as the
// program does it, against the picture the Linux build made of it: the same font files, the same
// FreeType and the same libjpeg-turbo give the same pixels on every system. The Windows build
// runs this under Wine, where the faces come from the registry's font list and GDI.
//
// The expected picture is tests/data/render/demo_signature.jpg, with the faces it was drawn with
// in demo_signature_fonts.txt. Both are made by the Linux build, with
// BRINKMOOR_RECORD_DEMO_SIGNATURE=1 in the environment of
// build/normal/tests/render/render_test --gtest_filter='DemoSignature.*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/images/image.h"
#include "platform/ui/memory_ui.h"
#include "shell/app/actions.h"
#include "shell/app/context.h"
#include "shell/app/main_window.h"
#include "support/demo_signature.h"
#include "support/temp_dir.h"

namespace brinkmoor {
namespace {

namespace fs = std::filesystem;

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

  if (std::getenv("BRINKMOOR_RECORD_DEMO_SIGNATURE") != nullptr) {
    write_file(test::test_data_path("render/demo_signature.jpg"), made);
    write_file(test::test_data_path("render/demo_signature_fonts.txt"), test::demo_faces());
    GTEST_SKIP() << "recorded the demo signature into tests/data/render";
  }
  const std::string other_faces =
      test::other_demo_faces(test::test_data("render/demo_signature_fonts.txt"));
  if (!other_faces.empty()) GTEST_SKIP() << other_faces;

  test::expect_demo_signature(made, test::test_data("render/demo_signature.jpg"));
}

}  // namespace
}  // namespace brinkmoor
