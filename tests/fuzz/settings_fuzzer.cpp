// The settings file reader: ust.txt read into the gadgets it fills, over the in-memory gadget
// layer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/ui/memory_ui.h"
#include "settings/settings.h"
#include "shell/gadgets.h"
#include "shell/work_folder.h"

// Writes the input as the settings file in the scratch folder, builds the gadgets load_settings
// fills, loads it, then checks that the slider and drop-down states stay in range and that nothing
// is reported.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using brinkmoor::GadgetKind;
  using brinkmoor::fuzz::require;
  // The bytes become the settings file before load_settings reads it from the same scratch folder.
  brinkmoor::fuzz::write_scratch_file(brinkmoor::kSettingsFileName,
                                      brinkmoor::fuzz::as_text(data, size));
  brinkmoor::MemoryUi ui;
  ui.open_window(brinkmoor::WindowSpec{});
  const struct {
    int number;
    GadgetKind kind;
  } gadgets[] = {
      {brinkmoor::ScriptEditor, GadgetKind::Editor},
      {brinkmoor::BackgroundList, GadgetKind::List},
      {brinkmoor::ServerField, GadgetKind::TextField},
      {brinkmoor::UserField, GadgetKind::TextField},
      {brinkmoor::PasswordField, GadgetKind::PasswordField},
      {brinkmoor::QualitySlider, GadgetKind::TrackBar},
      {brinkmoor::FileTypeCombo, GadgetKind::ComboBox},
      {brinkmoor::UploadMethodCombo, GadgetKind::ComboBox},
      {brinkmoor::ColorsCombo, GadgetKind::ComboBox},
  };
  // Each gadget gets its number and kind, so that the reader finds the slider, fields, list and
  // drop-downs it fills.
  for (const auto& g : gadgets) {
    brinkmoor::GadgetSpec spec;
    spec.number = g.number;
    spec.kind = g.kind;
    ui.add_gadget(spec);
  }
  // Two names alike, so that line 5 can select the later of equal entries.
  for (const char* name : {"las.png", "zamek.jpg", "las.png"})
    ui.append(brinkmoor::BackgroundList, name);

  // The work folder is the scratch folder, where the input was written above.
  brinkmoor::load_settings(ui, brinkmoor::WorkFolder(brinkmoor::fuzz::scratch_folder().string()));

  const int quality = ui.state(brinkmoor::QualitySlider);
  require(quality >= 1 && quality <= 10, "the slider stays in its range");
  for (const int combo :
       {brinkmoor::FileTypeCombo, brinkmoor::UploadMethodCombo, brinkmoor::ColorsCombo}) {
    const int state = ui.state(combo);
    // A state of -1 means no entry is selected; any other state must index one of that drop-down's
    // entries, so it stays below its count.
    require(state >= -1 && state < ui.count(combo), "a drop-down list selects an entry or none");
  }
  // The file was written above, so any message shown counts as a failure.
  require(ui.messages().empty(), "a settings file that exists is read without a word");
  return 0;
}
