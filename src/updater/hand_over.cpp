#include "updater/hand_over.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string_view>

#include "brinkmoor_config.h"
#include "platform/files/file_lock.h"
#include "platform/files/file_moves.h"
#include "platform/files/files.h"
#include "shell/text.h"
#include "shell/text_file.h"
#include "shell/work_folder.h"
#include "updater/updater.h"

namespace brinkmoor {
namespace {

// The programs in the order of the swap: the updater moves in last, so that a swap turned back
// never has to move out the file of the updater that runs it (Windows would not let that file
// be removed).
constexpr std::array<const char*, 2> kPrograms = {kMainProgramName, kUpdaterProgramName};
constexpr size_t kProgramCount = kPrograms.size();

// The names after kHandOverFilePrefix.
constexpr std::string_view kLockName = "lock";
constexpr std::string_view kJournalName = kHandOverJournalName;
constexpr std::string_view kStagePrefix = "stage.";
constexpr size_t kStageSuffixLength = 6;
constexpr std::string_view kStageSuffixCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kStageNameTries = 100;

// The names inside a staging folder: the record being written, each staged program, the old
// program kept there when its ".old" name is a user's folder, a copy of the old program under
// way where a second link cannot be made, and a download being copied from another file system.
constexpr std::string_view kStagedJournal = "journal";
constexpr std::string_view kKeptSuffix = ".prev";
constexpr std::string_view kCopySuffix = ".copy";
constexpr std::string_view kPartSuffix = ".part";

// The record is a few short lines; anything longer is not one of ours.
constexpr size_t kJournalMaxBytes = 4096;
// The exit status of a step that a fault of its tests ended, as a kill by SIGKILL shows.
constexpr int kFaultKillStatus = 137;
// The longest pause before each change that the tests may ask for.
constexpr int64_t kMaxFaultPauseMs = 1000;

std::string with_separator(std::string dir) {
  if (!dir.empty() && dir.back() != '/' && dir.back() != path_separator()) dir += path_separator();
  return dir;
}

std::string own_name(std::string_view name) {
  return std::string(kHandOverFilePrefix) + std::string(name);
}

// What the record says about one program.
struct ProgramRecord {
  // A program had its name when the swap began: it gets a second name, and goes back when the
  // swap is turned back.
  bool current = false;
  // Its second name is "<name>.old"; otherwise ("<name>.old" is a user's folder) it is kept in
  // the staging folder, and goes with it.
  bool keeps_old = true;
};

// The record of a swap: its staging folder (a name in the program folder), the direction, and
// what was there at its start.
struct Journal {
  std::string stage;
  bool back = false;
  std::array<ProgramRecord, kProgramCount> programs{};
};

std::string journal_text(const Journal& journal) {
  std::string text = "stage " + journal.stage + "\n";
  text += std::string("state ") + (journal.back ? "back" : "forward") + "\n";
  for (size_t i = 0; i < kProgramCount; ++i) {
    text += std::string("program ") + kPrograms[i] + " " +
            (journal.programs[i].current ? "current" : "none") + " " +
            (journal.programs[i].keeps_old ? "old" : "staged") + "\n";
  }
  return text;
}

bool is_stage_name(std::string_view name) {
  const std::string prefix = own_name(kStagePrefix);
  if (name.size() != prefix.size() + kStageSuffixLength || name.substr(0, prefix.size()) != prefix)
    return false;
  for (char c : name.substr(prefix.size()))
    if (kStageSuffixCharacters.find(c) == std::string_view::npos) return false;
  return true;
}

// The words of a line, split at each separator.
std::vector<std::string> words(std::string_view line, char separator = ' ') {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= line.size()) {
    const size_t space = line.find(separator, start);
    const size_t end = space == std::string_view::npos ? line.size() : space;
    out.emplace_back(line.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The record, when the text is one that this step wrote: every line known, both programs named
// once, and a staging folder's name.
std::optional<Journal> parse_journal(std::string_view text) {
  Journal journal;
  bool has_state = false;
  std::array<bool, kProgramCount> named{};
  TextFileReader lines;
  lines.open_bytes(text);
  while (!lines.at_end_of_file()) {
    const std::vector<std::string> w = words(lines.read_line());
    if (w.size() == 2 && w[0] == "stage" && journal.stage.empty() && is_stage_name(w[1])) {
      journal.stage = w[1];
    } else if (w.size() == 2 && w[0] == "state" && !has_state &&
               (w[1] == "forward" || w[1] == "back")) {
      has_state = true;
      journal.back = w[1] == "back";
    } else if (w.size() == 4 && w[0] == "program" && (w[2] == "current" || w[2] == "none") &&
               (w[3] == "old" || w[3] == "staged")) {
      size_t i = 0;
      while (i < kProgramCount && w[1] != kPrograms[i]) ++i;
      if (i == kProgramCount || named[i]) return std::nullopt;
      named[i] = true;
      journal.programs[i].current = w[2] == "current";
      journal.programs[i].keeps_old = w[3] == "old";
    } else {
      return std::nullopt;
    }
  }
  for (bool n : named)
    if (!n) return std::nullopt;
  if (journal.stage.empty() || !has_state) return std::nullopt;
  return journal;
}

std::string new_stage_name() {
  std::random_device random;
  std::uniform_int_distribution<size_t> pick(0, kStageSuffixCharacters.size() - 1);
  std::string name = own_name(kStagePrefix);
  for (size_t i = 0; i < kStageSuffixLength; ++i) name += kStageSuffixCharacters[pick(random)];
  return name;
}

// True when something has the name, or when it cannot be told: a name that cannot be looked at
// is never taken for a free one.
bool present(const std::string& path) {
  const auto look = look_at(path);
  return !look || look->kind != EntryKind::Absent;
}

// The swap, its undoing and its recovery, over one program folder; the caller holds the lock.
class Swap {
 public:
  explicit Swap(const HandOver& step) : step_(step) {}

  // Finishes or undoes a swap that was cut short, and removes the staging folders of runs that
  // stopped before theirs. False when a swap is left that cannot be finished now, or when a
  // folder at the record's name keeps anything from being installed.
  bool recover();
  // Moves the downloads in, all or nothing. False when nothing was installed.
  bool install();

 private:
  std::string in_folder(std::string_view name) const {
    return step_.program_dir + std::string(name);
  }
  std::string journal_path() const { return in_folder(own_name(kJournalName)); }
  std::string program(size_t i) const { return in_folder(kPrograms[i]); }
  std::string old_name(size_t i) const { return std::string(kPrograms[i]) + kOldProgramSuffix; }
  // A name inside the journal's staging folder, relative to the program folder.
  static std::string staged(const Journal& journal, std::string_view name) {
    return journal.stage + "/" + std::string(name);
  }
  static std::string staged_program(const Journal& journal, size_t i) {
    return staged(journal, kPrograms[i]);
  }
  // Where the old program is kept during the swap, relative to the program folder.
  std::string second_name(const Journal& journal, size_t i) const {
    return journal.programs[i].keeps_old
               ? old_name(i)
               : staged(journal, std::string(kPrograms[i]) + std::string(kKeptSuffix));
  }

  void say(const std::string& line) const {
    if (step_.say) step_.say(line);
  }
  // Asks the fault hook of the tests before a change to a name.
  bool may_change(const std::string& name) const {
    return !step_.before_change || step_.before_change(name);
  }

  bool write_journal(const Journal& journal);
  std::optional<Journal> read_journal() const;
  bool keep_old_program(const Journal& journal, size_t i);
  bool forward(const Journal& journal);
  bool undo(const Journal& journal);
  bool stage_download(const Journal& journal, size_t i);
  void put_downloads_back(const Journal& journal);
  void end_swap(const Journal& journal, bool downloads_back);
  bool remove_stage(const std::string& name);

  const HandOver& step_;
  // Which downloads were moved into the staging folder (rather than copied from another file
  // system): those go back to temp/ when this run turns its swap back.
  std::array<bool, kProgramCount> moved_{};
};

bool Swap::write_journal(const Journal& journal) {
  const std::string draft = in_folder(staged(journal, kStagedJournal));
  remove_file(draft);
  return write_new_file(draft, journal_text(journal)) && may_change(own_name(kJournalName)) &&
         rename_over(draft, journal_path()) && (sync_to_disk(step_.program_dir), true);
}

std::optional<Journal> Swap::read_journal() const {
  const auto look = look_at(journal_path());
  if (!look || look->kind != EntryKind::File) return std::nullopt;
  const std::optional<std::string> text = read_file(journal_path(), kJournalMaxBytes);
  if (!text) return std::nullopt;
  std::optional<Journal> journal = parse_journal(*text);
  // Without its staging folder a record speaks of nothing that this step made.
  if (!journal) return std::nullopt;
  const auto stage = look_at(in_folder(journal->stage));
  if (!stage || stage->kind != EntryKind::Folder) return std::nullopt;
  return journal;
}

// Gives the old program its second name: a second link where the system allows one (it keeps
// its own name meanwhile), a rename on Windows, or, where neither works, a copy made in the
// staging folder and then named.
bool Swap::keep_old_program(const Journal& journal, size_t i) {
  const std::string second = second_name(journal, i);
  if (!may_change(second)) return false;
  if (give_second_name(program(i), in_folder(second))) return true;
  const std::string copy =
      in_folder(staged(journal, std::string(kPrograms[i]) + std::string(kCopySuffix)));
  remove_file(copy);
  return copy_to_new_file(program(i), copy, kProgramMaxBytes) &&
         give_second_name(copy, in_folder(second));
}

// One program after the other: the old one gets its second name, then the new one moves in. On
// Windows a program has no name between the two, so only one of them is ever without one. Each
// step is done once: a program with its second name has had it given, and a staged program that
// is gone has moved in.
bool Swap::forward(const Journal& journal) {
  for (size_t i = 0; i < kProgramCount; ++i) {
    const std::string from = in_folder(staged_program(journal, i));
    if (!present(from)) continue;
    if (journal.programs[i].current && !present(in_folder(second_name(journal, i))) &&
        !keep_old_program(journal, i))
      return false;
    if (!may_change(kPrograms[i]) || !rename_over(from, program(i))) return false;
  }
  return true;
}

// Puts the old programs back, each step of each program undone once: a new program that moved
// in goes back to the staging folder (a rename, which Windows allows even while it runs), then
// the old one gets its name back. Where the old program still has its name (its second name
// was a link or a copy), only the second name goes.
bool Swap::undo(const Journal& journal) {
  for (size_t i = 0; i < kProgramCount; ++i) {
    const std::string staged_name = staged_program(journal, i);
    if (!present(in_folder(staged_name)) && present(program(i))) {
      if (!may_change(staged_name) || !rename_over(program(i), in_folder(staged_name)))
        return false;
    }
    const std::string second = second_name(journal, i);
    if (!journal.programs[i].current || !present(in_folder(second))) continue;
    if (present(program(i))) {
      if (!may_change(second) || !remove_file(in_folder(second))) return false;
    } else if (!may_change(kPrograms[i]) || !rename_over(in_folder(second), program(i))) {
      return false;
    }
  }
  return true;
}

// The record goes first: from then on nothing is left to finish or undo, and the staging
// folder is a leftover that any run may clear. Only then may this run's downloads go back to
// temp/: an undoing that finds a staged program gone takes it for one that moved in.
void Swap::end_swap(const Journal& journal, bool downloads_back) {
  sync_to_disk(step_.program_dir);
  if (may_change(own_name(kJournalName))) remove_file(journal_path());
  if (downloads_back) put_downloads_back(journal);
  remove_stage(journal.stage);
}

bool Swap::remove_stage(const std::string& name) {
  const std::string path = in_folder(name);
  const auto look = look_at(path);
  if (!look) return false;
  if (look->kind == EntryKind::Absent) return true;
  if (look->kind != EntryKind::Folder) return may_change(name) && remove_file(path);
  // Only a folder that holds nothing but names this step gives is one of its own; anything
  // else of a staging folder's name is a user's and stays as it is.
  const auto entries = list_directory(path);
  if (!entries) return false;
  std::vector<std::string> own;
  for (const DirEntry& entry : *entries) {
    if (entry.name == "." || entry.name == "..") continue;
    bool known = !entry.is_directory && entry.name == kStagedJournal;
    for (const char* program : kPrograms) {
      for (std::string_view suffix : {std::string_view(), kKeptSuffix, kCopySuffix, kPartSuffix})
        known = known || (!entry.is_directory && entry.name == program + std::string(suffix));
    }
    if (!known) {
      say(name +
          " is a folder that holds what the hand-over did not put there; it is left as it "
          "is.");
      return false;
    }
    own.push_back(entry.name);
  }
  for (const std::string& entry : own)
    if (may_change(name + "/" + entry)) remove_file(path + "/" + entry);
  if (!may_change(name) || !remove_empty_folder(path)) {
    // On Windows a program that still runs from it (an old one kept there) cannot go yet.
    say(name + " cannot be removed yet; a later run removes it.");
    return false;
  }
  return true;
}

bool Swap::recover() {
  const auto look = look_at(journal_path());
  if (!look) {
    say(own_name(kJournalName) + " cannot be looked at; nothing is installed.");
    return false;
  }
  if (look->kind == EntryKind::Folder) {
    say(own_name(kJournalName) +
        " is a folder; it is left as it is, and nothing is installed while it is there.");
    return false;
  }
  if (look->kind != EntryKind::Absent) {
    if (std::optional<Journal> journal = read_journal()) {
      if (journal->back) {
        if (!undo(*journal)) {
          say("An interrupted update cannot be finished now; it will be tried again.");
          return false;
        }
        say("An interrupted update was undone; the previous programs are in place.");
      } else if (forward(*journal)) {
        say("An interrupted update was completed.");
      } else {
        journal->back = true;
        if (!write_journal(*journal) || !undo(*journal)) {
          say("An interrupted update cannot be finished now; it will be tried again.");
          return false;
        }
        say("An interrupted update could not be completed and was undone.");
      }
      sync_to_disk(step_.program_dir);
    }
    // A record that is not one of ours (or whose staging folder is gone) speaks of nothing.
    if (may_change(own_name(kJournalName))) remove_file(journal_path());
  }
  const auto entries = list_directory(step_.program_dir);
  if (entries) {
    for (const DirEntry& entry : *entries)
      if (entry.name.compare(0, own_name(kStagePrefix).size(), own_name(kStagePrefix)) == 0)
        remove_stage(entry.name);
  }
  return true;
}

// Moves the download into the staging folder (or copies it there from another file system),
// then gives it the permissions of the program it replaces. What arrives is whatever had the
// download's name at that moment: only a regular file that is not empty goes on.
bool Swap::stage_download(const Journal& journal, size_t i) {
  const std::string from = step_.download_dir + kPrograms[i];
  const std::string to = in_folder(staged_program(journal, i));
  moved_[i] = rename_over(from, to);
  if (!moved_[i]) {
    const std::string part =
        in_folder(staged(journal, std::string(kPrograms[i]) + std::string(kPartSuffix)));
    if (!copy_to_new_file(from, part, kProgramMaxBytes) || !rename_over(part, to)) return false;
  }
  const auto look = look_at(to);
  if (!look || look->kind != EntryKind::File || look->size == 0) return false;
  if (!give_program_mode(to, program(i))) return false;
  // Downloads are written without a sync; the swap must not install a file that a power cut
  // could leave empty.
  sync_to_disk(to);
  return true;
}

// Returns what this run moved into its staging folder to temp/, as it was before the run.
void Swap::put_downloads_back(const Journal& journal) {
  for (size_t i = 0; i < kProgramCount; ++i) {
    const std::string staged_path = in_folder(staged_program(journal, i));
    if (moved_[i] && present(staged_path))
      rename_over(staged_path, step_.download_dir + kPrograms[i]);
  }
}

bool Swap::install() {
  Journal journal;
  for (size_t i = 0; i < kProgramCount; ++i) {
    const std::string name = kPrograms[i];
    const auto download = look_at(step_.download_dir + name);
    if (!download || download->kind != EntryKind::File || download->size == 0) {
      say("No usable download of " + name + "; the programs are left as they were.");
      return false;
    }
    const auto current = look_at(program(i));
    if (!current) {
      say(name + " cannot be looked at; the programs are left as they were.");
      return false;
    }
    if (current->kind == EntryKind::Folder) {
      say(name + " is a folder; the programs are left as they were.");
      return false;
    }
    journal.programs[i].current = current->kind != EntryKind::Absent;
  }
  say(std::string("Putting the new ") + kPrograms[0] + " and " + kPrograms[1] + " in place.");
  // The previous generation goes before anything changes. A ".old" that cannot be removed (on
  // Windows, a previous program that still runs) stops the hand-over here.
  for (size_t i = 0; i < kProgramCount; ++i) {
    const std::string name = old_name(i);
    const auto old = look_at(in_folder(name));
    if (!old) {
      say(name + " cannot be looked at; the programs are left as they were.");
      return false;
    }
    if (old->kind == EntryKind::Folder) {
      journal.programs[i].keeps_old = false;
      say(name + " is a folder; it is left as it is, and the previous " + kPrograms[i] +
          " is not kept.");
    } else if (old->kind != EntryKind::Absent &&
               (!may_change(name) || !remove_file(in_folder(name)))) {
      say(name + " cannot be removed (does it still run?); the programs are left as they were.");
      return false;
    }
  }

  for (int tries = 0; journal.stage.empty() && tries < kStageNameTries; ++tries) {
    const std::string name = new_stage_name();
    if (make_private_folder(in_folder(name))) journal.stage = name;
  }
  if (journal.stage.empty()) {
    say("Cannot make a staging folder; the programs are left as they were.");
    return false;
  }
  for (size_t i = 0; i < kProgramCount; ++i) {
    if (!stage_download(journal, i)) {
      say(std::string("No usable download of ") + kPrograms[i] +
          "; the programs are left as they were.");
      put_downloads_back(journal);
      remove_stage(journal.stage);
      return false;
    }
  }
  if (!write_journal(journal)) {
    say("Cannot write the record of the swap; the programs are left as they were.");
    put_downloads_back(journal);
    remove_stage(journal.stage);
    return false;
  }

  if (!forward(journal)) {
    // Back to both old programs before the record goes; a kill meanwhile leaves "back" on
    // record, and the next run finishes the undoing.
    journal.back = true;
    if (!write_journal(journal) || !undo(journal)) {
      say("A program cannot be replaced now; the next run puts the previous programs back.");
      return false;
    }
    end_swap(journal, true);
    say("A program cannot be replaced now; the programs are left as they were.");
    return false;
  }
  end_swap(journal, false);
  // Downloads copied from another file system are still in temp/.
  for (size_t i = 0; i < kProgramCount; ++i)
    if (!moved_[i]) remove_file(step_.download_dir + kPrograms[i]);
  say(std::string(kPrograms[0]) + " and " + kPrograms[1] + " updated.");
  return true;
}

// Takes the lock for the whole run. A lock that is busy at first is the old updater that is
// still ending (or another hand-over at work): it is waited for.
bool take_lock(const HandOver& step, FileLock& lock, bool installing) {
  const auto say = [&](const std::string& line) {
    if (step.say) step.say(line);
  };
  const std::string path = hand_over_lock_file(step.program_dir);
  FileLock::Result result = lock.acquire(path, 0);
  if (result == FileLock::Result::Busy) {
    if (installing) say("Waiting for the updater to end.");
    result = lock.acquire(path, step.wait_ms, step.while_waiting);
  }
  switch (result) {
    case FileLock::Result::Taken:
      return true;
    case FileLock::Result::Busy:
      say(installing ? "The updater is still running; the programs are left as they were."
                     : "Another hand-over is at work; it finishes its own swap.");
      return false;
    case FileLock::Result::Folder:
      say(own_name(kLockName) +
          " is a folder; it is left as it is, and nothing is installed while it is there.");
      return false;
    case FileLock::Result::Failed:
      break;
  }
  say("Cannot take the lock " + own_name(kLockName) + "; the programs are left as they were.");
  return false;
}

// The test hook from the environment: "ACTION:NAME" or "ACTION:NAME:N", several separated by
// commas. The first (or N-th) change to the named file is refused, or ends the step on the spot.
// "pause:MS" has every change wait that long first, so that a test's kills at random moments
// fall between any two changes alike.
std::function<bool(const std::string&)> fault_from_environment() {
  const char* value = std::getenv(kHandOverFaultVariable);
  if (value == nullptr || *value == '\0') return nullptr;
  struct Fault {
    bool kill = false;
    std::string name;
    int at = 1;
  };
  std::vector<Fault> faults;
  int pause_ms = 0;
  for (const std::string& item : words(value, ',')) {
    std::vector<std::string> parts = words(item, ':');
    if (parts.size() == 2 && parts[0] == "pause") {
      pause_ms = static_cast<int>(std::clamp<int64_t>(parse_int(parts[1]), 0, kMaxFaultPauseMs));
      continue;
    }
    if (parts.size() < 2 || parts.size() > 3 || (parts[0] != "kill" && parts[0] != "refuse"))
      continue;
    Fault fault;
    fault.kill = parts[0] == "kill";
    fault.name = parts[1];
    if (parts.size() == 3) fault.at = static_cast<int>(parse_int(parts[2]));
    faults.push_back(fault);
  }
  auto seen = std::make_shared<std::map<std::string, int>>();
  return [faults, seen, pause_ms](const std::string& changed) {
    if (pause_ms > 0) sleep_ms(pause_ms);
    const int count = ++(*seen)[changed];
    for (const Fault& fault : faults) {
      if (fault.name != changed || fault.at != count) continue;
      if (fault.kill) {
        std::fflush(stdout);
        std::_Exit(kFaultKillStatus);
      }
      return false;
    }
    return true;
  };
}

int wait_ms_from_environment() {
  const char* value = std::getenv(kHandOverWaitVariable);
  if (value == nullptr || *value == '\0') return kHandOverWaitMs;
  int seconds = 0;
  for (const char* c = value; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || seconds > kHandOverWaitMs / 1000) return kHandOverWaitMs;
    seconds = seconds * 10 + (*c - '0');
  }
  return seconds * 1000;
}

}  // namespace

std::string hand_over_lock_file(const std::string& program_dir) {
  return with_separator(program_dir) + own_name(kLockName);
}

bool hand_over_files_present(const std::string& program_dir) {
  const auto entries = list_directory(program_dir);
  if (!entries) return false;
  const std::string_view prefix = kHandOverFilePrefix;
  for (const DirEntry& entry : *entries)
    if (entry.name.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

bool hand_over(const HandOver& step) {
  FileLock lock;
  if (!take_lock(step, lock, true)) return false;
  Swap swap(step);
  const bool installed = swap.recover() && swap.install();
  lock.unlock_and_remove();
  return installed;
}

bool recover_hand_over(const HandOver& step) {
  FileLock lock;
  if (!take_lock(step, lock, false)) return false;
  const bool recovered = Swap(step).recover();
  lock.unlock_and_remove();
  return recovered;
}

int hand_over_main(const std::vector<std::string>& args) {
  const bool recovering = args.size() == 2 && args[1] == kHandOverRecoverParam;
  if (args.empty() || args.size() > 2 || (args.size() == 2 && !recovering) || args[0].empty()) {
    std::printf("Usage: aktualizator %s PROGRAM_FOLDER [%s]\n", kHandOverArgument,
                kHandOverRecoverParam);
    return 2;
  }
  HandOver step;
  step.program_dir = with_separator(args[0]);
  step.download_dir = WorkFolder(current_directory()).temp_folder();
  step.wait_ms = wait_ms_from_environment();
  step.say = [](const std::string& line) {
    std::printf("%s\n", line.c_str());
    // Whoever started the step may be reading line by line while it waits.
    std::fflush(stdout);
  };
  step.before_change = fault_from_environment();
  return (recovering ? recover_hand_over(step) : hand_over(step)) ? 0 : 1;
}

}  // namespace brinkmoor
