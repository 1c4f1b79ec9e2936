#include "platform/ui/win32/win32_editor.h"

#include <commctrl.h>
#include <richedit.h>
#include <richole.h>
#include <tom.h>
#include <windowsx.h>

#include <algorithm>
#include <cstring>

#include "platform/text/encoding.h"
#include "platform/ui/win32/win32_text.h"

namespace brinkmoor {
namespace {

constexpr UINT_PTR kSubclassId = 1;
// UTF-16 as RichEdit's text messages name it.
constexpr UINT kUtf16CodePage = 1200;

// The editor highlights late, once the program has finished changing its text, as a message it
// posts to itself (the Linux editor's highlighter works late in the same way).
UINT highlight_message() {
  static const UINT id = RegisterWindowMessageW(L"Brinkmoor.EditorHighlight");
  return id;
}

// Where each byte of a line falls among the UTF-16 units of the shown line: the index of the
// unit its character starts at, and one more entry for the end.
std::vector<int> unit_of_bytes(const std::string& bytes, bool utf8) {
  std::vector<int> units(bytes.size() + 1);
  int unit = 0;
  size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    size_t length = 1;
    if (utf8) length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    for (size_t k = 0; k < length && i < bytes.size(); ++k) units[i++] = unit;
    unit += length == 4 ? 2 : 1;
  }
  units[bytes.size()] = unit;
  return units;
}

COLORREF span_colour(EditorSpan::Kind kind) {
  switch (kind) {
    case EditorSpan::Kind::Tag:
      return kTagColour;
    case EditorSpan::Kind::Argument:
      return kArgumentColour;
    case EditorSpan::Kind::UnknownTag:
      return kUnknownTagColour;
    case EditorSpan::Kind::Text:
      break;
  }
  return CLR_INVALID;
}

struct StreamSource {
  const wchar_t* text;
  size_t units;
  size_t at = 0;
};

DWORD CALLBACK read_stream(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* read) {
  auto* source = reinterpret_cast<StreamSource*>(cookie);
  const size_t room = static_cast<size_t>(size) / sizeof(wchar_t);
  const size_t n = std::min(room, source->units - source->at);
  std::memcpy(buffer, source->text + source->at, n * sizeof(wchar_t));
  source->at += n;
  *read = static_cast<LONG>(n * sizeof(wchar_t));
  return 0;
}

// Any line end as the one that RichEdit keeps between paragraphs.
std::wstring with_paragraph_breaks(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;
    if (c == L'\n' || c == L'\r' || c == L'\v') {
      out.push_back(L'\r');
    } else if (c != L'\0') {
      out.push_back(c);
    }
  }
  return out;
}

// The program's bytes, line by line as one text of paragraphs: each line decoded on its own,
// so that a Windows-1250 line beside UTF-8 lines shows its own letters.
std::wstring paragraphs_of(const std::string& text) {
  std::wstring out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (start > 0) out.push_back(L'\r');
    out += wide(std::string_view(text).substr(start, end - start));
    start = end + 1;
  }
  return out;
}

CHARRANGE selection_of(HWND control) {
  CHARRANGE range{};
  SendMessageW(control, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
  return range;
}

void select(HWND control, LONG from, LONG to) {
  CHARRANGE range{from, to};
  SendMessageW(control, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
}

LONG text_length(HWND control) {
  GETTEXTLENGTHEX length{GTL_NUMCHARS | GTL_PRECISE, kUtf16CodePage};
  const LRESULT n = SendMessageW(control, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0);
  return n > 0 ? static_cast<LONG>(n) : 0;
}

POINTL position_of(HWND control, LONG index) {
  POINTL point{};
  SendMessageW(control, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&point), index);
  return point;
}

// What the program does to the view while it changes the text or its looks: the user's
// selection and scroll position stay, nothing is painted half-way, and no change is reported.
class QuietChange {
 public:
  explicit QuietChange(HWND control)
      : control_(control),
        mask_(static_cast<DWORD>(SendMessageW(control, EM_GETEVENTMASK, 0, 0))),
        selection_(selection_of(control)) {
    SendMessageW(control_, EM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&scroll_));
    SendMessageW(control_, WM_SETREDRAW, FALSE, 0);
  }
  ~QuietChange() {
    select(control_, selection_.cpMin, selection_.cpMax);
    SendMessageW(control_, EM_SETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&scroll_));
    SendMessageW(control_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(control_, nullptr, TRUE);
  }
  QuietChange(const QuietChange&) = delete;
  QuietChange& operator=(const QuietChange&) = delete;
  void mute() { SendMessageW(control_, EM_SETEVENTMASK, 0, 0); }
  void unmute() { SendMessageW(control_, EM_SETEVENTMASK, 0, mask_); }

 private:
  HWND control_;
  DWORD mask_;
  CHARRANGE selection_;
  POINT scroll_{};
};

