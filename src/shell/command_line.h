#pragma once
// The parameters a program was started with, split by one rule on both systems.
#include <optional>
#include <string>
#include <vector>

namespace brinkmoor {

// Splits a command line into parameters: at spaces; a parameter that begins with a double quote
// runs to the next double quote, without the quotes. Used where the system hands over the
// command line as one text.
std::vector<std::string> split_command_line(const std::string& command_line);

// The parameters after the program's own name. Where the system hands a program its command
// line as one text (Windows), parameters_text is that text after the name, split here by
// split_command_line; otherwise (nullopt) they are argv as the system split it.
std::vector<std::string> program_parameters(
    int argc, const char* const* argv,
    const std::optional<std::string>& parameters_text = std::nullopt);

}  // namespace brinkmoor
