#pragma once
// What a user sees of a Windows window and does to it, for the tests of the Windows window
// layer and of the programs' windows: the pixels on screen, message boxes read and dismissed,
// the clipboard, the mouse, and windows found by title, class and number.
#include <windows.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "platform/images/image.h"

namespace brinkmoor::test {

// The class name and the text of a window.
std::wstring class_of(HWND hwnd);
std::wstring text_of(HWND hwnd);

// The pixels a window shows in the given part of its client area, as the screen has them
// (3 channels, top row first).
Image capture(HWND hwnd, RECT area);

// Puts text on the clipboard, as a user's copy does.
bool set_clipboard_text(HWND owner, const std::wstring& text);

// Moves the mouse pointer to a point of the screen, as the user's hand does (the window under
// it gets its mouse moves and hovers).
void move_mouse_to(POINT screen);
// A click of the left button where the pointer is.
void click_mouse();
// Presses and releases a key as the keyboard does, with the held keys down meanwhile; the
// window with the keyboard focus gets them.
void press_keys(std::initializer_list<WORD> held, WORD key);

// The visible top-level windows of a process with this title (and class, when given).
std::vector<HWND> top_windows(DWORD process, const std::wstring& title,
                              const std::wstring& window_class = L"");
// The child window (at any depth) with this control number and class (in any case, as Windows
// compares class names).
HWND child_control(HWND parent, int number, const std::wstring& window_class);

// Runs fn() every 20 ms, handling the calling thread's messages in between, until it says
// true or timeout_ms have passed; its last answer.
bool wait_until(const std::function<bool()>& fn, int timeout_ms);

// Watches for message boxes of one process and answers each: reads its title and text, tells
// on_box (which may look at the box itself), then presses OK. On a thread of its own, since a
// message box holds the thread that shows it until it is dismissed.
class MessageBoxWatcher {
 public:
  using OnBox = std::function<void(HWND box, const std::wstring& title, const std::wstring& text)>;
  MessageBoxWatcher(DWORD process, OnBox on_box);
  ~MessageBoxWatcher();
  MessageBoxWatcher(const MessageBoxWatcher&) = delete;
  MessageBoxWatcher& operator=(const MessageBoxWatcher&) = delete;

 private:
  void watch();

  DWORD process_;
  OnBox on_box_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace brinkmoor::test
