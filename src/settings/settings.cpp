#include "settings/settings.h"

#include <cstdint>

#include "platform/text/encoding.h"
#include "shell/gadgets.h"
#include "shell/text.h"
#include "shell/text_file.h"
#include "shell/work_folder.h"

namespace brinkmoor {
namespace {

// The file holds the FTP password in plain text: only its owner may read it.
constexpr unsigned kSettingsFileMode = 0600;

// Lines of the file, counted from 0.
enum SettingsLine : int64_t {
  kLanguageLine = 0,
  kServerLine = 1,
  kUserLine = 2,
  kPasswordLine = 3,
  kBackgroundLine = 4,
  kFileTypeLine = 5,
  kQualityLine = 6,
  kUploadMethodLine = 7,
  kColorsLine = 8,
  kFirstScriptLine = 9,
};

void add_drop_down_entries(Ui& ui) {
  ui.append(FileTypeCombo, "jpg file - lossy compression.");
  ui.set_state(FileTypeCombo, 0);
  ui.append(UploadMethodCombo, "through ftp protocol");
  ui.set_state(UploadMethodCombo, 0);
  ui.append(ColorsCombo, "8 bits - 256 colors");
  ui.append(ColorsCombo, "16 bits - 65536 colors");
  ui.append(ColorsCombo, "24 bits - 16m colors");
  ui.set_state(ColorsCombo, 2);
}

void apply_line(Ui& ui, int64_t number, const std::string& line) {
  switch (number) {
    case kLanguageLine:
      break;
    case kServerLine:
      ui.set_text(ServerField, line);
      break;
    case kUserLine:
      ui.set_text(UserField, line);
      break;
    case kPasswordLine:
      ui.set_text(PasswordField, line);
      break;
    case kBackgroundLine: {
      // Every matching entry is selected in turn, so the last of equal names wins; no match
      // keeps the selection as it was. A name matches as the text it stands for, so that a
      // file written in Windows-1250 (older copies on Windows) and one in UTF-8 (an editor of
      // today) both find a picture, whichever bytes the folder listing gives for its name.
      const std::string name = to_utf8(line);
      const int entries = ui.count(BackgroundList);
      for (int i = 0; i < entries; ++i)
        if (text_equals(to_utf8(ui.item(BackgroundList, i)), name)) ui.set_state(BackgroundList, i);
      break;
    }
    case kFileTypeLine:
      ui.set_state(FileTypeCombo, low_32_bits(parse_int(line)));
      break;
    case kQualityLine:
      ui.set_state(QualitySlider, low_32_bits(parse_int(line)));
      break;
    case kUploadMethodLine:
      ui.set_state(UploadMethodCombo, low_32_bits(parse_int(line)));
      break;
    case kColorsLine:
      ui.set_state(ColorsCombo, low_32_bits(parse_int(line)));
      break;
    default:
      ui.append(ScriptEditor, line);
      break;
  }
}

}  // namespace

SettingsLoad load_settings(Ui& ui, const WorkFolder& folder) {
  add_drop_down_entries(ui);

  // Only a regular file is read: a folder, a FIFO or a device of that name (which could block
  // the run or never end) is as unreadable as a missing file, and so is a file over the limit.
  TextFileReader in;
  if (!in.open(folder.settings_file(), kMaxSettingsFileBytes)) {
    ui.message(kSettingsMessageTitle, "Unable to open config file!");
    if (in.open_failure() == OpenFailure::Absent) return SettingsLoad::Missing;
    // The script, the server and the password may all be in it: saving the empty window's
    // values at the end would lose them.
    set_failure_status(&ui, kSettingsNotReadStatus);
    return SettingsLoad::Unreadable;
  }
  std::string line;
  for (int64_t number = 0; !in.at_end_of_file(); ++number) {
    in.read_line(line);
    apply_line(ui, number, line);
  }
  in.close();
  if (in.incomplete()) {
    // Only the lines before the failure arrived: the rest of the file would be lost as well.
    ui.message(kSettingsMessageTitle, "Unable to open config file!");
    set_failure_status(&ui, kSettingsNotReadStatus);
    return SettingsLoad::Unreadable;
  }
  return SettingsLoad::Loaded;
}

void save_settings(Ui& ui, const WorkFolder& folder) {
  TextFileWriter out;
  out.create(folder.settings_file(), kSettingsFileMode);
  out.write_line("en");
  out.write_line(ui.text(ServerField));
  out.write_line(ui.text(UserField));
  out.write_line(ui.text(PasswordField));
  out.write_line(ui.text(BackgroundList));
  out.write_line(format_int(ui.state(FileTypeCombo)));
  out.write_line(format_int(ui.state(QualitySlider)));
  out.write_line(format_int(ui.state(UploadMethodCombo)));
  out.write_line(format_int(ui.state(ColorsCombo)));
  const int lines = ui.count(ScriptEditor);
  for (int i = 0; i < lines; ++i) out.write_line(ui.item(ScriptEditor, i));
  // Only a complete copy replaces the old file; on any failure the old one stays.
  if (!out.close()) ui.message(kSettingsMessageTitle, "Unable to write config file!");
}

}  // namespace brinkmoor
