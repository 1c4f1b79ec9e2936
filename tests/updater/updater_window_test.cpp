// The updater's window, started by hand, over the Qt gadget layer (offscreen): it paints while
// the check waits for the update server, instead of staying a black frame until the check ends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <memory>
#include <string>

#include "platform/net/http.h"
#include "platform/ui/qt/qt_ui.h"
#include "platform/ui/qt/qt_ui_impl.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "updater/updater.h"

namespace brinkmoor {
namespace {

TEST(UpdaterWindow, PaintsWhileTheCheckWaitsForTheServer) {
  test::TempDir site;
  test::TempDir work;
  work.mkdir("temp");
  // A server that takes the request for the version file and never answers.
  test::ServerProcess server{"http_server.py", {site.path().string()}};
  if (!server.ok()) GTEST_SKIP() << server.reason();
  static char name[] = "aktualizator";
  static char* argv[] = {name, nullptr};
  static int argc = 1;
  std::unique_ptr<Ui> ui = make_qt_ui(argc, argv);
  ASSERT_NE(ui, nullptr);

  UpdaterContext ctx;
  ctx.ui = ui.get();
  ctx.folder = WorkFolder(work.dir());
  ctx.update_address = "http://" + server.address() + "/__hang/";
  ctx.public_key = std::string(32, 'k');
  ctx.version_limits.stall_timeout_s = 2;
  network_start();
  ASSERT_TRUE(open_updater_window(ctx));
  QWidget* window = static_cast<QtUi*>(ui.get())->window_widget();
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  window->installEventFilter(&counter);
  EXPECT_EQ(counter.paints, 0) << "not painted before the check";

  // Nothing but the check runs here: every paint is one made while it waited.
  EXPECT_EQ(fetch_newest_version(ctx), 0.0f);
  EXPECT_GT(counter.paints, 0);
  EXPECT_TRUE(window->windowHandle()->isExposed());
  EXPECT_EQ(server.requests(), std::vector<std::string>{"GET /__hang/nwkd.txt"});
  ui->close_window();
  network_stop();
}

}  // namespace
}  // namespace brinkmoor
