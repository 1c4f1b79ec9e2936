// The Canvas as generation sees it: made from the background selected in MainWindow, with the
// size limit and its stand-ins, shown in the preview and written as the output JPEG.
#include "render/canvas.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/images/image.h"
#include "platform/process/process.h"
#include "platform/ui/memory_ui.h"
#include "render/text_run.h"
#include "shell/app/context.h"
#include "shell/app/main_window.h"
#include "support/fifo.h"
#include "support/temp_dir.h"

namespace brinkmoor {
namespace {

namespace fs = std::filesystem;

const char* const kTooLarge = "Maximal size for signature is 350x100 pixels.";

class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_.ui = &ui_;
    ctx_.folder = WorkFolder(dir_.dir());
    ASSERT_TRUE(open_main_window(ctx_, /*hidden=*/true));
    dir_.mkdir("grafika");
  }
  // Puts a test picture into the graphics folder under a name and offers it in the list.
  void offer(const std::string& data_file, const std::string& name) {
    if (!data_file.empty()) dir_.write("grafika/" + name, test::test_data(data_file));
    ui_.append(BackgroundList, name);
  }
  void select(const std::string& name) {
    for (int i = 0; i < ui_.count(BackgroundList); ++i)
      if (ui_.item(BackgroundList, i) == name) ui_.set_state(BackgroundList, i);
  }
  // What generation hands the Canvas: BackgroundList's selection, QualitySlider's position.
  void load() {
    std::optional<std::string> background;
    if (ui_.state(BackgroundList) >= 0) background = ui_.text(BackgroundList);
    load_background(ctx_.drawing, &ui_, ctx_.folder, background);
  }
  void save() {
    save_signature(ctx_.drawing, &ui_, ctx_.folder.output_picture(), ui_.state(QualitySlider));
  }
  static bool uniform(const Image& image, uint8_t value) {
    for (uint8_t v : image.pixels)
      if (v != value) return false;
    return true;
  }

  test::TempDir dir_;
  MemoryUi ui_;
  AppContext ctx_;
};

