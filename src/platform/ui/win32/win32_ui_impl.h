#pragma once
// The Win32 gadget layer's class, for the code in this folder and for tests that look at the
// controls themselves. This header includes windows.h; the rest of the program only sees
// win32_ui.h.
#include <windows.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/fonts/font.h"
#include "platform/images/image.h"
#include "platform/ui/ui.h"
#include "platform/ui/win32/win32_editor.h"
#include "platform/ui/win32/win32_ui.h"

namespace brinkmoor {

// Registers the window classes and loads what the controls need, once; false when that fails.
bool win32_ui_ready();

class Win32Ui : public Ui {
 public:
  // started_hidden: this process was started with a hidden initial show state; its first show
  // request is then taken as hidden.
  explicit Win32Ui(bool started_hidden);
  ~Win32Ui() override;
  Win32Ui(const Win32Ui&) = delete;
  Win32Ui& operator=(const Win32Ui&) = delete;

  bool open_window(const WindowSpec& spec) override;
  bool window_open() const override { return window_ != nullptr; }
  void show_window() override;
  void close_window() override;
  void add_gadget(const GadgetSpec& spec) override;
  void begin_tab(int panel, const std::string& title) override;
  void end_panel() override;
  void set_gadget_font(int gadget, const FontSpec& font) override;
  std::string text(int gadget) const override;
  void set_text(int gadget, const std::string& text) override;
  int state(int gadget) const override;
  void set_state(int gadget, int state) override;
  int count(int gadget) const override;
  std::string item(int gadget, int index) const override;
  void append(int gadget, const std::string& text) override;
  void set_picture(int gadget, const Image& picture) override;
  void set_editor_help(int gadget, EditorHelp help) override;
  void message(const std::string& title, const std::string& text) override;
  UiEvent wait_event(int timeout_ms) override;
  void keep_painting() override;

  // The controls, for tests that inspect them: the window (nullptr when none is open), a
  // gadget's control (nullptr when there is no such gadget), an editor's tooltip and marks.
  HWND window_handle() const { return window_; }
  HWND gadget_handle(int number) const;
  HWND editor_tooltip(int number) const;
  const RichEditor* editor(int number) const;
  // The scale the window is laid out at, in dots per inch (96 is 100 %).
  UINT dpi() const { return dpi_; }
  // Whether the process was started hidden, as the process layer reports it; for tests that
  // cannot start themselves hidden.
  void set_started_hidden(bool hidden) { started_hidden_ = hidden; }

 private:
  struct Gadget {
    GadgetKind kind = GadgetKind::Label;
    HWND hwnd = nullptr;
    // The place as given, at 100 %; relative to the tab page or the window.
    RECT place{};
    bool has_font = false;
    FontSpec font;
    // The bytes last given as the text, and their UTF-8 form: handed back unchanged while the
    // control still shows that text, so that Windows-1250 text survives a round trip.
    std::string given;
    std::string given_utf8;
    std::vector<std::string> entries;  // list and drop-down entries as given
    int state = -1;                    // the state of kinds that show none
    std::vector<HWND> pages;           // a panel's tab pages
    std::unique_ptr<RichEditor> editor;
    HBITMAP bitmap = nullptr;  // the picture a picture display shows
  };
  using FontKey = std::tuple<std::string, int, bool, bool>;
  static constexpr int kNoGadget = -1000000;
  // The window's and the tab pages' background, which labels stand on.
  static constexpr int kBackgroundColour = COLOR_BTNFACE;
  friend bool win32_ui_ready();

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK page_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK field_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                                     UINT_PTR id, DWORD_PTR self);
  // What the window and its tab pages get from their controls; false when it is not theirs.
  bool child_message(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);

  Gadget* find(int number);
  const Gadget* find(int number) const;
  int number_of(HWND hwnd) const;  // kNoGadget for a window that is no gadget
  std::string bytes_of(const Gadget& g, const std::wstring& shown) const;
  void push_event(UiEvent event);
  void pump(bool drop_input);
  void destroy_window();
  void remove_gadget(int number);

  int scaled(int value) const { return MulDiv(value, static_cast<int>(dpi_), 96); }
  RECT client_rect() const;
  RECT outer_rect(const RECT& client) const;
  void place_window();
  // The window's outer corner to (x, y), its client area at its size at the current scale.
  void move_window(int x, int y);
  void place_gadget(Gadget& g);
  void place_pages(const Gadget& panel);
  void fit_drop_down(const Gadget& g);
  HFONT font_of(const Gadget& g);
  void apply_font(Gadget& g);
  void rescale(UINT dpi);
  void show_page(const Gadget& panel);
  void paste_single_line(HWND field);
  // The colour a control stands on: its page's or the window's.
  int colour_under(HWND control) const;

  bool started_hidden_;
  bool first_show_done_ = false;
  HWND window_ = nullptr;
  HWND parent_ = nullptr;  // where new gadgets go: a tab page or the window
  HWND focus_ = nullptr;   // the gadget that had the keyboard when the window was left
  DWORD style_ = 0;
  DWORD ex_style_ = 0;
  WindowSpec spec_;
  UINT dpi_ = 96;
  // The system colours of the window's background and of the tab pages', which the labels on
  // them stand on.
  int window_colour_ = COLOR_BTNFACE;
  int page_colour_ = COLOR_BTNFACE;
  HFONT default_font_ = nullptr;
  std::map<FontKey, HFONT> fonts_;
  std::map<int, Gadget> gadgets_;
  std::unordered_map<HWND, int> numbers_;
  std::vector<int> order_;  // creation order, for laying out again
  std::deque<UiEvent> events_;
};

}  // namespace brinkmoor
