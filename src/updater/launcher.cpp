#include "updater/launcher.h"

#include "brinkmoor_config.h"
#include "platform/files/files.h"
#include "platform/process/process.h"
#include "shell/work_folder.h"
#include "updater/hand_over.h"

namespace brinkmoor {

std::string updater_beside_program() {
  if (!kUpdaterBuilt) return {};
  const std::string dir = own_program_dir();
  if (dir.empty()) return {};
  return updater_in(dir);
}

std::string updater_in(const std::string& program_dir) {
  const bool ends_in_separator = !program_dir.empty() && is_path_separator(program_dir.back());
  const std::string dir = ends_in_separator ? program_dir : program_dir + "/";
  const std::string updater = dir + kUpdaterProgramName;
  const std::string kept = updater + kOldProgramSuffix;
  const std::string journal = dir + kHandOverFilePrefix + kHandOverJournalName;
  if (!file_exists(updater) && file_exists(kept) && file_exists(journal)) return kept;
  return updater;
}

void start_updater(const std::string& updater, const WorkFolder& folder) {
  if (updater.empty()) return;
  // The outcome is not examined: a missing updater is no reason to stop.
  start_detached(updater, {kProgramVersion}, folder.dir(), true);
}

}  // namespace brinkmoor