// Colours are looks, not edits: while the help is shown anew, the undo history takes nothing in,
// so that Ctrl+Z undoes what the user typed rather than the colours. Through the control's text
// object model, which RichEdit offers for this.
class UndoPause {
 public:
  explicit UndoPause(HWND control) {
    // ITextDocument's interface id; mingw's libraries do not define it.
    static const GUID kTextDocument = {
        0x8CC497C0, 0xA1DF, 0x11CE, {0x80, 0x98, 0x00, 0xAA, 0x00, 0x47, 0xBE, 0x5D}};
    IRichEditOle* ole = nullptr;
    SendMessageW(control, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
    if (ole == nullptr) return;
    if (FAILED(ole->QueryInterface(kTextDocument, reinterpret_cast<void**>(&document_))))
      document_ = nullptr;
    ole->Release();
    if (document_ != nullptr) document_->Undo(tomSuspend, nullptr);
  }
  ~UndoPause() {
    if (document_ == nullptr) return;
    document_->Undo(tomResume, nullptr);
    document_->Release();
  }
  UndoPause(const UndoPause&) = delete;
  UndoPause& operator=(const UndoPause&) = delete;

 private:
  ITextDocument* document_ = nullptr;
};

}  // namespace

RichEditor::RichEditor(HWND control, HWND owner) : control_(control), owner_(owner) {
  SetWindowSubclass(control_, subclass_proc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
}

RichEditor::~RichEditor() {
  if (control_ != nullptr) RemoveWindowSubclass(control_, subclass_proc, kSubclassId);
  if (tooltip_ != nullptr && IsWindow(tooltip_)) DestroyWindow(tooltip_);
}

void RichEditor::set_font(HFONT font, UINT dpi) {
  font_ = font;
  dpi_ = dpi;
  by_program_ = true;
  SendMessageW(control_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  by_program_ = false;
  if (tooltip_ != nullptr) SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, MulDiv(480, dpi_, 96));
  // The font set applies to the whole text: the help's looks go on again.
  highlighted_.clear();
  marks_.clear();
  schedule_highlight();
}

bool RichEditor::empty() const {
  return text_length(control_) == 0;
}

const std::vector<std::wstring>& RichEditor::shown_lines() const {
  if (lines_valid_) return lines_;
  lines_.clear();
  const LONG length = text_length(control_);
  std::wstring text;
  if (length > 0) {
    text.assign(static_cast<size_t>(length) + 1, L'\0');
    GETTEXTEX get{};
    get.cb = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    get.flags = GT_DEFAULT;
    get.codepage = kUtf16CodePage;
    const LRESULT got = SendMessageW(control_, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get),
                                     reinterpret_cast<LPARAM>(text.data()));
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  // RichEdit separates its paragraphs by CR; a CR LF pair counts once, as a file's would.
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != L'\r' && text[i] != L'\n') continue;
    lines_.push_back(text.substr(start, i - start));
    if (i + 1 < text.size() && text[i] == L'\r' && text[i + 1] == L'\n') ++i;
    start = i + 1;
  }
  lines_valid_ = true;
  return lines_;
}

