#pragma once
// The updater stand-in (updater_stand_in.cpp): put under the updater's name where a test wants
// it, and what it noted of its start.
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace brinkmoor::test {

// Copies the stand-in to path (a program of the test's build: BRINKMOOR_UPDATER_STAND_IN).
inline void place_updater_stand_in(const std::filesystem::path& path) {
  std::filesystem::copy_file(BRINKMOOR_UPDATER_STAND_IN, path,
                             std::filesystem::copy_options::overwrite_existing);
}

struct UpdaterStart {
  size_t params = 0;
  std::string first;  // the first parameter
  bool hidden = false;
  std::string folder;      // the folder it ran in
  std::string own_folder;  // the folder of its own file
};

// Reads the note the stand-in left in the folder it ran in, waiting for it generously: the
// updater runs on its own and nothing waits for it. nullopt when no note came.
inline std::optional<UpdaterStart> wait_for_updater_start(const TempDir& dir) {
  const std::filesystem::path note = dir.path() / "started.txt";
  for (int i = 0; i < 2000 && !std::filesystem::exists(note); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!std::filesystem::exists(note)) return std::nullopt;
  std::istringstream in(dir.read("started.txt"));
  UpdaterStart start;
  std::string params, hidden;
  std::getline(in, params);
  std::getline(in, start.first);
  std::getline(in, hidden);
  std::getline(in, start.folder);
  std::getline(in, start.own_folder);
  if (!(std::istringstream(params) >> start.params)) return std::nullopt;
  start.hidden = hidden == "1";
  return start;
}

// Whether two names (as the program's bytes) name the same folder.
inline bool same_folder(const std::string& a, const std::filesystem::path& b) {
  std::error_code ec;
  return std::filesystem::equivalent(TempDir::name(a), b, ec);
}

}  // namespace brinkmoor::test
