#pragma once
// The multi-line editor over a RichEdit control: its lines as the program reads them, and the
// program's help shown over them (colours, wavy marks, hover texts in a tooltip).
#include <windows.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/ui.h"

namespace brinkmoor {

// Colours of the editor's parts, the same as the Linux window's.
inline constexpr COLORREF kTagColour = RGB(0x1c, 0x4f, 0xb0);
inline constexpr COLORREF kArgumentColour = RGB(0x00, 0x7a, 0x5c);
inline constexpr COLORREF kUnknownTagColour = RGB(0xb4, 0x10, 0x28);
inline constexpr COLORREF kMarkColour = RGB(0xe0, 0x10, 0x10);

class RichEditor {
 public:
  // Takes over a RichEdit control (RICHEDIT50W) that the window layer created; owner is the
  // top-level window that its tooltip belongs to.
  RichEditor(HWND control, HWND owner);
  ~RichEditor();
  RichEditor(const RichEditor&) = delete;
  RichEditor& operator=(const RichEditor&) = delete;

  HWND control() const { return control_; }
  // The tooltip of the hover texts; nullptr until the editor has help.
  HWND tooltip() const { return tooltip_; }

  // The gadget rules of ui.h: lines joined by LF, the count with its empty-line case, the
  // bytes of each line as they were given.
  void set_text(const std::string& text);
  void append(const std::string& line);
  int count() const;
  std::string line(int index) const;
  std::string text() const;

  void set_help(EditorHelp help);
  // The font of the whole text, at the window's scale (dots per inch).
  void set_font(HFONT font, UINT dpi);
  // The control reported a change of its text (EN_CHANGE).
  void changed();
  // Unknown parts of a line that the help marks, as UTF-16 ranges of each line; for tests.
  const std::vector<std::vector<std::pair<int, int>>>& marks() const { return marks_; }

 private:
  struct LineBytes {
    std::string bytes;
    bool utf8 = true;
  };

  static LRESULT CALLBACK subclass_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                                        UINT_PTR id, DWORD_PTR self);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam, bool* handled);

  // The control's text as UTF-16 lines; read once after each change.
  const std::vector<std::wstring>& shown_lines() const;
  bool empty() const;
  LineBytes bytes_of(const std::wstring& shown) const;
  void remember_lines(const std::string& text);
  // Replaces the whole text, or the selection, with plain text (never read as RTF).
  void stream_in(const std::wstring& text, bool selection);
  void paste_plain_text();
  void schedule_highlight();
  void highlight();
  void format_line(long start, const std::wstring& shown, std::vector<std::pair<int, int>>* marks);
  void draw_marks();
  // The line and the byte offset in it under a point of the control; false away from text.
  bool byte_at(POINT point, int* line, size_t* offset) const;
  void show_hover(POINT point);
  void hide_hover();

  HWND control_;
  HWND owner_;
  HWND tooltip_ = nullptr;
  EditorHelp help_;
  bool empty_line_ = false;  // an empty line was appended to the empty editor
  bool by_program_ = false;  // the text changes because the program changes it
  // Lines given as bytes that are not their own UTF-8 form, by their UTF-8 form.
  std::unordered_map<std::string, std::string> line_bytes_;
  mutable std::vector<std::wstring> lines_;
  mutable bool lines_valid_ = false;
  // What the help was last shown over, and its marks, line by line.
  std::vector<std::wstring> highlighted_;
  std::vector<std::vector<std::pair<int, int>>> marks_;
  bool highlight_posted_ = false;
  HFONT font_ = nullptr;
  UINT dpi_ = 96;
  bool swallow_return_ = false;  // the Enter of a Shift+Enter was handled at its key press
  bool hover_shown_ = false;
  std::wstring hover_text_;
};

}  // namespace brinkmoor
