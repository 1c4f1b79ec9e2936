#pragma once
// Commands that the program's messages give the user to type (such as the one that trusts an
// SFTP server's key), written for the system's own command shell: a POSIX shell, or on Windows
// the Command Prompt, cmd.exe. Not PowerShell, which a Windows user may open as well: it reads
// quotes by rules of its own, and its ">>" (before version 7) writes UTF-16, which a text file
// such as known_hosts must not hold.
#include <string>
#include <string_view>

namespace brinkmoor {

// The word as that shell hands it to a program, unchanged: as it stands when it holds only
// characters the shell never acts on, otherwise quoted. (cmd.exe expands "%NAME%" for a variable
// NAME even in quotes, with no escape on a typed line; a word that holds such a pair is not
// kept.)
std::string shell_word(std::string_view word);

// The shell as a message names it beside its commands ("cmd.exe"); empty where every shell of
// the system reads the commands alike (POSIX).
std::string_view command_shell_name();

}  // namespace brinkmoor
