#include "platform/fonts/font_match.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/fonts/font_match_file.h"

namespace brinkmoor {

namespace {

// Answers kept in memory for the run; a script with more names than this starts over. A name
// asked again costs fontconfig's matching, some 0.3 ms, where an answer kept costs some 200
// bytes.
constexpr size_t kMaxMatches = 4096;

struct FaceQueryHash {
  size_t operator()(const FaceQuery& q) const {
    return std::hash<std::string>()(q.name) ^ (q.bold ? 0x9e3779b9u : 0u) ^
           (q.italic ? 0x7f4a7c15u : 0u);
  }
};

// Everything fontconfig's answers derive from, as far as files tell: its configuration files
// and the folders they sit in (an optional include appears there), the places a user's
// configuration may be created later, and every font folder.
std::vector<PathStamp> configuration_stamps(FcConfig* config) {
  std::vector<PathStamp> stamps;
  auto add_list = [&](FcStrList* list, PathStamp::Kind kind, bool with_folder) {
    if (!list) return;
    while (FcChar8* item = FcStrListNext(list)) {
      const std::string path = reinterpret_cast<const char*>(item);
      stamps.push_back(stamp_path(path, kind));
      if (with_folder) {
        const std::string folder = std::filesystem::path(path).parent_path().string();
        if (!folder.empty()) stamps.push_back(stamp_path(folder, PathStamp::Kind::Config));
      }
    }
    FcStrListDone(list);
  };
  add_list(FcConfigGetConfigFiles(config), PathStamp::Kind::Config, true);
  add_list(FcConfigGetConfigDirs(config), PathStamp::Kind::Config, false);
  add_list(FcConfigGetFontDirs(config), PathStamp::Kind::FontDir, false);
  // The user's configuration is included only when it exists, so it is nowhere in the lists
  // while missing.
  const char* home = std::getenv("HOME");
  const char* xdg_config = std::getenv("XDG_CONFIG_HOME");
  std::vector<std::filesystem::path> places;
  if (xdg_config && *xdg_config) {
    places.push_back(std::filesystem::path(xdg_config) / "fontconfig" / "fonts.conf");
    places.push_back(std::filesystem::path(xdg_config) / "fontconfig" / "conf.d");
  }
  if (home && *home) {
    const std::filesystem::path h(home);
    for (const char* place : {".config/fontconfig/fonts.conf", ".config/fontconfig/conf.d",
                              ".fonts.conf", ".fonts.conf.d"})
      places.push_back(h / place);
  }
  for (const std::filesystem::path& place : places)
    stamps.push_back(stamp_path(place.string(), PathStamp::Kind::Config));
  return stamps;
}

// fontconfig's answer for a query under a configuration.
std::optional<ResolvedFace> look_up(FcConfig* fc, const FaceQuery& query) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return std::nullopt;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(query.name.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, query.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, query.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(fc, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(fc, pattern, &result);
  FcPatternDestroy(pattern);
  if (!found) return std::nullopt;
  std::optional<ResolvedFace> answer;
  FcChar8* file = nullptr;
  if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file) {
    ResolvedFace& r = answer.emplace();
    r.file = reinterpret_cast<const char*>(file);
    int index = 0;
    if (FcPatternGetInteger(found, FC_INDEX, 0, &index) == FcResultMatch) r.index = index;
    FcBool embolden = FcFalse;
    if (FcPatternGetBool(found, FC_EMBOLDEN, 0, &embolden) == FcResultMatch)
      r.embolden = embolden == FcTrue;
    FcMatrix* matrix = nullptr;
    if (FcPatternGetMatrix(found, FC_MATRIX, 0, &matrix) == FcResultMatch && matrix) {
      r.matrix[0] = static_cast<int64_t>(matrix->xx * 0x10000);
      r.matrix[1] = static_cast<int64_t>(matrix->xy * 0x10000);
      r.matrix[2] = static_cast<int64_t>(matrix->yx * 0x10000);
      r.matrix[3] = static_cast<int64_t>(matrix->yy * 0x10000);
      r.transform = !(r.matrix[0] == 0x10000 && r.matrix[1] == 0 && r.matrix[2] == 0 &&
                      r.matrix[3] == 0x10000);
    }
  }
  FcPatternDestroy(found);
  return answer;
}

FaceResolutionCounters counters;

// The run's fontconfig setup, its answers so far, and the match file.
class Matcher {
 public:
  static Matcher& get() {
    static Matcher matcher;
    return matcher;
  }

  std::optional<FaceMatch> match(const FaceQuery& query, bool ask_fontconfig) {
    if (!ask_fontconfig) {
      auto it = matches_.find(query);
      if (it != matches_.end()) return it->second;
    }
    std::optional<FaceMatch> m =
        file().remembered_or_asked(query, /*pass_over_remembered=*/ask_fontconfig,
                                   [this](const FaceQuery& q) { return ask(q); });
    if (m && m->remembered) ++counters.cache_hits;
    if (matches_.size() >= kMaxMatches) matches_.clear();
    matches_.insert_or_assign(query, m);
    return m;
  }

  void forget_answers() { matches_.clear(); }

  // Back to the state of a new run, with the match file at file_path (nullopt: the usual one).
  void restart(std::optional<std::string> file_path) {
    matches_.clear();
    if (config_) FcConfigDestroy(config_);
    config_ = nullptr;
    config_tried_ = false;
    file_.reset();  // which writes the answers not written yet
    file_path_ = std::move(file_path);
    counters = FaceResolutionCounters{};
  }

  ~Matcher() {
    file_.reset();  // which writes the answers not written yet
    if (config_) FcConfigDestroy(config_);
  }

 private:
  Matcher() = default;

  FontMatchFile& file() {
    if (!file_) {
      file_.emplace(
          file_path_ ? *file_path_
                     : font_match_file_path_for(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME")),
          FcGetVersion());
    }
    return *file_;
  }

  // fontconfig reads its configuration once a run, and only when an answer is not remembered.
  FontconfigAnswer ask(const FaceQuery& query) {
    FontconfigAnswer answer;
    if (!config_tried_) {
      config_tried_ = true;
      config_ = FcInitLoadConfigAndFonts();
      ++counters.fontconfig_setups;
      if (config_)
        answer.new_configuration = FontConfiguration{FcGetVersion(), configuration_stamps(config_)};
    }
    if (!config_) return answer;
    ++counters.fontconfig_lookups;
    answer.face = look_up(config_, query);
    return answer;
  }

  FcConfig* config_ = nullptr;
  bool config_tried_ = false;
  std::optional<std::string> file_path_;
  std::optional<FontMatchFile> file_;
  std::unordered_map<FaceQuery, std::optional<FaceMatch>, FaceQueryHash> matches_;
};

}  // namespace

std::optional<FaceMatch> match_face(const FaceQuery& query, bool ask_fontconfig) {
  return Matcher::get().match(query, ask_fontconfig);
}

void forget_face_matches() {
  Matcher::get().forget_answers();
}

FaceResolutionCounters face_resolution_counters() {
  return counters;
}

void restart_face_resolution(std::optional<std::string> file_path) {
  forget_loaded_faces();
  Matcher::get().restart(std::move(file_path));
}

}  // namespace brinkmoor
