/*
 * Keeps a whole window of gadgets in memory so the Ui interface can run without a toolkit. Gadgets
 * live in a map keyed by number, and open_window has to succeed first: until then add_gadget does
 * nothing. Each open also clears the gadgets, tabs and editor help of the window before it.
 * Gadgets added between begin_tab and end_panel record that tab's index. An editor holds its text
 * joined by LF beside an EditorLines index that reset and append keep in step, so item and count
 * never split the text themselves.
 */
#include "platform/ui/memory_ui.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/text/encoding.h"

namespace brinkmoor {
namespace {

bool is_selectable(GadgetKind kind) {
  return kind == GadgetKind::List || kind == GadgetKind::ComboBox;
}

bool is_single_line(GadgetKind kind) {
  return kind == GadgetKind::TextField || kind == GadgetKind::PasswordField;
}

}  // namespace

// Also drops the cached last line read, because its start may not hold in the new text.
void EditorLines::reset(const std::string& text, bool has_line) {
  lines_ = 0;
  marks_.clear();
  last_line_ = last_start_ = 0;
  if (has_line) add_line(text, 0);
}

// For the text "a\nb" and start 0, the starts 0 and 2 (just past the break) are recorded, which
// makes two lines.
void EditorLines::add_line(const std::string& text, size_t start) {
  add_start(start);
  add_starts_after_breaks(text, start);
}

void EditorLines::add_start(size_t start) {
  if (lines_ % kLinesPerMark == 0) marks_.push_back(start);
  ++lines_;
}

void EditorLines::add_starts_after_breaks(const std::string& text, size_t from) {
  for (size_t at = text.find('\n', from); at != std::string::npos; at = text.find('\n', at + 1))
    add_start(at + 1);
}

std::string_view EditorLines::line(const std::string& text, size_t index) const {
  if (index >= lines_) return {};
  // From the mark at or before the line, or from the last line read when that is nearer.
  size_t line = index - index % kLinesPerMark;
  size_t start = marks_[index / kLinesPerMark];
  if (last_line_ <= index && last_line_ > line) {
    line = last_line_;
    start = last_start_;
  }
  // Because index < lines_, each find here meets a break. Appends leave earlier starts unchanged,
  // so the cached line stays valid until reset.
  for (; line < index; ++line) start = text.find('\n', start) + 1;
  last_line_ = index;
  last_start_ = start;
  const size_t end = text.find('\n', start);
  // On the last line find gives npos, and substr then takes the rest of the text.
  return std::string_view(text).substr(start, end == std::string::npos ? end : end - start);
}

MemoryUi::Gadget* MemoryUi::find(int number) {
  auto it = gadgets_.find(number);
  return it == gadgets_.end() ? nullptr : &it->second;
}

const MemoryUi::Gadget* MemoryUi::find(int number) const {
  auto it = gadgets_.find(number);
  return it == gadgets_.end() ? nullptr : &it->second;
}

bool MemoryUi::open_window(const WindowSpec& spec) {
  // A forced failure leaves every earlier state as it was.
  if (fail_open_) return false;
  window_ = spec;
  open_ = true;
  // Messages, queued events and the first-show flag survive a reopen; only the contents of the
  // window are cleared.
  gadgets_.clear();
  order_.clear();
  tabs_.clear();
  editor_help_.clear();
  current_tab_ = -1;
  if (spec.visible) show_window();
  return true;
}

void MemoryUi::show_window() {
  if (!open_) return;
  // A process started hidden takes its first show request as a hidden one.
  if (!first_show_done_) {
    first_show_done_ = true;
    // first_show_done_ is never reset, so only one show request in the whole run is swallowed.
    if (start_hidden_) return;
  }
  visible_ = true;
  ever_visible_ = true;
}

void MemoryUi::close_window() {
  // creation_order and tabs keep their contents until the next open_window.
  open_ = false;
  visible_ = false;
  gadgets_.clear();
  editor_help_.clear();
}

void MemoryUi::add_gadget(const GadgetSpec& spec) {
  if (!open_) return;
  Gadget g;
  g.kind = spec.kind;
  g.x = spec.x;
  g.y = spec.y;
  g.width = spec.width;
  g.height = spec.height;
  g.tab = current_tab_;
  // Text is stored the way later reads expect it: editors with LF breaks only, and text and
  // password fields without line ends.
  g.text = spec.kind == GadgetKind::Editor ? normalise_line_breaks(spec.text)
           : is_single_line(spec.kind)     ? single_line(spec.text)
                                           : spec.text;
  if (spec.kind == GadgetKind::Editor) g.lines.reset(g.text, !g.text.empty());
  // A track bar starts at 1, the default min. Every other kind starts at -1, which for lists and
  // drop-downs means nothing is chosen.
  g.state = spec.kind == GadgetKind::TrackBar ? 1 : -1;
  gadgets_[spec.number] = std::move(g);
  // order_ gets an entry for every call, so a number added twice appears twice while the map keeps
  // only the newer gadget.
  order_.push_back(spec.number);
  // A gadget given again starts without the help of the one it replaces.
  editor_help_.erase(spec.number);
}

void MemoryUi::begin_tab(int panel, const std::string& title) {
  // A tab opens only on an existing panel gadget; otherwise current_tab_ keeps its value.
  if (!find(panel)) return;
  tabs_.push_back(title);
  current_tab_ = static_cast<int>(tabs_.size()) - 1;
}

void MemoryUi::end_panel() {
  current_tab_ = -1;
}

void MemoryUi::set_gadget_font(int gadget, const FontSpec& font) {
  if (Gadget* g = find(gadget)) {
    g->has_font = true;
    g->font = font;
  }
}

std::string MemoryUi::text(int gadget) const {
  const Gadget* g = find(gadget);
  if (!g) return {};
  if (is_selectable(g->kind)) {
    // A list or drop-down reads as its chosen entry, and as empty when state is -1 or out of
    // range.
    return g->state >= 0 && g->state < static_cast<int>(g->entries.size()) ? g->entries[g->state]
                                                                           : std::string();
  }
  return g->text;
}

void MemoryUi::set_text(int gadget, const std::string& text) {
  Gadget* g = find(gadget);
  if (!g) return;
  if (g->kind == GadgetKind::Editor) {
    g->text = normalise_line_breaks(text);
    g->lines.reset(g->text, !g->text.empty());
  } else if (is_single_line(g->kind)) {
    g->text = single_line(text);
  } else if (!is_selectable(g->kind)) {
    g->text = text;
  }
  if (gadget == echo_gadget_ && echo_) {
    // The echo shows the text as it was given, before its line ends are changed.
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
  }
}

void MemoryUi::set_failure_text(int gadget, const std::string& text) {
  set_text(gadget, text);
  // set_text has already written this line to standard output. A missing gadget gets no echo on
  // either stream.
  if (gadget == echo_gadget_ && echo_ && find(gadget) != nullptr) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
  }
}

