#include "updater/launcher.h"

#include "brinkmoor_config.h"
#include "platform/process.h"
#include "shell/work_folder.h"

namespace brinkmoor {
void start_updater(const WorkFolder& folder) {
  // The outcome is not examined: a missing updater is no reason to stop.
  start_detached(folder.program(kUpdaterProgramName), {kProgramVersion}, folder.dir(), true);
}
}  // namespace brinkmoor
