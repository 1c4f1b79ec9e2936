// brinkmoor: picks the window layer (Qt when a display is usable, the in-memory one otherwise)
// and runs the program over it.
#include <memory>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "platform/ui/memory_ui.h"
#include "platform/ui/run_log.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_loader.h"
#include "shell/app/app.h"
#include "shell/app/context.h"

int main(int argc, char** argv) {
  using namespace brinkmoor;
  ignore_broken_pipe();
  use_starters_console();
  return_large_blocks_at_once();
  // Windows hands the program one command line, which the program splits by its own rules.
  const std::vector<std::string> params =
      program_parameters(argc, argv, own_command_line_parameters());

  std::unique_ptr<Ui> ui;
  std::unique_ptr<RunLog> log;
  ui = load_window_ui(argc, argv);
  if (!ui) {
    ui = make_headless_ui(read_command_line(params));
    log = make_headless_log();
  }

  AppContext ctx;
  ctx.ui = ui.get();
  ctx.log = log.get();
  run_app(ctx, params);
  return 0;
}
