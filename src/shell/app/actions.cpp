#include "shell/app/actions.h"

#include "render/script.h"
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

}  // namespace

void fill_background_list(AppContext& ctx) {
  if (ctx.ui != nullptr) fill_background_list(*ctx.ui, ctx.folder);
}

void load_settings(AppContext& ctx) {
  if (ctx.ui != nullptr) load_settings(*ctx.ui, ctx.folder);
}

void save_settings(AppContext& ctx) {
  if (ctx.ui != nullptr && ctx.window_open && ctx.ui->window_open())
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
