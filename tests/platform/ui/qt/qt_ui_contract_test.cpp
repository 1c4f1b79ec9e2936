// The gadget rules against the Qt gadget layer (on Qt's offscreen platform).
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/images/image.h"
#include "platform/process/process.h"
#include "platform/ui/qt/qt_ui.h"
#include "platform/ui/qt/qt_ui_impl.h"
#include "platform/ui/ui_contract.h"

namespace brinkmoor {
namespace {

struct QtBackend {
  static std::unique_ptr<Ui> make() {
    static char name[] = "platform_ui_contract_test";
    static char* argv[] = {name, nullptr};
    static int argc = 1;
    return make_qt_ui(argc, argv);
  }
  static QtUi& qt(Ui& ui) { return static_cast<QtUi&>(ui); }
  static void click(Ui& ui, int gadget) {
    auto* button = qobject_cast<QPushButton*>(qt(ui).gadget_widget(gadget));
    ASSERT_NE(button, nullptr);
    button->click();
  }
  // What the close box does: the window is asked to close.
  static void request_close(Ui& ui) { qt(ui).window_widget()->close(); }
  static void on_message(Ui&, MessageFn fn) { set_qt_message_hook(std::move(fn)); }
  static void tear_down() {
    set_qt_message_hook(nullptr);
    ::unsetenv(kStartHiddenVariable);
  }
  // A process started hidden learns it from its environment.
  static void start_hidden(Ui&, bool hidden) {
    if (hidden) {
      ::setenv(kStartHiddenVariable, "1", 1);
    } else {
      ::unsetenv(kStartHiddenVariable);
    }
  }
  static bool visible(Ui& ui) {
    return qt(ui).window_widget() != nullptr && qt(ui).window_widget()->isVisible();
  }
  static Image shown_picture(Ui& ui, int gadget) {
    auto* label = qobject_cast<QLabel*>(qt(ui).gadget_widget(gadget));
    if (label == nullptr || label->pixmap().isNull()) return {};
    const QImage shown = label->pixmap().toImage().convertToFormat(QImage::Format_RGB888);
    Image out;
    out.width = shown.width();
    out.height = shown.height();
    out.channels = 3;
    for (int y = 0; y < shown.height(); ++y) {
      const uchar* row = shown.constScanLine(y);
      out.pixels.insert(out.pixels.end(), row, row + shown.width() * 3);
    }
    return out;
  }
  // What the user does: the text goes to the clipboard, the cursor to the end, Ctrl+V.
  static void paste_at_end(Ui& ui, int gadget, const std::string& text) {
    auto* field = qobject_cast<QLineEdit*>(qt(ui).gadget_widget(gadget));
    ASSERT_NE(field, nullptr);
    QGuiApplication::clipboard()->setText(QString::fromUtf8(text.data(), text.size()));
    field->end(false);
    field->paste();
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Qt, UiContract, QtBackend);

}  // namespace
}  // namespace brinkmoor
