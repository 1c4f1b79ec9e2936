#pragma once
// The Canvas: made from the selected background at the start of every generation, shown in the
// preview and written as the output picture at the end.
#include <optional>
#include <string>

namespace brinkmoor {
class Ui;
class WorkFolder;
struct Drawing;

// A background, and so a signature, is at most this large.
inline constexpr int kMaxSignatureWidth = 350;
inline constexpr int kMaxSignatureHeight = 100;

// Makes the Canvas from a background of the graphics folder. Without a background (nothing
// selected) the previous Canvas is drawn on again, or a grey one on the first run. A whole
// picture over 350 × 100 is reported on ui and gives a black Canvas; one that cannot be loaded
// (damaged, whatever size its header claims) gives the grey one without a word.
void load_background(Drawing& drawing, Ui* ui, const WorkFolder& folder,
                     const std::optional<std::string>& background);
// Status line texts of the save.
inline constexpr const char* kSignatureComplete = "Signature generation complete.";
inline constexpr const char* kSignatureUnsaved = "Unable to save signature file!";

// Shows the Canvas in PreviewImage, writes it to path as JPEG at the QualitySlider position
// (1 to 10, times ten) and says so on the status line. A picture that cannot be written (no
// folder, a read-only file or one of another user, a full disk) leaves the previous file as it
// was and is reported as a failure.
void save_signature(const Drawing& drawing, Ui* ui, const std::string& path, int quality_position);
void free_canvas(Drawing& drawing);
}  // namespace brinkmoor