RichEditor::LineBytes RichEditor::bytes_of(const std::wstring& shown) const {
  LineBytes line{narrow(shown), true};
  auto it = line_bytes_.find(line.bytes);
  if (it != line_bytes_.end()) line = LineBytes{it->second, false};
  return line;
}

void RichEditor::remember_lines(const std::string& text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    std::string utf8 = to_utf8(line);
    if (utf8 != line) line_bytes_[std::move(utf8)] = std::move(line);
    start = end + 1;
  }
}

int RichEditor::count() const {
  if (empty()) return empty_line_ ? 1 : 0;
  return static_cast<int>(shown_lines().size());
}

std::string RichEditor::line(int index) const {
  if (index < 0 || index >= count()) return {};
  const std::vector<std::wstring>& lines = shown_lines();
  if (static_cast<size_t>(index) >= lines.size()) return {};
  return bytes_of(lines[static_cast<size_t>(index)]).bytes;
}

std::string RichEditor::text() const {
  std::string out;
  if (count() == 0) return out;
  const std::vector<std::wstring>& lines = shown_lines();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += bytes_of(lines[i]).bytes;
  }
  return out;
}

void RichEditor::stream_in(const std::wstring& text, bool selection) {
  // Plain text, never RTF: a script line that starts with "{\rtf" is text like any other, while
  // RichEdit's text messages would read it as RTF.
  StreamSource source{text.data(), text.size()};
  EDITSTREAM stream{};
  stream.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
  stream.pfnCallback = read_stream;
  SendMessageW(control_, EM_STREAMIN, SF_TEXT | SF_UNICODE | (selection ? SFF_SELECTION : 0),
               reinterpret_cast<LPARAM>(&stream));
  lines_valid_ = false;
}

void RichEditor::set_text(const std::string& text) {
  const std::string lines = normalise_line_breaks(text);
  line_bytes_.clear();
  empty_line_ = false;
  remember_lines(lines);
  by_program_ = true;
  stream_in(lines.empty() ? std::wstring() : paragraphs_of(lines), false);
  by_program_ = false;
  hide_hover();
  schedule_highlight();
}

void RichEditor::append(const std::string& text) {
  const std::string line = normalise_line_breaks(text);
  std::wstring insert = paragraphs_of(line);
  if (!empty() || empty_line_) insert.insert(insert.begin(), L'\r');
  if (insert.empty()) {
    empty_line_ = true;  // one empty line in an empty editor
  } else {
    QuietChange quiet(control_);
    const LONG end = text_length(control_);
    select(control_, end, end);
    by_program_ = true;
    stream_in(insert, true);
    by_program_ = false;
  }
  remember_lines(line);
  schedule_highlight();
}

void RichEditor::changed() {
  // Once the user edits the text, only what the editor holds counts.
  if (!by_program_) empty_line_ = false;
  lines_valid_ = false;
  hide_hover();
  schedule_highlight();
}

void RichEditor::set_help(EditorHelp help) {
  help_ = std::move(help);
  if (help_.hover && tooltip_ == nullptr) {
    tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                               WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner_, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    if (tooltip_ != nullptr) {
      TOOLINFOW tool{};
      tool.cbSize = sizeof(tool);
      tool.uFlags = TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE;
      tool.hwnd = control_;
      tool.uId = reinterpret_cast<UINT_PTR>(control_);
      tool.lpszText = const_cast<wchar_t*>(L"");
      SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
      // A width makes the tooltip wrap long texts and keep the hover text's line breaks.
      SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, MulDiv(480, dpi_, 96));
    }
  }
  highlighted_.clear();
  marks_.clear();
  schedule_highlight();
}

void RichEditor::schedule_highlight() {
  if (highlight_posted_ || !help_.spans) return;
  if (PostMessageW(control_, highlight_message(), 0, 0)) highlight_posted_ = true;
}

