#pragma once
// Which font file a face name and style stand for, as the system decides. Part of the font layer:
// the rest of the program includes font.h; tests include this for the counters and the restart.
//
// On Linux fontconfig decides. A question is answered from this run's memory, else from the
// match file on disk (font_match_file.h), else by fontconfig, which reads its configuration only
// on the first question that neither can answer.
//
// On Windows the registry's list of installed fonts decides, by face name and style, and GDI's
// own font mapping where the list names no such face (font_match_win32.cpp). There is no match
// file there: the list and GDI answer in about a millisecond, where fontconfig's setup, which the
// file spares a run, costs a hundred.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/fonts/font.h"

namespace brinkmoor {

// The longest name put to the system: a face name is cut at kMaxFaceNameBytes and then read as
// UTF-8 or Windows-1250, and a Windows-1250 byte takes at most three bytes in UTF-8.
inline constexpr size_t kMaxLookupNameBytes = 3 * kMaxFaceNameBytes;

// A face name and style as the system is asked for it.
struct FaceQuery {
  std::string name;  // UTF-8, no NUL, at most kMaxLookupNameBytes
  bool bold = false;
  bool italic = false;
  bool operator==(const FaceQuery&) const = default;
};

// The question for a font: its name cut at the first NUL and at kMaxFaceNameBytes, in UTF-8.
FaceQuery face_query_for(const FontSpec& spec);

// What the system answered: the font file, the face in it, and the synthetic style to apply
// where the face lacks the style asked for (fontconfig's rule on both systems: emboldened when
// bold is asked of a face of weight medium or less, slanted by a shear of 0.2 when italic is
// asked of an upright face).
struct ResolvedFace {
  // A path; for a face the system handed over as bytes (data), a name that tells the face and
  // tells it apart from every other.
  std::string file;
  std::shared_ptr<const std::string> data;
  int index = 0;
  bool embolden = false;
  bool transform = false;
  // The 16.16 fixed-point transform xx, xy, yx, yy (used when transform is set).
  int64_t matrix[4] = {0x10000, 0, 0, 0x10000};
  bool operator==(const ResolvedFace&) const = default;
};

// An answer, and whether it was read from the match file rather than given by the system in this
// run: the file it names may since have stopped opening as a face.
struct FaceMatch {
  ResolvedFace face;
  bool remembered = false;
};

// The answer for a query; nullopt when the system has none. ask_fontconfig passes over this
// run's memory and the match file, for a remembered answer that turned out unusable.
std::optional<FaceMatch> match_face(const FaceQuery& query, bool ask_fontconfig = false);

// Forgets this run's answers; the match file keeps its own.
void forget_face_matches();

// How the run's faces were resolved, for tests and measurements (fontconfig's figures: on
// Windows they stay zero).
struct FaceResolutionCounters {
  int fontconfig_setups = 0;   // times fontconfig read its configuration
  int fontconfig_lookups = 0;  // questions put to fontconfig
  int cache_hits = 0;          // answers taken from the match file
};
FaceResolutionCounters face_resolution_counters();

// Starts face resolution afresh as a new run would: forgets loaded faces, fontconfig's setup and
// what was read from the match file (writing what it has not yet written), and from now on
// keeps the match file at file_path ("" for none; nullopt for the usual place in the user's
// cache folder). Counters restart at zero. On Windows the font list is read again, and
// file_path plays no part.
void restart_face_resolution(std::optional<std::string> file_path);

}  // namespace brinkmoor
