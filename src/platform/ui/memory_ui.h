#pragma once
// The gadget rules without a toolkit. Tests drive it directly; an unattended run on a machine
// without a display uses it with echo on: every message becomes one line "[TITLE] TEXT" on
// standard error, and every text change of the echo gadget (the status line) one line on
// standard output; a failure text of the echo gadget goes to standard error as well.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fonts/font.h"
#include "platform/images/image.h"
#include "platform/ui/ui.h"

namespace brinkmoor {

// Where the lines of an editor's text start, so that reading a line costs no walk over the text
// before it: the line count, the start of every kLinesPerMark-th line, and the last line read
// (lines are mostly read in order, each one after the one before).
class EditorLines {
 public:
  static constexpr size_t kLinesPerMark = 64;

  // The lines of text: none when has_line is false, else one more than it holds line breaks.
  void reset(const std::string& text, bool has_line);
  // The bytes of text from start on were appended as a new line (which may hold line breaks).
  void add_line(const std::string& text, size_t start);
  size_t count() const { return lines_; }
  // Line index of text, without its line break; empty past the last line.
  std::string_view line(const std::string& text, size_t index) const;

 private:
  void add_start(size_t start);
  void add_starts_after_breaks(const std::string& text, size_t from);

  size_t lines_ = 0;
  std::vector<size_t> marks_;  // marks_[k]: where line k * kLinesPerMark starts
  mutable size_t last_line_ = 0;
  mutable size_t last_start_ = 0;
};

class MemoryUi : public Ui {
 public:
  struct Gadget {
    GadgetKind kind = GadgetKind::Label;
    int x = 0, y = 0, width = 0, height = 0;
    int tab = -1;                      // index of the panel tab it belongs to, -1 for the window
    std::string text;                  // an editor's lines, joined by LF
    std::vector<std::string> entries;  // list and drop-down entries
    EditorLines lines;                 // an editor's lines
    int state = -1;
    int min = 1, max = 10;
    bool has_font = false;
    FontSpec font;
    std::shared_ptr<Image> picture;
  };
  struct Message {
    std::string title;
    std::string text;
  };

  explicit MemoryUi(bool echo = false) : echo_(echo) {}

  // Test and run-time configuration.
  void set_fail_open(bool fail) { fail_open_ = fail; }
  void set_echo_gadget(int gadget) { echo_gadget_ = gadget; }
  void set_start_hidden(bool hidden) { start_hidden_ = hidden; }
  void post_event(UiEvent event) { events_.push_back(event); }
  // What a user's paste does to a text field: the text goes in at its end, as one line.
  void paste(int gadget, const std::string& text);
  // Called while a message is "on screen", before message() returns.
  void set_message_hook(std::function<void(const Message&)> hook) { hook_ = std::move(hook); }

  const std::vector<Message>& messages() const { return messages_; }
  // An editor's help as it was given; nullptr when it has none.
  const EditorHelp* editor_help(int gadget) const;
  // How often the program let the window paint.
  int keep_painting_calls() const { return keep_painting_calls_; }
  bool has_gadget(int number) const { return gadgets_.count(number) != 0; }
  const Gadget& gadget(int number) const { return gadgets_.at(number); }
  const std::vector<int>& creation_order() const { return order_; }
  const std::vector<std::string>& tabs() const { return tabs_; }
  const WindowSpec& window_spec() const { return window_; }
  bool window_visible() const { return visible_; }
  bool window_ever_visible() const { return ever_visible_; }

  bool open_window(const WindowSpec& spec) override;
  bool window_open() const override { return open_; }
  void show_window() override;
  void close_window() override;
  void add_gadget(const GadgetSpec& spec) override;
  void begin_tab(int panel, const std::string& title) override;
  void end_panel() override;
  void set_gadget_font(int gadget, const FontSpec& font) override;
  std::string text(int gadget) const override;
  void set_text(int gadget, const std::string& text) override;
  void set_failure_text(int gadget, const std::string& text) override;
  int state(int gadget) const override;
  void set_state(int gadget, int state) override;
  int count(int gadget) const override;
  std::string item(int gadget, int index) const override;
  void append(int gadget, const std::string& text) override;
  void set_picture(int gadget, const Image& picture) override;
  void set_editor_help(int gadget, EditorHelp help) override;
  void message(const std::string& title, const std::string& text) override;
  UiEvent wait_event(int timeout_ms) override;
  // There is nothing to paint: only counted.
  void keep_painting() override { ++keep_painting_calls_; }

 private:
  Gadget* find(int number);
  const Gadget* find(int number) const;

  bool echo_ = false;
  bool fail_open_ = false;
  bool start_hidden_ = false;
  bool open_ = false;
  bool visible_ = false;
  bool ever_visible_ = false;
  bool first_show_done_ = false;
  int echo_gadget_ = -1;
  int current_tab_ = -1;
  WindowSpec window_;
  std::map<int, Gadget> gadgets_;
  std::vector<int> order_;
  std::vector<std::string> tabs_;
  std::vector<Message> messages_;
  std::deque<UiEvent> events_;
  std::function<void(const Message&)> hook_;
  std::map<int, EditorHelp> editor_help_;
  int keep_painting_calls_ = 0;
};

}  // namespace brinkmoor
