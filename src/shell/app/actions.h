#pragma once
// The main program's operations as the window starts them. Each one reads the gadgets it needs
// at the moment the program reads them, and hands the values to its subsystem; the gadgets stay
// the only store of the settings between operations.
#include <cstddef>

namespace brinkmoor {

struct AppContext;

inline constexpr size_t kMaxScriptWarnings = 100;

// BackgroundList from the graphics folder; the gadgets from the settings file.
void fill_background_list(AppContext& ctx);
void load_settings(AppContext& ctx);
// The gadgets back into the settings file, only while MainWindow is open and only when
// load_settings did not find a file it could not read: without gadgets there is nothing to save,
// and without the file's values the window holds only the defaults; the stored values must
// survive.
void save_settings(AppContext& ctx);

// CreateButton: the selected background, the script and the quality, then the whole generation;
// every "getstat" of the script fetches into the program's PlayerStats. A run without a display
// first writes what the script check finds to its log, at most kMaxScriptWarnings lines.
void generate_signature(AppContext& ctx);
// UploadButton and CheckConnectionButton, with the login as the fields hold it now.
void upload_signature(AppContext& ctx);
void check_connection(AppContext& ctx);

}  // namespace brinkmoor
