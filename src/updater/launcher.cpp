#include "updater/launcher.h"

#include "brinkmoor_config.h"
#include "platform/process/process.h"
#include "shell/work_folder.h"

namespace brinkmoor {

std::string updater_beside_program() {
  if (!kUpdaterBuilt) return {};
  const std::string dir = own_program_dir();
  if (dir.empty()) return {};
  return dir + "/" + kUpdaterProgramName;
}

void start_updater(const std::string& updater, const WorkFolder& folder) {
  if (updater.empty()) return;
  // The outcome is not examined: a missing updater is no reason to stop.
  start_detached(updater, {kProgramVersion}, folder.dir(), true);
}

}  // namespace brinkmoor
