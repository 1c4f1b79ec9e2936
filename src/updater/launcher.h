#pragma once
// The main program's side of the update: it starts the updater with its own version.
#include <string>

namespace brinkmoor {
class WorkFolder;
// The updater this program starts: the file beside the program's own file, never one of the
// working folder (anyone who may write a file there could have it run). Empty when this build
// has no updater (a system package) or the program's own folder is unknown.
std::string updater_beside_program();
// The updater file in program_dir. Where the system cannot replace a
// running program (Windows), a swap gives the old updater its ".old" name by a rename before
// the new one takes its name; a swap cut short between the two leaves no updater under its own
// name. Then the old one is started under its second name, with the record of that swap beside
// it: its start finishes the swap, as any updater's start does.
std::string updater_in(const std::string& program_dir);
// Starts the updater file, hidden, with the program's version, in the working folder, and
// does not wait for it; nothing happens when updater is empty. The outcome is not examined.
void start_updater(const std::string& updater, const WorkFolder& folder);
}  // namespace brinkmoor