void RichEditor::highlight() {
  highlight_posted_ = false;
  if (!help_.spans) return;
  const std::vector<std::wstring> now = shown_lines();
  // Looks travel with the text, so only the lines between what stayed the same at the start
  // and at the end need them anew.
  size_t same_start = 0;
  while (same_start < now.size() && same_start < highlighted_.size() &&
         now[same_start] == highlighted_[same_start])
    ++same_start;
  size_t same_end = 0;
  while (same_end < now.size() - same_start && same_end < highlighted_.size() - same_start &&
         now[now.size() - 1 - same_end] == highlighted_[highlighted_.size() - 1 - same_end])
    ++same_end;
  const size_t new_end = now.size() - same_end;
  const size_t old_end = highlighted_.size() - same_end;
  if (same_start == new_end && same_start == old_end) return;
  marks_.resize(highlighted_.size());
  marks_.erase(marks_.begin() + static_cast<std::ptrdiff_t>(same_start),
               marks_.begin() + static_cast<std::ptrdiff_t>(old_end));
  marks_.insert(marks_.begin() + static_cast<std::ptrdiff_t>(same_start), new_end - same_start, {});
  long start = 0;
  for (size_t i = 0; i < same_start; ++i) start += static_cast<long>(now[i].size()) + 1;
  {
    QuietChange quiet(control_);
    UndoPause undo(control_);
    quiet.mute();
    for (size_t i = same_start; i < new_end; ++i) {
      format_line(start, now[i], &marks_[i]);
      start += static_cast<long>(now[i].size()) + 1;
    }
    quiet.unmute();
  }
  highlighted_ = now;
}

void RichEditor::format_line(long start, const std::wstring& shown,
                             std::vector<std::pair<int, int>>* marks) {
  if (shown.empty()) return;
  const long end = start + static_cast<long>(shown.size());
  CHARFORMAT2W plain{};
  plain.cbSize = sizeof(plain);
  plain.dwMask = CFM_COLOR | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT;
  plain.dwEffects = CFE_AUTOCOLOR;
  select(control_, start, end);
  SendMessageW(control_, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&plain));

  const LineBytes line = bytes_of(shown);
  const std::vector<EditorSpan> spans = help_.spans(line.bytes);
  const std::vector<int> units = unit_of_bytes(line.bytes, line.utf8);
  const size_t size = line.bytes.size();
  for (const EditorSpan& span : spans) {
    const size_t from = std::min(span.start, size);
    const size_t to = std::min(span.start + span.length, size);
    if (from >= to) continue;
    const COLORREF colour = span_colour(span.kind);
    if (colour != CLR_INVALID) {
      CHARFORMAT2W coloured{};
      coloured.cbSize = sizeof(coloured);
      coloured.dwMask = CFM_COLOR;
      coloured.crTextColor = colour;
      select(control_, start + units[from], start + units[to]);
      SendMessageW(control_, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&coloured));
    }
    if (span.marked) marks->emplace_back(units[from], units[to]);
  }
}

void RichEditor::draw_marks() {
  // RichEdit draws no wavy underline under Wine, and Windows draws it in the text's own colour:
  // the wave is drawn here, after the control has painted, the same on both.
  if (highlight_posted_ || font_ == nullptr) return;
  bool any = false;
  for (const auto& line : marks_) any = any || !line.empty();
  if (!any) return;
  HDC dc = GetDC(control_);
  if (dc == nullptr) return;
  RECT area{};
  SendMessageW(control_, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
  IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
  HGDIOBJ old_font = SelectObject(dc, font_);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old_font);
  const int amplitude = std::max(2, MulDiv(2, static_cast<int>(dpi_), 96));
  HPEN pen = CreatePen(PS_SOLID, std::max(1, MulDiv(1, static_cast<int>(dpi_), 96)), kMarkColour);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  long start = 0;
  for (size_t i = 0; i < marks_.size() && i < highlighted_.size(); ++i) {
    for (const auto& [from, to] : marks_[i]) {
      const POINTL a = position_of(control_, start + from);
      const POINTL b = position_of(control_, start + to);
      const int base = static_cast<int>(a.y) + metrics.tmAscent + 1;
      if (base + amplitude < area.top || base > area.bottom) continue;
      std::vector<POINT> wave;
      int k = 0;
      for (int x = static_cast<int>(a.x); x <= static_cast<int>(b.x); x += amplitude, ++k)
        wave.push_back({x, base + (k % 2 == 0 ? amplitude : 0)});
      if (wave.size() >= 2) Polyline(dc, wave.data(), static_cast<int>(wave.size()));
    }
    start += static_cast<long>(highlighted_[i].size()) + 1;
  }
  SelectObject(dc, old_pen);
  DeleteObject(pen);
  ReleaseDC(control_, dc);
}

