#pragma once
// The main program's side of the update: it starts the updater with its own version.
#include <string>

namespace brinkmoor {
class WorkFolder;
// The updater this program starts: the file beside the program's own file, never one of the
// working folder (anyone who may write a file there could have it run). Empty when this build
// has no updater (a system package) or the program's own folder is unknown.
std::string updater_beside_program();
// Starts the updater file, hidden, with the program's version, in the working folder, and
// does not wait for it; nothing happens when updater is empty. The outcome is not examined.
void start_updater(const std::string& updater, const WorkFolder& folder);
}  // namespace brinkmoor
