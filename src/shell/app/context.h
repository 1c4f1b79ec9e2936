#pragma once
// The program-wide records of the main program, in one object that is passed to every
// operation instead of living in globals. Each subsystem defines its own records; this object
// holds them from start-up to shutdown and hands each operation the parts it needs.
#include <functional>
#include <memory>

#include "platform/fonts/font.h"
#include "platform/ui/run_log.h"
#include "platform/ui/ui.h"
#include "render/text_run.h"
#include "shell/work_folder.h"
#include "stats/stats.h"
#include "upload/upload.h"

namespace brinkmoor {

struct AppContext {
  Ui* ui = nullptr;
  // The account of what the run did, for a run without a display (make_headless_log); null with
  // a window.
  RunLog* log = nullptr;
  // current_directory() at start-up: every file the program opens is named from it.
  WorkFolder folder;
  bool auto_mode = false;
  bool main_running = false;
  bool window_open = false;
  // load_settings found a settings file it could not read: its values never reached the window,
  // so the window's values must not replace it at the end.
  bool keep_settings_file = false;

  PlayerStats stats;
  Drawing drawing;                // TextCursor, DrawFont and the Canvas
  std::unique_ptr<Font> ui_font;  // "Arial" 10, the gadgets' font

  // The servers the program talks to; tests point them at loopback servers.
  ProfileServers profile_servers;
  FtpOptions ftp;
  // Pauses the program (the pause after a failed download); tests may replace it.
  std::function<void(int milliseconds)> pause_ms;
};

}  // namespace brinkmoor
