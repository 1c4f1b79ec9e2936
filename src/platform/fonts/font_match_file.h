#pragma once
// The match file: which font file fontconfig chose for each face name and style, kept on disk
// from run to run so that a run whose fonts are all known never sets fontconfig up (reading its
// XML configuration costs more than everything else a signature run does).
//
// The file lives in the user's cache folder ($XDG_CACHE_HOME/brinkmoor/, else
// $HOME/.cache/brinkmoor/). Beside the answers it records what they were derived from: the
// environment variables fontconfig reads, fontconfig's configuration files and font folders, and
// a few places a configuration may appear later, each with its modification time and size (or the
// fact that it is missing). The answers count only while every one of those is unchanged and the
// answer's own font file is unchanged; otherwise fontconfig is asked and the file rewritten.
// Whatever is in the file is checked field by field: a file that is damaged, truncated,
// oversized or not ours is worth nothing, and a bad answer line is merely a miss.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fonts/font_match.h"

namespace brinkmoor {

// The match file for the given XDG_CACHE_HOME and HOME values (nullptr: not set); "" when
// neither names an absolute folder, which means no file.
std::string font_match_file_path_for(const char* xdg_cache_home, const char* home);

// A path's state as recorded: whether it exists, its modification time and its size.
struct PathStamp {
  enum class Kind : char { Config = 'c', FontDir = 'f' };
  Kind kind = Kind::Config;
  std::string path;
  bool exists = false;
  int64_t mtime = 0;  // nanoseconds since 1970
  uint64_t size = 0;
  bool operator==(const PathStamp&) const = default;
};
// The current state of a path.
PathStamp stamp_path(const std::string& path, PathStamp::Kind kind);

// The environment variables that change fontconfig's answers, with their current values.
std::vector<std::pair<std::string, std::optional<std::string>>> fontconfig_environment();

// Limits on what is read: a larger file, or more lines of a kind, makes the whole file worthless.
inline constexpr size_t kMaxFontMatchFileBytes = size_t{1} << 20;
inline constexpr size_t kMaxFontMatchFileStamps = 4096;
inline constexpr size_t kMaxFontMatchFileFaces = 256;

// What fontconfig's answers derive from: its version and the state of its files and folders.
struct FontConfiguration {
  int fontconfig_version = 0;
  std::vector<PathStamp> stamps;
};

// fontconfig's answer to one question. The question that set fontconfig up also brings the
// configuration that its answers, from then on, derive from.
struct FontconfigAnswer {
  std::optional<ResolvedFace> face;
  std::optional<FontConfiguration> new_configuration;
};

class FontMatchFile {
 public:
  using Ask = std::function<FontconfigAnswer(const FaceQuery&)>;

  // path "" keeps nothing anywhere (no cache folder). The file is read on the first question;
  // its answers count only when it was written by a program built against the same fontconfig
  // version.
  FontMatchFile(std::string path, int fontconfig_version)
      : path_(std::move(path)), fontconfig_version_(fontconfig_version) {}
  // Writes the answers not written yet.
  ~FontMatchFile();
  FontMatchFile(const FontMatchFile&) = delete;
  FontMatchFile& operator=(const FontMatchFile&) = delete;

  // The remembered answer for a query, when there is one and its font file is unchanged; else
  // ask's answer, which the file then remembers in place of any earlier one. pass_over_remembered
  // asks even so, for a remembered answer that turned out unusable.
  std::optional<FaceMatch> remembered_or_asked(const FaceQuery& query, bool pass_over_remembered,
                                               const Ask& ask);

 private:
  struct Entry {
    FaceQuery query;
    ResolvedFace face;
    PathStamp file_stamp;
  };

  // Reads the file. Its answers are kept only when it is well-formed, was written against
  // fontconfig_version_, and its environment and stamps all still hold.
  void load();
  // The answer for a query, when one is known and its font file is unchanged.
  std::optional<ResolvedFace> find(const FaceQuery& query) const;
  // What fontconfig's answers now derive from. Answers read under a different configuration are
  // dropped.
  void set_configuration(FontConfiguration configuration);
  // Records an answer (replacing one for the same query), when its font file lies in one of the
  // configuration's font folders. Needs set_configuration or a loaded configuration first.
  void add(const FaceQuery& query, const ResolvedFace& face);
  void forget(const FaceQuery& query);
  // Writes the file atomically, making its folder; false when it cannot (the answers are then
  // simply not kept). Writes nothing without a configuration.
  bool save() const;
  bool in_font_dir(const std::string& file) const;

  std::string path_;
  int fontconfig_version_ = 0;
  bool loaded_ = false;
  bool configured_ = false;
  int version_ = 0;
  std::vector<std::pair<std::string, std::optional<std::string>>> environment_;
  std::vector<PathStamp> stamps_;
  std::vector<Entry> faces_;
  // Answers asked for but not yet written, and how many times the file was written this run.
  bool unsaved_ = false;
  int saves_ = 0;
};

}  // namespace brinkmoor