TEST_F(CanvasTest, BackgroundsBySizeAndState) {
  enum Outcome { Loaded, Black, Grey };
  const struct {
    const char* data_file;  // "" for a listed file that is not there
    const char* name;
    Outcome outcome;
    int width;
    int height;
  } cases[] = {
      {"images/size_350x100.png", "exact.png", Loaded, 350, 100},
      {"images/size_350x100.bmp", "exact.BMP", Loaded, 350, 100},
      {"images/rgb8.png", "small.png", Loaded, 5, 3},
      {"images/size_351x100.png", "wide.png", Black, 300, 100},
      {"images/size_350x101.jpg", "high.jpg", Black, 300, 100},
      {"images/size_100x101.jpg", "narrow_high.jpg", Black, 300, 100},
      {"images/size_100x101.bmp", "narrow_high.bmp", Black, 300, 100},
      {"images/size_351x100_rle8.bmp", "wide_rle.bmp", Black, 300, 100},
      {"images/rle4.bmp", "rle4.bmp", Loaded, 13, 6},
      // A damaged file is damaged whatever size its header claims.
      {"bad_images/png_claim_400x200.png", "claim.png", Grey, 300, 100},
      {"bad_images/jpeg_claim_400x200.jpg", "claim.jpg", Grey, 300, 100},
      {"bad_images/bmp_claim_400x200.bmp", "claim.bmp", Grey, 300, 100},
      {"bad_images/png_huge.png", "huge.png", Grey, 300, 100},
      {"bad_images/bmp_huge.bmp", "huge.bmp", Grey, 300, 100},
      {"", "deleted.png", Grey, 300, 100},
      {"bad_images/not_a_picture.png", "html.png", Grey, 300, 100},
      {"bad_images/png_truncated_idat.png", "cut.png", Grey, 300, 100},
      {"bad_images/jpeg_truncated_scan.jpg", "cut.jpg", Grey, 300, 100},
      {"bad_images/bmp_truncated_pixels.bmp", "cut.bmp", Grey, 300, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    offer(c.data_file, c.name);
    select(c.name);
    const size_t messages_before = ui_.messages().size();
    load();
    ASSERT_TRUE(ctx_.drawing.canvas);
    EXPECT_EQ(ctx_.drawing.canvas->width, c.width);
    EXPECT_EQ(ctx_.drawing.canvas->height, c.height);
    const auto& messages = ui_.messages();
    if (c.outcome == Black) {
      ASSERT_EQ(messages.size(), messages_before + 1);
      EXPECT_EQ(messages.back().title, "Brinkmoor.");
      EXPECT_EQ(messages.back().text, kTooLarge);
      EXPECT_EQ(ctx_.drawing.canvas->channels, 3);
      EXPECT_TRUE(uniform(*ctx_.drawing.canvas, 0));
    } else {
      EXPECT_EQ(messages.size(), messages_before);
    }
    if (c.outcome == Grey) {
      EXPECT_EQ(ctx_.drawing.canvas->channels, 3);
      EXPECT_TRUE(uniform(*ctx_.drawing.canvas, 120));
    }
  }
  // The loaded 350 x 100 picture is used unchanged.
  select("exact.png");
  load();
  EXPECT_EQ(ctx_.drawing.canvas->at(349, 99)[0], 0);
  EXPECT_EQ(ctx_.drawing.canvas->at(349, 99)[1], 128);
  EXPECT_EQ(ctx_.drawing.canvas->at(349, 99)[2], 255);
}

// A FIFO, a device, a folder or a file over the size cap in a background's place is a picture
// that cannot be loaded: the grey stand-in, no message, and no wait for a FIFO's writer.
TEST_F(CanvasTest, ABackgroundThatIsNoRegularFileGivesTheGreyPicture) {
  std::vector<std::string> names = {"folder.png", "huge.png"};
  dir_.mkdir("grafika/folder.png");
  dir_.write("grafika/huge.png", test::test_data("images/size_350x100.png"));
  fs::resize_file(dir_.file("grafika/huge.png"), kMaxImageFileBytes + 1);
  // Windows has neither FIFOs nor device files in its folders.
  test::Fifo fifo(dir_.file("grafika/fifo.png"));
#ifndef _WIN32
  ASSERT_TRUE(fifo.made());
  fs::create_symlink("/dev/zero", dir_.file("grafika/zero.png"));
  names.insert(names.end(), {"fifo.png", "zero.png"});
#endif
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    offer("", name);
    select(name);
    load();
    ASSERT_TRUE(ctx_.drawing.canvas);
    EXPECT_EQ(ctx_.drawing.canvas->width, 300);
    EXPECT_TRUE(uniform(*ctx_.drawing.canvas, 120));
  }
  EXPECT_TRUE(ui_.messages().empty());
  EXPECT_FALSE(fifo.released_a_reader()) << "loading waited for a writer to the FIFO";
}

TEST_F(CanvasTest, PictureWithAlphaKeepsItsChannel) {
  offer("images/rgba8.png", "glass.png");
  select("glass.png");
  load();
  ASSERT_TRUE(ctx_.drawing.canvas);
  EXPECT_EQ(ctx_.drawing.canvas->channels, 4);
}

TEST_F(CanvasTest, NoSelectionKeepsThePreviousCanvasWithItsText) {
  offer("images/rgb8.png", "small.png");
  select("small.png");
  load();
  ASSERT_TRUE(ctx_.drawing.canvas);
  // The run's "text" is painted on; a later run without a selection draws over it again.
  std::fill_n(ctx_.drawing.canvas->at(2, 1), 3, uint8_t{77});
  const Image* before = ctx_.drawing.canvas.get();
  ui_.set_state(BackgroundList, -1);
  load();
  load();
  ASSERT_EQ(ctx_.drawing.canvas.get(), before);
  EXPECT_EQ(ctx_.drawing.canvas->at(2, 1)[0], 77);
  EXPECT_TRUE(ui_.messages().empty());
}

