/*
 * Builds MainWindow through the window layer in ctx.ui: the window, then MainPanel with two tabs
 * whose gadgets come from the constant row tables, each row giving a gadget's number, kind, place,
 * size, text and whether it takes UiFont. Gadgets exist only after open_main_window has returned
 * true. If the layer refuses the window, it returns false before adding anything. It also supplies
 * ScriptEditor's help, which splits each line into parts with the script reader and answers hover
 * queries from script_hover, and the UiFont spec the rows apply.
 */
#include "shell/app/main_window.h"

#include "render/script_check.h"
#include "shell/app/context.h"

namespace brinkmoor {
namespace {

// One gadget of a tab. ui_font is false only for PreviewImage and QualitySlider, which keep the
// layer's default font even when UiFont is loaded.
struct Row {
  int number;
  GadgetKind kind;
  int x, y, width, height;
  const char* text;
  bool ui_font;
};

// Gadgets of the "Generating" tab, added in this order; each number is a MainGadget value, so the
// tables and the enum must agree.
constexpr Row kGeneratingTab[] = {
    {ScriptLabel, GadgetKind::Label, 3, 13, 360, 20, "Script:", true},
    {ScriptEditor, GadgetKind::Editor, 3, 33, 370, 105, "", true},
    {BackgroundLabel, GadgetKind::Label, 3, 153, 360, 20, "Background image:", true},
    {BackgroundList, GadgetKind::List, 3, 173, 370, 85, "", true},
    {PreviewLabel, GadgetKind::Label, 3, 293, 325, 25, "Preview:", true},
    {PreviewImage, GadgetKind::Picture, 3, 323, 375, 100, "", false},
    {CreateButton, GadgetKind::Button, 63, 263, 260, 25, "Create signature", true},
    {UploadButton, GadgetKind::Button, 48, 443, 300, 25, "Upload file", true},
    {StatusText, GadgetKind::Label, 3, 473, 375, 40, "Status.", true},
};

constexpr Row kSettingsTab[] = {
    {ServerLabel, GadgetKind::Label, 13, 73, 145, 15, "Server:", true},
    {UserLabel, GadgetKind::Label, 13, 103, 145, 15, "User:", true},
    {PasswordLabel, GadgetKind::Label, 13, 133, 145, 15, "Password:", true},
    {ServerField, GadgetKind::TextField, 163, 73, 205, 20, "", true},
    {UserField, GadgetKind::TextField, 163, 103, 205, 20, "", true},
    {PasswordField, GadgetKind::PasswordField, 163, 133, 205, 20, "", true},
    {CheckConnectionButton, GadgetKind::Button, 43, 163, 300, 30, "Check connection", true},
    {QualityLabel, GadgetKind::Label, 33, 273, 310, 20, "Image quality (low -medium - high)", true},
    {QualitySlider, GadgetKind::TrackBar, 33, 293, 320, 20, "", false},
    {FileTypeLabel, GadgetKind::Label, 33, 213, 270, 20, "Save as .. filetype:", true},
    {FileTypeCombo, GadgetKind::ComboBox, 33, 233, 270, 20, "", true},
    {UploadMethodLabel, GadgetKind::Label, 13, 13, 280, 20, "File upload method:", true},
    {UploadMethodCombo, GadgetKind::ComboBox, 13, 33, 280, 20, "", true},
    {ColorsLabel, GadgetKind::Label, 33, 323, 270, 20, "Colors:", true},
    {ColorsCombo, GadgetKind::ComboBox, 33, 343, 270, 20, "", true},
};

// n is the table's element count, taken with std::size at the call site, so a row added to a table
// needs no other change.
void create_rows(AppContext& ctx, const Row* rows, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const Row& r = rows[i];
    ctx.ui->add_gadget({r.number, r.kind, r.x, r.y, r.width, r.height, r.text});
    // The gadgets get UiFont only when it could be loaded; otherwise they keep the default.
    if (r.ui_font && ctx.ui_font) ctx.ui->set_gadget_font(r.number, ui_font_spec());
  }
}

// Maps each script part to the editor span of the same name. The final return is reached only by a
// value outside the four enumerators.
EditorSpan::Kind span_kind(ScriptPartKind kind) {
  switch (kind) {
    case ScriptPartKind::Text:
      return EditorSpan::Kind::Text;
    case ScriptPartKind::Tag:
      return EditorSpan::Kind::Tag;
    case ScriptPartKind::Argument:
      return EditorSpan::Kind::Argument;
    case ScriptPartKind::UnknownTag:
      return EditorSpan::Kind::UnknownTag;
  }
  return EditorSpan::Kind::Text;
}

}  // namespace

EditorHelp script_editor_help() {
  EditorHelp help;
  // Each call reads the line afresh with read_script_line and makes one span per part, with its
  // start, length, kind and doubtful mark. Nothing is kept between calls, so lines can be asked
  // for in any order.
  help.spans = [](std::string_view line) {
    std::vector<EditorSpan> spans;
    for (const ScriptPart& part : read_script_line(line).parts)
      spans.push_back({part.start, part.length, span_kind(part.kind), part.doubtful});
    return spans;
  };
  help.hover = [](std::string_view line, size_t offset) { return script_hover(line, offset); };
  return help;
}

FontSpec ui_font_spec() {
  return FontSpec{"Arial", 10, false, false};
}

bool open_main_window(AppContext& ctx, bool hidden) {
  WindowSpec window;
  window.title = "Brinkmoor";
  window.x = 418;
  window.y = 172;
  window.width = 400;
  window.height = 558;
  window.minimize_box = true;
  window.visible = !hidden;
  // Returns before MainPanel is added, so a failed open leaves no gadget behind.
  if (!ctx.ui->open_window(window)) return false;
  ctx.ui->add_gadget({MainPanel, GadgetKind::Panel, 5, 5, 390, 550, ""});
  // The rows are added between begin_tab calls, and end_panel follows the Settings rows.
  ctx.ui->begin_tab(MainPanel, "Generating");
  create_rows(ctx, kGeneratingTab, std::size(kGeneratingTab));
  // ScriptEditor shows the script as the interpreter will read it.
  ctx.ui->set_editor_help(ScriptEditor, script_editor_help());
  ctx.ui->begin_tab(MainPanel, "Settings");
  create_rows(ctx, kSettingsTab, std::size(kSettingsTab));
  ctx.ui->end_panel();
  return true;
}

}  // namespace brinkmoor
