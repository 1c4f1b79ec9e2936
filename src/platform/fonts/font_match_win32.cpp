// Which font file a face name stands for on Windows: a first version that builds and knows none.
#include <algorithm>

#include "platform/fonts/font_match.h"
#include "platform/text/encoding.h"

namespace brinkmoor {

FaceQuery face_query_for(const FontSpec& spec) {
  const std::string_view name = spec.name;
  return FaceQuery{to_utf8(name.substr(0, std::min(name.find('\0'), kMaxFaceNameBytes))), spec.bold,
                   spec.italic};
}

std::optional<FaceMatch> match_face(const FaceQuery&, bool) {
  return std::nullopt;
}

void forget_face_matches() {}

FaceResolutionCounters face_resolution_counters() {
  return {};
}

void restart_face_resolution(std::optional<std::string>) {
  forget_loaded_faces();
}

}  // namespace brinkmoor
