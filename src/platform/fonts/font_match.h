#pragma once
// Which font file a face name and style stand for, as fontconfig decides. Part of the font layer:
// the rest of the program includes font.h; tests include this for the counters and the restart.
//
// A question is answered from this run's memory, else from the match file on disk
// (font_match_file.h), else by fontconfig, which reads its configuration only on the first
// question that neither can answer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/fonts/font.h"

namespace brinkmoor {

// The longest name put to fontconfig: a face name is cut at kMaxFaceNameBytes and then read as
// UTF-8 or Windows-1250, and a Windows-1250 byte takes at most three bytes in UTF-8.
inline constexpr size_t kMaxLookupNameBytes = 3 * kMaxFaceNameBytes;

// A face name and style as fontconfig is asked for it.
struct FaceQuery {
  std::string name;  // UTF-8, no NUL, at most kMaxLookupNameBytes
  bool bold = false;
  bool italic = false;
  bool operator==(const FaceQuery&) const = default;
};

// The question for a font: its name cut at the first NUL and at kMaxFaceNameBytes, in UTF-8.
FaceQuery face_query_for(const FontSpec& spec);

// What fontconfig answered: the font file, the face in it, and the synthetic style to apply.
struct ResolvedFace {
  std::string file;
  int index = 0;
  bool embolden = false;
  bool transform = false;
  // The 16.16 fixed-point transform xx, xy, yx, yy (used when transform is set).
  int64_t matrix[4] = {0x10000, 0, 0, 0x10000};
  bool operator==(const ResolvedFace&) const = default;
};

// An answer, and whether it was read from the match file rather than given by fontconfig in
// this run: the file it names may since have stopped opening as a face.
struct FaceMatch {
  ResolvedFace face;
  bool remembered = false;
};

// The answer for a query; nullopt when fontconfig has none. ask_fontconfig passes over this
// run's memory and the match file, for a remembered answer that turned out unusable.
std::optional<FaceMatch> match_face(const FaceQuery& query, bool ask_fontconfig = false);

// Forgets this run's answers; the match file keeps its own.
void forget_face_matches();

// How the run's faces were resolved, for tests and measurements.
struct FaceResolutionCounters {
  int fontconfig_setups = 0;   // times fontconfig read its configuration
  int fontconfig_lookups = 0;  // questions put to fontconfig
  int cache_hits = 0;          // answers taken from the match file
};
FaceResolutionCounters face_resolution_counters();

// Starts face resolution afresh as a new run would: forgets loaded faces, fontconfig's setup and
// what was read from the match file (writing what it has not yet written), and from now on
// keeps the match file at file_path ("" for none; nullopt for the usual place in the user's
// cache folder). Counters restart at zero.
void restart_face_resolution(std::optional<std::string> file_path);

}  // namespace brinkmoor
