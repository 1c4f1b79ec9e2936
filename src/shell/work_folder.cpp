/*
 * Builds each path the programs use from the folder held by WorkFolder and a fixed relative name.
 * The constructor makes the folder end in a separator, so the names can be appended directly.
 * joined adds a subfolder, one separator and a file name. Cache file names are built from the
 * game, server and id.
 */
#include "shell/work_folder.h"

#include "platform/files/files.h"
#include "shell/text.h"

namespace brinkmoor {
namespace {

// dir is used as it comes, already ending in a separator. An empty name gives the subfolder
// itself, ending in the separator, such as "grafika/".
std::string joined(const std::string& dir, std::string_view folder, std::string_view name) {
  std::string path = dir;
  path += folder;
  path += path_separator();
  path += name;
  return path;
}

}  // namespace

WorkFolder::WorkFolder(std::string dir) : dir_(std::move(dir)) {
  // An empty dir stays empty, so every path is then relative, such as "ust.txt".
  if (!dir_.empty() && !is_path_separator(dir_.back())) dir_ += path_separator();
}

std::string WorkFolder::settings_file() const {
  return dir_ + kSettingsFileName;
}

std::string WorkFolder::graphics_folder() const {
  return joined(dir_, "grafika", "");
}

std::string WorkFolder::background(std::string_view name) const {
  return joined(dir_, "grafika", name);
}

std::string WorkFolder::output_picture() const {
  return joined(dir_, "grafika", kOutputPictureName);
}

std::string WorkFolder::cache_folder() const {
  return joined(dir_, "dane", "");
}

// For example, game "bw" and server "r1" give a name of the form "bw_r1_<id>.html" under "dane/".
std::string WorkFolder::cache_file(std::string_view game, std::string_view server,
                                   int32_t id) const {
  std::string name(game);
  name += '_';
  name += server;
  name += '_';
  name += format_int(id);
  name += ".html";
  return joined(dir_, "dane", name);
}

std::string WorkFolder::temp_folder() const {
  return joined(dir_, "temp", "");
}

std::string WorkFolder::download(std::string_view name) const {
  return joined(dir_, "temp", name);
}

std::string WorkFolder::version_download() const {
  return download("new_version.txt");
}

std::string WorkFolder::change_list_download() const {
  return download("zmiany.txt");
}

}  // namespace brinkmoor
