#pragma once
// The names every part of the main program uses to talk to its window: MainWindow's gadgets by
// number, the title of the program's messages, and the two ways of telling the user something.
#include <string>

#include "platform/ui/ui.h"

namespace brinkmoor {

enum MainGadget : int {
  MainPanel = 0,
  ScriptLabel = 1,
  ScriptEditor = 2,
  BackgroundLabel = 3,
  BackgroundList = 4,
  PreviewLabel = 5,
  PreviewImage = 6,
  CreateButton = 7,
  ServerLabel = 8,
  UserLabel = 9,
  PasswordLabel = 10,
  ServerField = 11,
  UserField = 12,
  PasswordField = 13,
  UploadButton = 14,
  CheckConnectionButton = 15,
  StatusText = 16,
  QualityLabel = 17,
  QualitySlider = 18,
  FileTypeLabel = 19,
  FileTypeCombo = 20,
  UploadMethodLabel = 21,
  UploadMethodCombo = 22,
  ColorsLabel = 23,
  ColorsCombo = 24,
};

// The main program's message title.
inline constexpr const char* kMessageTitle = "Brinkmoor.";

// Replaces the text of the status line. Without a window (ui null) nothing is shown.
inline void set_status(Ui* ui, const std::string& text) {
  if (ui != nullptr) ui->set_text(StatusText, text);
}

// The same for a status that tells of a failure, which a run without a display also writes to
// standard error.
inline void set_failure_status(Ui* ui, const std::string& text) {
  if (ui != nullptr) ui->set_failure_text(StatusText, text);
}

// A modal message with one OK button; returns when it is dismissed.
inline void show_message(Ui* ui, const std::string& title, const std::string& text) {
  if (ui != nullptr) ui->message(title, text);
}

}  // namespace brinkmoor
