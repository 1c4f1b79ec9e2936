// The updater's window on Windows' own controls: its place, frame and gadgets, and the first show
// request of an updater that the main program started hidden.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <richedit.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/ui/win32/win32_ui.h"
#include "platform/ui/win32/win32_ui_impl.h"
#include "support/win32_layer.h"
#include "support/window_probe.h"
#include "updater/updater.h"

namespace brinkmoor {
namespace {

class UpdaterWindowOnWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    std::unique_ptr<Ui> made = test::make_win32_layer();
    ASSERT_NE(made, nullptr) << "no window can be created here";
    ui_.reset(static_cast<Win32Ui*>(made.release()));
    ctx_.ui = ui_.get();
  }
  int px(int length) const { return MulDiv(length, static_cast<int>(ui_->dpi()), 96); }
  RECT place(int gadget) const {
    HWND h = ui_->gadget_handle(gadget);
    RECT r{};
    GetWindowRect(h, &r);
    MapWindowPoints(nullptr, GetParent(h), reinterpret_cast<POINT*>(&r), 2);
    return r;
  }

  std::unique_ptr<Win32Ui> ui_;
  UpdaterContext ctx_;
};

TEST_F(UpdaterWindowOnWindows, CentredWithTheCloseBoxOnlyAndBothGadgets) {
  ASSERT_TRUE(open_updater_window(ctx_));
  HWND window = ui_->window_handle();
  ASSERT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(test::text_of(window), L"Actualization");
  RECT outer{}, client{}, work{};
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_EQ(client.right, px(600));
  EXPECT_EQ(client.bottom, px(480));
  EXPECT_LE(std::abs((outer.left - work.left) - (work.right - outer.right)), 1);
  EXPECT_LE(std::abs((outer.top - work.top) - (work.bottom - outer.bottom)), 1);
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU) << "the close box";
  EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));

  HWND editor = ui_->gadget_handle(ChangeListEditor);
  HWND button = ui_->gadget_handle(UpdateButton);
  ASSERT_TRUE(editor != nullptr && button != nullptr);
  EXPECT_EQ(lstrcmpiW(test::class_of(editor).c_str(), MSFTEDIT_CLASS), 0);
  EXPECT_EQ(GetWindowLongPtrW(editor, GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL | ES_READONLY),
            WS_VSCROLL | WS_HSCROLL)
      << "editable, with both scroll bars";
  const RECT e = place(ChangeListEditor), b = place(UpdateButton);
  EXPECT_EQ(e.left, px(10));
  EXPECT_EQ(e.top, px(10));
  EXPECT_EQ(e.right - e.left, px(580));
  EXPECT_EQ(e.bottom - e.top, px(430));
  EXPECT_EQ(b.left, px(220));
  EXPECT_EQ(b.top, px(445));
  EXPECT_EQ(b.right - b.left, px(140));
  EXPECT_EQ(b.bottom - b.top, px(25));
  EXPECT_EQ(test::text_of(button), L"Update");
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0)), sizeof(font), &font);
  EXPECT_EQ(std::wstring(font.lfFaceName), L"Arial");

  // The change list, a line each; Polish letters as the server's file has them.
  for (const char* line : {"Wersja 0.51:", "- poprawki b\xc5\x82\xc4\x99\x64\xc3\xb3w", ""})
    ui_->append(ChangeListEditor, line);
  EXPECT_EQ(ui_->count(ChangeListEditor), 3);
  EXPECT_EQ(ui_->item(ChangeListEditor, 1), "- poprawki b\xc5\x82\xc4\x99\x64\xc3\xb3w");
  // "Update" is a gadget event.
  SendMessageW(button, BM_CLICK, 0, 0);
  const UiEvent event = ui_->wait_event(1000);
  EXPECT_EQ(event.kind, UiEvent::Kind::Gadget);
  EXPECT_EQ(event.gadget, UpdateButton);
}

// Started hidden by the main program: the window opens invisible and comes up only at the
// explicit show, already holding the change list.
TEST_F(UpdaterWindowOnWindows, StartedHiddenItAppearsOnlyWhenShown) {
  ui_->set_started_hidden(true);
  ASSERT_TRUE(open_updater_window(ctx_));
  HWND window = ui_->window_handle();
  ui_->keep_painting();
  EXPECT_EQ(ui_->wait_event(50).kind, UiEvent::Kind::None);
  EXPECT_FALSE(IsWindowVisible(window));
  ui_->append(ChangeListEditor, "Wersja 0.51");
  ui_->show_window();
  EXPECT_TRUE(IsWindowVisible(window));
}

}  // namespace
}  // namespace brinkmoor