bool RichEditor::byte_at(POINT point, int* line_index, size_t* offset) const {
  POINTL at{point.x, point.y};
  const LRESULT index = SendMessageW(control_, EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&at));
  if (index < 0) return false;
  const LRESULT line = SendMessageW(control_, EM_EXLINEFROMCHAR, 0, index);
  const LRESULT line_start = SendMessageW(control_, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
  const std::vector<std::wstring>& lines = shown_lines();
  if (line < 0 || line_start < 0 || static_cast<size_t>(line) >= lines.size()) return false;
  const std::wstring& shown = lines[static_cast<size_t>(line)];
  const long length = static_cast<long>(shown.size());
  // The position found is the character boundary nearest the point; the character under the
  // point is the one whose cell holds it.
  long column = static_cast<long>(index - line_start);
  if (column > 0 && point.x < position_of(control_, static_cast<LONG>(line_start + column)).x) {
    --column;
  } else if (column < length &&
             point.x >= position_of(control_, static_cast<LONG>(line_start + column + 1)).x) {
    ++column;
  }
  if (column < 0 || column >= length) return false;
  if (column > 0 && IS_LOW_SURROGATE(shown[static_cast<size_t>(column)])) --column;
  // Below the last line, or beside it, there is no character.
  HDC dc = GetDC(control_);
  TEXTMETRICW metrics{};
  HGDIOBJ old_font = SelectObject(dc, font_ != nullptr ? font_ : GetStockObject(DEFAULT_GUI_FONT));
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old_font);
  ReleaseDC(control_, dc);
  const POINTL top = position_of(control_, static_cast<LONG>(line_start + column));
  if (point.y < top.y || point.y >= top.y + metrics.tmHeight) return false;
  const LineBytes bytes = bytes_of(shown);
  *line_index = static_cast<int>(line);
  *offset = bytes.utf8
                ? narrow(std::wstring_view(shown).substr(0, static_cast<size_t>(column))).size()
                : static_cast<size_t>(column);
  return *offset < bytes.bytes.size();
}

void RichEditor::show_hover(POINT point) {
  int line = -1;
  size_t offset = 0;
  std::wstring text;
  if (help_.hover && tooltip_ != nullptr && byte_at(point, &line, &offset)) {
    const std::vector<std::wstring>& lines = shown_lines();
    text = wide(help_.hover(bytes_of(lines[static_cast<size_t>(line)]).bytes, offset));
  }
  if (text.empty()) {
    hide_hover();
    return;
  }
  TOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  tool.hwnd = control_;
  tool.uId = reinterpret_cast<UINT_PTR>(control_);
  tool.lpszText = text.data();
  SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  // Below the mouse pointer, as a tooltip stands.
  POINT screen = point;
  ClientToScreen(control_, &screen);
  const int below = GetSystemMetrics(SM_CYCURSOR) * 3 / 4;
  SendMessageW(tooltip_, TTM_TRACKPOSITION, 0, MAKELPARAM(screen.x, screen.y + below));
  SendMessageW(tooltip_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
  hover_shown_ = true;
  hover_text_ = std::move(text);
}

void RichEditor::hide_hover() {
  if (!hover_shown_ || tooltip_ == nullptr) return;
  TOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  tool.hwnd = control_;
  tool.uId = reinterpret_cast<UINT_PTR>(control_);
  SendMessageW(tooltip_, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
  hover_shown_ = false;
  hover_text_.clear();
}

void RichEditor::paste_plain_text() {
  // Only text comes in, one script line per paragraph: RichEdit's own paste would take RTF and
  // pictures too, and Shift+Enter line breaks inside a paragraph.
  if (!OpenClipboard(control_)) return;
  std::wstring text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* units = static_cast<const wchar_t*>(GlobalLock(data))) {
      const size_t limit = GlobalSize(data) / sizeof(wchar_t);
      text.assign(units, std::find(units, units + limit, L'\0'));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  if (!text.empty()) stream_in(with_paragraph_breaks(text), true);
}

LRESULT CALLBACK RichEditor::subclass_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                                           UINT_PTR, DWORD_PTR self) {
  auto* editor = reinterpret_cast<RichEditor*>(self);
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, subclass_proc, kSubclassId);
    editor->control_ = nullptr;
    return DefSubclassProc(hwnd, message, wparam, lparam);
  }
  bool handled = false;
  const LRESULT result = editor->handle(message, wparam, lparam, &handled);
  return handled ? result : DefSubclassProc(hwnd, message, wparam, lparam);
}

