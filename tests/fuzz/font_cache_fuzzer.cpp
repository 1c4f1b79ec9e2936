// The cache file of font matches, read from disk as a run reads it, then asked for a face.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/font_cache.h"

namespace {

// The fontconfig version the seed files name.
constexpr int kFontconfigVersion = 21400;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  brinkmoor::FontCacheFile cache(
      brinkmoor::fuzz::write_scratch_file("fonts.cache", brinkmoor::fuzz::as_text(data, size)));
  cache.load(kFontconfigVersion);
  (void)cache.find(brinkmoor::FaceQuery{"Arial", false, false});
  brinkmoor::fuzz::require(cache.size() <= brinkmoor::kMaxFontCacheFaces,
                           "no more answers than the file may hold");
  return 0;
}
