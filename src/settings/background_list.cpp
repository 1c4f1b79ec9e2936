/*
 * Lists the graphics folder once and appends the name of each picture file to BackgroundList, in
 * the order the listing gives.
 */
#include "settings/background_list.h"

#include "platform/files/files.h"
#include "shell/gadgets.h"
#include "shell/text.h"
#include "shell/work_folder.h"

namespace brinkmoor {

void fill_background_list(Ui& ui, const WorkFolder& folder) {
  const auto entries = list_directory(folder.graphics_folder());
  if (!entries) return;
  for (const DirEntry& entry : *entries) {
    if (entry.is_directory) continue;
    // Only the last extension counts; a name without a point has none.
    const size_t dot = entry.name.rfind('.');
    // For example, "logo.Final.PNG" gives "png" and is listed, while "archive.png.bak" gives "bak"
    // and is skipped.
    const std::string extension =
        dot == std::string::npos ? std::string() : lower_text(entry.name.substr(dot + 1));
    if (text_equals(extension, "bmp") || text_equals(extension, "jpg") ||
        text_equals(extension, "png")) {
      ui.append(BackgroundList, entry.name);
    }
  }
}

}  // namespace brinkmoor