void MemoryUi::paste(int gadget, const std::string& text) {
  Gadget* g = find(gadget);
  if (g != nullptr && is_single_line(g->kind)) g->text += single_line(text);
}

int MemoryUi::state(int gadget) const {
  const Gadget* g = find(gadget);
  // A missing gadget reads as 0, not -1.
  return g ? g->state : 0;
}

void MemoryUi::set_state(int gadget, int state) {
  Gadget* g = find(gadget);
  if (!g) return;
  if (is_selectable(g->kind)) {
    // An out-of-range selection is cleared to -1. A track bar is clamped instead, so 15 with min 1
    // and max 10 becomes 10.
    g->state = state >= 0 && state < static_cast<int>(g->entries.size()) ? state : -1;
  } else if (g->kind == GadgetKind::TrackBar) {
    g->state = std::clamp(state, g->min, g->max);
  } else {
    g->state = state;
  }
}

int MemoryUi::count(int gadget) const {
  const Gadget* g = find(gadget);
  if (!g) return 0;
  const size_t n = g->kind == GadgetKind::Editor ? g->lines.count() : g->entries.size();
  // Clamped so that a very large count still fits in an int.
  return static_cast<int>(std::min<size_t>(n, std::numeric_limits<int>::max()));
}

std::string MemoryUi::item(int gadget, int index) const {
  const Gadget* g = find(gadget);
  if (!g || index < 0) return {};
  if (g->kind == GadgetKind::Editor)
    return std::string(g->lines.line(g->text, static_cast<size_t>(index)));
  // Kinds without entries hold an empty list, so they always give an empty string.
  return index < static_cast<int>(g->entries.size()) ? g->entries[index] : std::string();
}

void MemoryUi::append(int gadget, const std::string& text) {
  Gadget* g = find(gadget);
  if (!g) return;
  if (g->kind == GadgetKind::Editor) {
    // The break goes only between lines. Appending "b\r\nc" to "a" gives "a\nb\nc" and three
    // lines, while the first append to an empty editor adds no break. An empty appended line still
    // counts as a line.
    if (g->lines.count() > 0) g->text.push_back('\n');
    const size_t start = g->text.size();
    g->text += normalise_line_breaks(text);
    g->lines.add_line(g->text, start);
  } else {
    g->entries.push_back(text);
  }
}

void MemoryUi::set_picture(int gadget, const Image& picture) {
  // The image is copied into a new shared object, so later changes to the caller's image do not
  // reach it.
  if (Gadget* g = find(gadget)) g->picture = std::make_shared<Image>(picture);
}

void MemoryUi::set_editor_help(int gadget, EditorHelp help) {
  const Gadget* g = find(gadget);
  // Help is kept only for an existing editor; other kinds and unknown numbers are ignored.
  if (g != nullptr && g->kind == GadgetKind::Editor) editor_help_[gadget] = std::move(help);
}

const EditorHelp* MemoryUi::editor_help(int gadget) const {
  auto it = editor_help_.find(gadget);
  return it == editor_help_.end() ? nullptr : &it->second;
}

void MemoryUi::message(const std::string& title, const std::string& text) {
  // The message is stored before the echo and the hook run. The hook gets a reference to the
  // stored copy, which stays valid until the next message.
  messages_.push_back({title, text});
  if (echo_) {
    std::fprintf(stderr, "[%s] %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
  }
  if (hook_) hook_(messages_.back());
}

UiEvent MemoryUi::wait_event(int /*timeout_ms*/) {
  // Nobody can act on an in-memory window, so there is nothing to wait for.
  if (events_.empty()) return {};
  UiEvent e = events_.front();
  events_.pop_front();
  return e;
}

}  // namespace brinkmoor
