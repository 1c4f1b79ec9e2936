#pragma once
// The settings file "ust.txt": the FTP login, the choices and the script between runs.
//
// The file is positional: line 1 is "en", lines 2 to 4 the FTP server, user and password,
// line 5 the chosen background, lines 6 to 9 the states of FileTypeCombo, QualitySlider,
// UploadMethodCombo and ColorsCombo, and every line from 10 on is one line of the script.
#include <cstddef>
#include <string>

namespace brinkmoor {
class Ui;
class WorkFolder;

// The largest settings file that is read; a larger one counts as unreadable. A script is a few
// lines; this leaves room for a hand-made file of a million lines and keeps a run's memory within
// a few hundred megabytes.
inline constexpr size_t kMaxSettingsFileBytes = size_t{64} << 20;

// The title of the two settings-file messages.
inline constexpr const char* kSettingsMessageTitle = "Error!";

// The status line after a settings file that is there could not be read.
inline constexpr const char* kSettingsNotReadStatus =
    "Config file not read: it will not be overwritten.";

// What load_settings found.
enum class SettingsLoad {
  Loaded,      // the file, read whole
  Missing,     // no file: the first save makes it
  Unreadable,  // a file that is there but could not be read whole; it must never be replaced
};

// Adds the drop-down entries and their default selections, then fills the gadgets from the
// file. A file that cannot be opened is reported and leaves the defaults. One that is there but
// cannot be read (no regular file, over kMaxSettingsFileBytes, not readable by this user, a read
// error) holds values the run never saw: the status line then says that it will not be
// overwritten, and the caller must not save over it.
SettingsLoad load_settings(Ui& ui, const WorkFolder& folder);
// Writes the gadgets back, each value on its line whatever it holds (a line break inside a value
// is left out). The file is replaced only by a complete new copy (readable by its owner only), so
// a failed or interrupted save keeps the previous one; a link is saved through into its target,
// a file the user may not write (read-only, another user's) is reported and left untouched, and
// in a folder where no new file can be made the file is rewritten in place. The caller saves
// only while MainWindow is open, and never after load_settings found the file unreadable: without
// gadgets to read, or without the file's values in them, the stored values must survive.
void save_settings(Ui& ui, const WorkFolder& folder);
}  // namespace brinkmoor
