#pragma once
// The main program's side of the update: it starts the updater with its own version.
namespace brinkmoor {
class WorkFolder;
// Starts the working folder's updater, hidden, with the program's version; the outcome is not
// examined.
void start_updater(const WorkFolder& folder);
}  // namespace brinkmoor
