// The picture loader with the background's size limit: BMP, PNG and JPEG, recognised by their
// content. A picture is decoded twice, under the limit and under the hard caps; the two must
// agree, so that checking a picture over the limit (row by row, nothing kept) says what
// decoding it whole says.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/images/image.h"

namespace {

constexpr int kMaxWidth = 350;
constexpr int kMaxHeight = 100;

bool well_formed(const brinkmoor::Image& image) {
  return image.width > 0 && image.height > 0 && (image.channels == 3 || image.channels == 4) &&
         image.pixels.size() == static_cast<size_t>(image.width) * image.height * image.channels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using brinkmoor::LoadStatus;
  using brinkmoor::fuzz::require;
  const std::string bytes(brinkmoor::fuzz::as_text(data, size));
  brinkmoor::Image limited;
  const LoadStatus status = brinkmoor::decode_image(bytes, kMaxWidth, kMaxHeight, &limited);
  brinkmoor::Image whole;
  const LoadStatus unlimited =
      brinkmoor::decode_image(bytes, brinkmoor::kMaxImageSide, brinkmoor::kMaxImageSide, &whole);

  require(unlimited != LoadStatus::TooLarge, "the hard caps are the only limit left");
  if (unlimited == LoadStatus::Failed) {
    require(status == LoadStatus::Failed, "a picture that does not decode is never too large");
    require(limited.pixels.empty(), "nothing of a failed picture reaches the caller");
    return 0;
  }
  require(well_formed(whole), "a decoded picture is whole");
  const bool fits = whole.width <= kMaxWidth && whole.height <= kMaxHeight;
  require(status == (fits ? LoadStatus::Ok : LoadStatus::TooLarge),
          "the limit is judged on the whole picture");
  if (status == LoadStatus::Ok) {
    require(limited.channels == whole.channels && limited.pixels == whole.pixels,
            "the limit does not change the pixels");
  } else {
    require(limited.pixels.empty(), "nothing of a picture over the limit is kept");
  }
  return 0;
}
