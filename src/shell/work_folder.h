#pragma once
// The working folder and every file and folder the two programs use in it, named in one place.
// Paths are the folder (ending in the separator) followed by a relative name; the programs never
// change their working directory and never create these folders.
#include <cstdint>
#include <string>
#include <string_view>

namespace brinkmoor {

inline constexpr const char* kSettingsFileName = "ust.txt";
inline constexpr const char* kOutputPictureName = "brinkmoortest.jpg";

class WorkFolder {
 public:
  WorkFolder() = default;
  // A separator is added when dir does not end in one.
  explicit WorkFolder(std::string dir);

  // The folder itself, ending in the separator.
  const std::string& dir() const { return dir_; }

  // ust.txt: the settings and the script.
  std::string settings_file() const;

  // grafika/: the background pictures and the output picture.
  std::string graphics_folder() const;
  std::string background(std::string_view name) const;
  std::string output_picture() const;

  // dane/: the page cache, one file a game, server and player.
  std::string cache_folder() const;
  std::string cache_file(std::string_view game, std::string_view server, int32_t id) const;

  // temp/: the updater's downloads.
  std::string temp_folder() const;
  std::string download(std::string_view name) const;
  std::string version_download() const;
  std::string change_list_download() const;

 private:
  std::string dir_;
};

}  // namespace brinkmoor
