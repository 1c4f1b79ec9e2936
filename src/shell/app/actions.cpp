#include "shell/app/actions.h"

#include "render/script.h"
#include "render/script_check.h"
#include "settings/background_list.h"
#include "settings/settings.h"
#include "shell/app/context.h"
#include "shell/gadgets.h"
#include "stats/stats.h"
#include "upload/upload.h"

namespace brinkmoor {
namespace {

FtpLogin login_fields(const Ui& ui) {
  return FtpLogin{ui.text(ServerField), ui.text(UserField), ui.text(PasswordField)};
}

// An unattended run shows no editor: what the script check finds goes to the run's log, one
// line a finding, before anything is drawn. A script that is wrong all over says so in the
// first lines and no further, so that a scheduler's log does not grow by the script's size.
void warn_about_script(RunLog& log, const ScriptLines& script) {
  size_t number = 0;
  size_t told = 0;
  for (const std::string_view line : script) {
    ++number;
    for (const std::string& finding : script_line_findings(line, number)) {
      if (told == kMaxScriptWarnings) {
        log.failure("script: further findings are not shown");
        return;
      }
      log.failure(finding);
      ++told;
    }
  }
}

}  // namespace

void fill_background_list(AppContext& ctx) {
  if (ctx.ui != nullptr) fill_background_list(*ctx.ui, ctx.folder);
}

void load_settings(AppContext& ctx) {
  if (ctx.ui != nullptr)
    ctx.keep_settings_file = load_settings(*ctx.ui, ctx.folder) == SettingsLoad::Unreadable;
}

void save_settings(AppContext& ctx) {
  if (ctx.ui != nullptr && ctx.window_open && ctx.ui->window_open() && !ctx.keep_settings_file)
    save_settings(*ctx.ui, ctx.folder);
}

void generate_signature(AppContext& ctx) {
  SignatureJob job;
  if (ctx.ui != nullptr) {
    const Ui& ui = *ctx.ui;
    if (ui.state(BackgroundList) >= 0) job.background = ui.text(BackgroundList);
    // The editor's text is its lines joined by LF: the whole script in one piece.
    if (ui.count(ScriptEditor) > 0) job.script = ScriptLines(ui.text(ScriptEditor));
    job.quality_position = ui.state(QualitySlider);
    if (ctx.log != nullptr) warn_about_script(*ctx.log, job.script);
  }
  StatsFetcher fetcher{ctx.ui, ctx.folder, ctx.profile_servers, ctx.pause_ms};
  fetcher.log = ctx.log;
  ScriptContext script{
      ctx.drawing, ctx.stats,
      [&](const std::string& game, const std::string& server, int32_t id, const std::string& name) {
        fetch_stats(fetcher, ctx.stats, game, server, id, name);
      }};
  generate_signature(script, ctx.ui, ctx.folder, job);
}

void upload_signature(AppContext& ctx) {
  if (ctx.ui == nullptr) return;
  upload_signature(ctx.ui, login_fields(*ctx.ui), ctx.ftp, ctx.folder.output_picture(), ctx.log);
}

void check_connection(AppContext& ctx) {
  if (ctx.ui == nullptr) return;
  check_connection(ctx.ui, login_fields(*ctx.ui), ctx.ftp, ctx.log);
}

}  // namespace brinkmoor
