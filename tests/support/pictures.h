#pragma once
// Pictures the tests draw on.
#include <cstddef>

#include "platform/images/image.h"

namespace brinkmoor::test {

// A picture of the grey that stands in for a missing background (every channel 120).
inline Image grey_picture(int width = 300, int height = 100) {
  Image image;
  image.width = width;
  image.height = height;
  image.channels = 3;
  image.pixels.assign(static_cast<size_t>(width) * height * 3, 120);
  return image;
}

}  // namespace brinkmoor::test
