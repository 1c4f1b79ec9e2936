#pragma once
// The hand-over of an update: the two programs that the updater downloaded and checked into the
// working folder's temp/ take the places of the ones in the program folder (the folder of the
// updater's own file, where the main program finds the updater it starts), both or neither.
//
// The updater that checked the downloads takes the hand-over lock, starts the hand-over script
// beside its own file and ends; the system ends its lock with it. The script starts the new
// updater, temp/aktualizator, with kHandOverArgument and the program folder, and that runs
// hand_over():
// - It waits for the lock (at most kHandOverWaitMs), so it starts once the old updater has
//   ended, and holds it to its end: no other hand-over or recovery ever works beside it. When
//   the lock does not come, it gives up and leaves both old programs.
// - The previous generation ("<name>.old") goes first; one that cannot be removed (on Windows,
//   a program that still runs) stops the hand-over before anything else has changed.
// - The downloads move into a staging folder of the program folder and get the permissions of
//   the programs they replace. Only then is the record of the swap written (the journal, by a
//   rename, so it is whole or absent), and only then do the programs change, the main program
//   first and the updater last: the old program gets its ".old" name (on Windows by a rename,
//   as a running program's file cannot be replaced; elsewhere by a second link, so the program
//   keeps its name throughout), then the new one moves in by a rename.
// - Every change is a rename, so what a run that was cut short had done shows in which names
//   exist. A run that finds the record (the next hand-over, or the updater's next start)
//   finishes that swap, or undoes it when it had been turned back; a program that cannot be
//   put in place turns the swap back. Staging folders without a record are runs that stopped
//   before the swap: they go, and nothing of them was installed.
// - Every file of its own begins with kHandOverFilePrefix and is gone at the end. It never
//   writes through a link it did not make, and never removes a folder with what is in it: a
//   folder at one of its names is left as it is and reported.
#include <functional>
#include <string>
#include <vector>

namespace brinkmoor {

// The hand-over's own files in the program folder all begin with this: its lock, the record of
// a swap under way, and its staging folders. Any of them left behind means that a hand-over or
// an updater was cut short.
inline constexpr const char* kHandOverFilePrefix = ".wsad_aktual.";
// The record of a swap under way: kHandOverFilePrefix followed by this.
inline constexpr const char* kHandOverJournalName = "journal";
// The updater's argument that runs the hand-over step: kHandOverArgument PROGRAM_FOLDER, or with
// kHandOverRecoverParam after it, only the recovery of a swap that was cut short.
inline constexpr const char* kHandOverArgument = "--hand-over";
inline constexpr const char* kHandOverRecoverParam = "recover";
// The previous programs' names: the program's own name followed by this.
inline constexpr const char* kOldProgramSuffix = ".old";
// How long the step waits for the lock, that is for the old updater to end.
inline constexpr int kHandOverWaitMs = 30000;
// Environment of the step, for its tests: the wait in whole seconds, and faults at the first
// change to a name of the program folder, "refuse:NAME" (that change fails, as on a system that
// locks a file) or "kill:NAME" (the step ends at once, as a kill ends it), ":N" after the name
// for the N-th change, several separated by commas; "pause:MS" has each change wait first.
inline constexpr const char* kHandOverWaitVariable = "BRINKMOOR_HAND_OVER_WAIT_SECONDS";
inline constexpr const char* kHandOverFaultVariable = "BRINKMOOR_HAND_OVER_FAULT";

struct HandOver {
  // The folder whose programs are replaced, ending in a separator.
  std::string program_dir;
  // Where the downloads are (the working folder's temp/), ending in a separator.
  std::string download_dir;
  int wait_ms = kHandOverWaitMs;
  // Told each message, one line each; none: not told.
  std::function<void(const std::string& line)> say;
  // Called while the lock is waited for (a window keeps painting).
  std::function<void()> while_waiting;
  // Asked before each change to a name (relative to the program folder); false refuses that
  // change as the system may. None: every change goes ahead.
  std::function<bool(const std::string& name)> before_change;
};

// The lock's file in the program folder (ending in a separator).
std::string hand_over_lock_file(const std::string& program_dir);
// True when the program folder holds any file of the hand-over's own.
bool hand_over_files_present(const std::string& program_dir);

// Under the lock: finishes or undoes a swap that was cut short, then installs the downloads.
// True when both programs were installed.
bool hand_over(const HandOver& step);
// Under the lock: only finishes or undoes a swap that was cut short, and clears the staging
// folders of runs that stopped before theirs. True when nothing was left to do or it was done.
bool recover_hand_over(const HandOver& step);

// The step as the updater program runs it, with the arguments after kHandOverArgument. The
// working folder is the process's; messages go to standard output. The exit status: 0 when
// both programs were installed (for a recovery, when nothing was left to do or it was done),
// 1 otherwise, 2 for arguments it does not take.
int hand_over_main(const std::vector<std::string>& args);

}  // namespace brinkmoor
