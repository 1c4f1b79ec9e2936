#pragma once
// The file operations that swap programs in place: looks that do not follow links, renames,
// second names, copies and modes. None of them ever follows a symbolic link at a name it is
// given, and none removes a folder with what is in it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brinkmoor {

// What a name holds, a symbolic link being a link whatever it leads to.
enum class EntryKind { Absent, File, Link, Folder, Other };
struct EntryLook {
  EntryKind kind = EntryKind::Absent;
  uint64_t size = 0;  // of a file
};
// nullopt when the name cannot be looked at for another reason than its absence.
std::optional<EntryLook> look_at(const std::string& path);

// Renames from to to; a file or link at to is replaced in the same step (never followed), a
// folder there makes it fail. Both names in one folder, or in folders of one file system.
bool rename_over(const std::string& from, const std::string& to);

// Gives the program at path the second name second_name, which must be free, before its own
// name is taken by another file. Where a running program can be replaced (POSIX) this is a
// second link, and the program keeps its name until the replacement takes it in one step;
// where it cannot (Windows) the program is renamed, which a running program allows, and its
// own name is free. Fails where the system allows neither (a file system without hard links).
bool give_second_name(const std::string& path, const std::string& second_name);

// Copies the regular file at from (a link there is refused) into a new file at to (nothing may
// have that name), readable by its owner only, synced to disk. At most max_bytes; false on
// anything else, and then no file is left at to.
bool copy_to_new_file(const std::string& from, const std::string& to, uint64_t max_bytes);

// Makes a new file with these bytes, readable by its owner only, synced to disk before it
// returns; false when anything has the name already or the bytes cannot be written.
bool write_new_file(const std::string& path, std::string_view bytes);

// Writes what the system still holds of the file (or folder) to disk, so that it survives a
// power cut. Best effort: false when the system would not.
bool sync_to_disk(const std::string& path);

// Gives the new program at path the permission bits of the program at like, with execution
// allowed wherever reading is (the new file must run for whoever could run the old one), and
// without the special bits; 0755 when like is no regular file. Windows has no such bits, and
// there it does nothing.
bool give_program_mode(const std::string& path, const std::string& like);

// Makes a new folder that only its owner may enter; false when anything has the name.
bool make_private_folder(const std::string& path);
// Removes a folder that is empty; false otherwise.
bool remove_empty_folder(const std::string& path);

}  // namespace brinkmoor
