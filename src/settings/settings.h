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

// Adds the drop-down entries and their default selections, then fills the gadgets from the
// file. A missing file is reported and leaves the defaults.
void load_settings(Ui& ui, const WorkFolder& folder);
// Writes the gadgets back, each value on its line whatever it holds (a line break inside a value
// is left out). The file is replaced only by a complete new copy (readable by its owner only), so
// a failed or interrupted save keeps the previous one; a link is saved through into its target,
// a file the user may not write (read-only, another user's) is reported and left untouched, and
// in a folder where no new file can be made the file is rewritten in place. The caller saves
// only while MainWindow is open: without gadgets to read, the stored values must survive.
void save_settings(Ui& ui, const WorkFolder& folder);
}  // namespace brinkmoor
