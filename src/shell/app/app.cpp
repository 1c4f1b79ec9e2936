#include "shell/app/app.h"

#include "platform/files/files.h"
#include "platform/fonts/font.h"
#include "platform/net/http.h"
#include "platform/process/process.h"
#include "platform/ui/memory_ui.h"
#include "platform/ui/run_log.h"
#include "render/canvas.h"
#include "render/text_run.h"
#include "shell/app/actions.h"
#include "shell/app/context.h"
#include "shell/app/main_window.h"
#include "shell/text.h"
#include "updater/launcher.h"

namespace brinkmoor {
namespace {

bool load_ui_font(AppContext& ctx) {
  ctx.ui_font = Font::load(ui_font_spec());
  return ctx.ui_font != nullptr;
}

void dispatch(AppContext& ctx, const AppSteps& steps, const UiEvent& event) {
  switch (event.kind) {
    case UiEvent::Kind::Gadget:
      // Only the three buttons act; a new BackgroundList selection waits for CreateButton.
      if (event.gadget == CreateButton) {
        steps.generate_signature(ctx);
      } else if (event.gadget == UploadButton) {
        steps.upload_signature(ctx);
      } else if (event.gadget == CheckConnectionButton) {
        steps.check_connection(ctx);
      }
      break;
    case UiEvent::Kind::Close:
      // The window stays open until shut_down has saved its gadgets.
      ctx.main_running = false;
      break;
    case UiEvent::Kind::None:
      break;
  }
}

}  // namespace

bool read_command_line(const std::vector<std::string>& params) {
  bool auto_mode = false;
  for (const auto& p : params)
    if (text_equals(p, "-auto") || text_equals(p, "/auto")) auto_mode = true;
  return auto_mode;
}

AppSteps default_app_steps() {
  AppSteps s;
  s.load_ui_font = load_ui_font;
  s.reset_draw_font = [](AppContext& c) { reset_draw_font(c.drawing); };
  s.open_main_window = open_main_window;
  s.start_updater = [](AppContext& c) { start_updater(updater_beside_program(), c.folder); };
  s.network_start = [](AppContext&) { network_start(); };
  s.fill_background_list = [](AppContext& c) { fill_background_list(c); };
  s.load_settings = [](AppContext& c) { load_settings(c); };
  s.generate_signature = [](AppContext& c) { generate_signature(c); };
  s.upload_signature = [](AppContext& c) { upload_signature(c); };
  s.check_connection = [](AppContext& c) { check_connection(c); };
  s.save_settings = [](AppContext& c) { save_settings(c); };
  s.free_canvas = [](AppContext& c) { free_canvas(c.drawing); };
  s.free_draw_font = [](AppContext& c) { free_draw_font(c.drawing); };
  s.network_stop = [](AppContext&) { network_stop(); };
  return s;
}

std::unique_ptr<MemoryUi> make_headless_ui(bool auto_mode) {
  auto ui = std::make_unique<MemoryUi>(/*echo=*/true);
  ui->set_echo_gadget(StatusText);
  ui->set_start_hidden(started_hidden());
  // Nobody could see or use an interactive window here.
  ui->set_fail_open(!auto_mode);
  return ui;
}

std::unique_ptr<RunLog> make_headless_log() {
  return std::make_unique<ConsoleRunLog>();
}

void shut_down(AppContext& ctx, const AppSteps& steps, bool network_started) {
  steps.save_settings(ctx);
  steps.free_canvas(ctx);
  steps.free_draw_font(ctx);
  ctx.ui_font.reset();
  if (ctx.window_open && ctx.ui != nullptr) ctx.ui->close_window();
  ctx.window_open = false;
  if (network_started) steps.network_stop(ctx);
}

int run_app(AppContext& ctx, const std::vector<std::string>& params, const AppSteps& steps) {
  if (ctx.folder.dir().empty()) ctx.folder = WorkFolder(current_directory());
  if (!ctx.pause_ms) ctx.pause_ms = sleep_ms;
  // A clean-up before a file is written leaves a folder (or a link) that has the name of one of
  // the program's temporary files; a run with a log says so, since no window shows it.
  if (ctx.log != nullptr)
    set_stray_temp_name_notice([log = ctx.log](const std::string& path) {
      log->failure(path + " is named like a temporary file of this program but is no plain file: " +
                   "left as it is");
    });

  const bool have_ui_font = steps.load_ui_font(ctx);
  // No Canvas yet: the first generation makes it.
  steps.reset_draw_font(ctx);
  // Without UiFont the run still opens its window and loads its settings, but the loop makes a
  // single pass.
  ctx.main_running = have_ui_font;

  ctx.auto_mode = read_command_line(params);

  bool network_started = false;
  ctx.window_open = ctx.ui != nullptr && steps.open_main_window(ctx, ctx.auto_mode);
  if (!ctx.window_open) {
    show_message(ctx.ui, kMessageTitle, "Critical error! Unable to create window.");
  } else {
    steps.start_updater(ctx);
    steps.network_start(ctx);
    network_started = true;
    steps.fill_background_list(ctx);
    steps.load_settings(ctx);

    if (ctx.auto_mode) {
      steps.generate_signature(ctx);
      steps.upload_signature(ctx);
      ctx.main_running = false;
    }

    // At least one pass; an unattended run makes exactly one.
    do {
      dispatch(ctx, steps, ctx.ui->wait_event(kLoopWaitMs));
    } while (ctx.main_running);
  }

  shut_down(ctx, steps, network_started);
  if (ctx.log != nullptr) set_stray_temp_name_notice(nullptr);
  return 0;
}

}  // namespace brinkmoor
