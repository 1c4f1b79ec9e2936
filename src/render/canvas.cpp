#include "render/canvas.h"

#include <algorithm>

#include "platform/images/image.h"
#include "render/text_run.h"
#include "shell/gadgets.h"
#include "shell/work_folder.h"

namespace brinkmoor {
namespace {

// The picture that stands in for a background that is too large or cannot be loaded.
constexpr int kFallbackWidth = 300;
constexpr int kFallbackHeight = 100;
constexpr uint8_t kFallbackGrey = 120;

std::unique_ptr<Image> grey_fallback() {
  auto canvas = std::make_unique<Image>(make_image(kFallbackWidth, kFallbackHeight));
  // The new picture is uniformly black, so the fill from (1, 1) turns all of it grey.
  flood_fill(*canvas, 1, 1, kFallbackGrey, kFallbackGrey, kFallbackGrey);
  return canvas;
}

}  // namespace

void load_background(Drawing& drawing, Ui* ui, const WorkFolder& folder,
                     const std::optional<std::string>& background) {
  if (!background) {
    // No background chosen: the previous run's picture, text included, is drawn on again. The
    // first run after start-up has no picture yet; it gets the grey one so that text is never
    // painted on a missing picture.
    if (!drawing.canvas) drawing.canvas = grey_fallback();
    return;
  }
  const std::string path = folder.background(*background);
  // The old Canvas goes first: at most one picture exists.
  drawing.canvas.reset();
  Image loaded;
  switch (load_image(path, kMaxSignatureWidth, kMaxSignatureHeight, &loaded)) {
    case LoadStatus::Ok:
      drawing.canvas = std::make_unique<Image>(std::move(loaded));
      break;
    case LoadStatus::TooLarge:
      // A whole picture, only too large: it was checked row by row but never kept, and a black
      // stand-in takes its place, neither scaled nor cropped.
      show_message(ui, kMessageTitle, "Maximal size for signature is 350x100 pixels.");
      drawing.canvas = std::make_unique<Image>(make_image(kFallbackWidth, kFallbackHeight));
      break;
    case LoadStatus::Failed:
      // Whatever size a damaged file claims: it is no picture, so there is nothing to report.
      drawing.canvas = grey_fallback();
      break;
  }
}

void save_signature(const Drawing& drawing, Ui* ui, const std::string& path, int quality_position) {
  if (drawing.canvas) {
    if (ui != nullptr) ui->set_picture(PreviewImage, *drawing.canvas);
    const int quality = std::clamp(quality_position, 0, 10) * 10;
    // A failed write leaves the previous file whole, and the upload would send that one: the
    // user, or a scheduler's log, must learn that it is not this run's picture.
    if (!save_jpeg(*drawing.canvas, path, quality)) {
      set_failure_status(ui, kSignatureUnsaved);
      return;
    }
  }
  set_status(ui, kSignatureComplete);
}

void free_canvas(Drawing& drawing) {
  drawing.canvas.reset();
}

}  // namespace brinkmoor
