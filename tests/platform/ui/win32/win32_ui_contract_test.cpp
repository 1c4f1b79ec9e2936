// The gadget rules against the window layer of Windows' own controls, on a real display.
#include <windows.h>

#include <memory>
#include <string>

#include "platform/images/image.h"
#include "platform/text/encoding.h"
#include "platform/ui/ui_contract.h"
#include "platform/ui/win32/win32_ui.h"
#include "platform/ui/win32/win32_ui_impl.h"
#include "support/win32_layer.h"
#include "support/window_probe.h"

namespace brinkmoor {
namespace {

std::string narrow_text(const std::wstring& text) {
  return from_utf16(std::u16string(text.begin(), text.end()));
}

struct Win32Backend {
  static std::unique_ptr<Ui> make() { return test::make_win32_layer(); }
  static Win32Ui& win32(Ui& ui) { return static_cast<Win32Ui&>(ui); }
  // A click as the button itself takes it (on a page that is not in front, too).
  static void click(Ui& ui, int gadget) {
    HWND button = win32(ui).gadget_handle(gadget);
    ASSERT_NE(button, nullptr);
    SendMessageW(button, BM_CLICK, 0, 0);
  }
  // What the close box of the window manager does: Wine posts the system command.
  static void request_close(Ui& ui) {
    PostMessageW(win32(ui).window_handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  }
  // The real message box, read and dismissed as the user would.
  static void on_message(Ui&, MessageFn fn) {
    watcher() = std::make_unique<test::MessageBoxWatcher>(
        GetCurrentProcessId(), [fn](HWND, const std::wstring& title, const std::wstring& text) {
          fn(narrow_text(title), narrow_text(text));
        });
  }
  static void tear_down() { watcher().reset(); }
  // What the process layer reports for a process started with SW_HIDE.
  static void start_hidden(Ui& ui, bool hidden) { win32(ui).set_started_hidden(hidden); }
  static bool visible(Ui& ui) {
    HWND window = win32(ui).window_handle();
    return window != nullptr && IsWindowVisible(window);
  }
  // The pixels on screen where the picture stands, as large as the picture it was given.
  static Image shown_picture(Ui& ui, int gadget) {
    HWND picture = win32(ui).gadget_handle(gadget);
    if (picture == nullptr) return {};
    auto bitmap = reinterpret_cast<HBITMAP>(SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0));
    if (bitmap == nullptr) return {};
    BITMAP size{};
    GetObjectW(bitmap, sizeof(size), &size);
    ui.keep_painting();
    UpdateWindow(picture);
    return test::capture(picture, RECT{0, 0, size.bmWidth, size.bmHeight});
  }
  // What the user does: the text goes to the clipboard, the cursor to the end, and the field
  // pastes (what Ctrl+V makes it do).
  static void paste_at_end(Ui& ui, int gadget, const std::string& text) {
    HWND field = win32(ui).gadget_handle(gadget);
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(test::set_clipboard_text(win32(ui).window_handle(), test::wide_text(text)));
    const LRESULT end = GetWindowTextLengthW(field);
    SendMessageW(field, EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessageW(field, WM_PASTE, 0, 0);
  }

 private:
  static std::unique_ptr<test::MessageBoxWatcher>& watcher() {
    static std::unique_ptr<test::MessageBoxWatcher> w;
    return w;
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Win32, UiContract, Win32Backend);

}  // namespace
}  // namespace brinkmoor