TEST_F(CanvasTest, FirstRunWithoutSelectionGetsAGreyCanvas) {
  ASSERT_FALSE(ctx_.drawing.canvas);
  load();
  ASSERT_TRUE(ctx_.drawing.canvas);
  EXPECT_EQ(ctx_.drawing.canvas->width, 300);
  EXPECT_EQ(ctx_.drawing.canvas->height, 100);
  EXPECT_TRUE(uniform(*ctx_.drawing.canvas, 120));
  EXPECT_TRUE(ui_.messages().empty());
}

// cjpeg, the reference encoder, is a Unix program: under Wine a Windows test can start it but
// gets neither its handle nor its exit code, so it cannot know when the file is whole.
constexpr const char* kNoReferenceEncoder =
    "cjpeg is a Unix program, which a Windows test cannot wait for";

// What the reference encoder writes for the picture at quality q.
std::string reference_jpeg(const test::TempDir& dir, const Image& image, int quality) {
  std::string ppm =
      "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
  ppm.append(image.pixels.begin(), image.pixels.end());
  dir.write("reference.ppm", ppm);
  ChildProcess cjpeg;
  EXPECT_TRUE(
      cjpeg.start("/usr/bin/cjpeg", {"-quality", std::to_string(quality), "-outfile",
                                     dir.file("reference.jpg"), dir.file("reference.ppm")}));
  EXPECT_EQ(cjpeg.wait(60000), 0);
  return dir.read("reference.jpg");
}

TEST_F(CanvasTest, SaveShowsWritesAtSliderQualityAndReportsDone) {
#ifdef _WIN32
  GTEST_SKIP() << kNoReferenceEncoder;
#endif
  offer("images/rgb24.bmp", "tiny.bmp");
  select("tiny.bmp");
  load();
  test::TempDir scratch;
  for (const int slider : {1, 5, 10}) {
    SCOPED_TRACE(slider);
    ui_.set_state(QualitySlider, slider);
    ui_.set_text(StatusText, "Status.");
    save();
    ASSERT_TRUE(ui_.gadget(PreviewImage).picture);
    EXPECT_EQ(ui_.gadget(PreviewImage).picture->pixels, ctx_.drawing.canvas->pixels);
    const std::string expected = reference_jpeg(scratch, *ctx_.drawing.canvas, slider * 10);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(dir_.read("grafika/brinkmoortest.jpg") == expected);
    EXPECT_EQ(ui_.text(StatusText), "Signature generation complete.");
  }
}

TEST_F(CanvasTest, FileTypeAndColourChoicesDoNotChangeTheOutput) {
  load();
  save();
  const std::string first = dir_.read("grafika/brinkmoortest.jpg");
  for (const int gadget : {FileTypeCombo, ColorsCombo}) {
    ui_.set_state(gadget, ui_.count(gadget) > 1 ? ui_.count(gadget) - 1 : 0);
  }
  save();
  EXPECT_TRUE(dir_.read("grafika/brinkmoortest.jpg") == first);
  Image back;
  ASSERT_EQ(load_image(dir_.file("grafika/brinkmoortest.jpg"), 350, 100, &back), LoadStatus::Ok);
  EXPECT_EQ(back.channels, 3);
}

