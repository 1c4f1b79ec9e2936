// The match file of fonts, read from disk as a run reads it, then asked for a face. The question
// is never put to fontconfig: the stand-in answers "no such face" with no configuration, so only
// what the file holds can answer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/fonts/font_match_file.h"

namespace {

// The fontconfig version the seed files name.
constexpr int kFontconfigVersion = 21400;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brinkmoor;
  FontMatchFile file(fuzz::write_scratch_file("fonts.cache", fuzz::as_text(data, size)),
                     kFontconfigVersion);
  const auto answer = file.remembered_or_asked(FaceQuery{"Arial", false, false}, false,
                                               [](const FaceQuery&) { return FontconfigAnswer{}; });
  fuzz::require(!answer || !answer->face.file.empty(), "a remembered answer names its font file");
  return 0;
}