LRESULT RichEditor::handle(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
  *handled = true;
  if (message == highlight_message()) {
    highlight();
    return 0;
  }
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  const bool alt = GetKeyState(VK_MENU) < 0;
  switch (message) {
    case WM_PAINT: {
      const LRESULT result = DefSubclassProc(control_, message, wparam, lparam);
      draw_marks();
      return result;
    }
    case WM_KEYDOWN:
      hide_hover();
      if (wparam == VK_RETURN && shift) {
        // One script line per paragraph: Shift+Enter starts a new line like Enter, instead of
        // a line break inside the paragraph.
        SendMessageW(control_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"\r"));
        swallow_return_ = true;
        return 0;
      }
      if ((ctrl && !alt && wparam == 'V') || (shift && !ctrl && wparam == VK_INSERT)) {
        paste_plain_text();
        return 0;
      }
      // Ctrl with a letter or digit would change fonts, alignment or spacing; the editor holds
      // plain text, so only the editing keys pass (AltGr, which is Ctrl+Alt, types letters).
      if (ctrl && !alt &&
          ((wparam >= 'A' && wparam <= 'Z') || (wparam >= '0' && wparam <= '9') ||
           wparam == VK_OEM_PLUS || wparam == VK_OEM_MINUS)) {
        static constexpr WPARAM kEditingKeys[] = {'A', 'C', 'X', 'Z', 'Y'};
        if (std::find(std::begin(kEditingKeys), std::end(kEditingKeys), wparam) ==
            std::end(kEditingKeys))
          return 0;
      }
      break;
    case WM_CHAR:
      if ((wparam == L'\r' || wparam == L'\n') && swallow_return_) {
        swallow_return_ = false;
        return 0;
      }
      break;
    case WM_KEYUP:
      if (wparam == VK_RETURN) swallow_return_ = false;
      break;
    case WM_PASTE:
      paste_plain_text();
      return 0;
    case WM_MOUSEMOVE:
      if (help_.hover && tooltip_ != nullptr) {
        const POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        if (hover_shown_) {
          // The tooltip stays while the mouse is over what it tells of.
          int line = -1;
          size_t offset = 0;
          std::wstring text;
          if (byte_at(point, &line, &offset))
            text =
                wide(help_.hover(bytes_of(shown_lines()[static_cast<size_t>(line)]).bytes, offset));
          if (text != hover_text_) hide_hover();
        }
        if (!hover_shown_) {
          TRACKMOUSEEVENT track{};
          track.cbSize = sizeof(track);
          track.dwFlags = TME_HOVER | TME_LEAVE;
          track.hwndTrack = control_;
          track.dwHoverTime = HOVER_DEFAULT;
          TrackMouseEvent(&track);
        }
      }
      break;
    case WM_MOUSEHOVER:
      show_hover(POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      return 0;
    case WM_MOUSELEAVE:
      hide_hover();
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MOUSEWHEEL:
    case WM_KILLFOCUS:
      hide_hover();
      break;
    default:
      break;
  }
  *handled = false;
  return 0;
}

}  // namespace brinkmoor