TEST_F(CanvasTest, PictureThatCannotBeWrittenIsReportedAndTheOldOneStays) {
  load();
  // No graphics folder: nothing is written, nothing is created.
  fs::remove_all(dir_.file("grafika"));
  save();
  EXPECT_EQ(ui_.text(StatusText), "Unable to save signature file!");
  EXPECT_FALSE(fs::exists(dir_.file("grafika")));
  // An output name taken by a folder: the folder is left as it was.
  dir_.mkdir("grafika/brinkmoortest.jpg/keep");
  ui_.set_text(StatusText, "Status.");
  save();
  EXPECT_EQ(ui_.text(StatusText), "Unable to save signature file!");
  EXPECT_TRUE(fs::is_directory(dir_.file("grafika/brinkmoortest.jpg/keep")));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.file("grafika")), fs::directory_iterator()),
            1);
  // A read-only picture from an earlier run is respected, even by the superuser.
  fs::remove_all(dir_.file("grafika/brinkmoortest.jpg"));
  dir_.write("grafika/brinkmoortest.jpg", "last run's picture");
  const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(dir_.file("grafika/brinkmoortest.jpg"), read_only);
  ui_.set_text(StatusText, "Status.");
  save();
  EXPECT_EQ(ui_.text(StatusText), "Unable to save signature file!");
  EXPECT_EQ(dir_.read("grafika/brinkmoortest.jpg"), "last run's picture");
  EXPECT_EQ(fs::status(dir_.file("grafika/brinkmoortest.jpg")).permissions() & fs::perms::all,
            read_only);
  // Once it may be written again, it is, and keeps the mode its user gave it (on Windows, where
  // a file is read-only or not, it stays writable).
  const auto shared = read_only | fs::perms::owner_write | fs::perms::group_write;
  fs::permissions(dir_.file("grafika/brinkmoortest.jpg"), shared);
  const auto given = fs::status(dir_.file("grafika/brinkmoortest.jpg")).permissions();
  save();
  EXPECT_EQ(ui_.text(StatusText), "Signature generation complete.");
  EXPECT_NE(dir_.read("grafika/brinkmoortest.jpg"), "last run's picture");
  EXPECT_EQ(fs::status(dir_.file("grafika/brinkmoortest.jpg")).permissions(), given);
#ifndef _WIN32
  EXPECT_EQ(given & fs::perms::all, shared);
#endif
}

TEST_F(CanvasTest, PreviousOutputCanBeTheNextBackground) {
  load();
  std::fill_n(ctx_.drawing.canvas->at(10, 10), 3, uint8_t{255});
  ui_.set_state(QualitySlider, 10);
  save();
  offer("", "brinkmoortest.jpg");
  select("brinkmoortest.jpg");
  load();
  ASSERT_TRUE(ctx_.drawing.canvas);
  EXPECT_EQ(ctx_.drawing.canvas->width, 300);
  EXPECT_EQ(ctx_.drawing.canvas->height, 100);
  EXPECT_NEAR(ctx_.drawing.canvas->at(50, 50)[0], 120, 3);
  EXPECT_GT(ctx_.drawing.canvas->at(10, 10)[0], 180);  // the earlier run's marks come along
  save();                                              // and the run overwrites its own background
  EXPECT_TRUE(fs::exists(dir_.file("grafika/brinkmoortest.jpg")));
}

TEST_F(CanvasTest, FreeCanvasReleasesItOnce) {
  free_canvas(ctx_.drawing);
  load();
  ASSERT_TRUE(ctx_.drawing.canvas);
  free_canvas(ctx_.drawing);
  EXPECT_FALSE(ctx_.drawing.canvas);
  free_canvas(ctx_.drawing);
  // Saving without a Canvas writes nothing and does not fail.
  save();
  EXPECT_FALSE(fs::exists(dir_.file("grafika/brinkmoortest.jpg")));
}

TEST_F(CanvasTest, OutputPathIsInTheGraphicsFolder) {
  const std::string expected = dir_.dir() + "grafika" + path_separator() + "brinkmoortest.jpg";
  EXPECT_EQ(ctx_.folder.output_picture(), expected);
  // No trailing separator: one is added.
  ctx_.folder = WorkFolder(test::TempDir::utf8(dir_.path()));
  EXPECT_EQ(ctx_.folder.output_picture(), expected);
}

}  // namespace
}  // namespace brinkmoor
