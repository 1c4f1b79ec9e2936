#include "shell/command_line.h"

namespace brinkmoor {

std::vector<std::string> split_command_line(const std::string& command_line) {
  std::vector<std::string> params;
  size_t i = 0;
  const size_t n = command_line.size();
  while (i < n) {
    if (command_line[i] == ' ') {
      ++i;
      continue;
    }
    std::string param;
    if (command_line[i] == '"') {
      // A quoted parameter runs to the next quote (or to the end when there is none).
      const size_t close = command_line.find('"', i + 1);
      const size_t end = close == std::string::npos ? n : close;
      param = command_line.substr(i + 1, end - i - 1);
      i = close == std::string::npos ? n : close + 1;
    }
    // Characters that follow up to the next space belong to the same parameter, so that
    // "\"-auto\"x" is not taken for "-auto".
    while (i < n && command_line[i] != ' ') param.push_back(command_line[i++]);
    params.push_back(std::move(param));
  }
  return params;
}

std::vector<std::string> program_parameters(int argc, const char* const* argv,
                                            const std::optional<std::string>& parameters_text) {
  if (parameters_text) return split_command_line(*parameters_text);
  std::vector<std::string> params;
  for (int i = 1; i < argc; ++i)
    if (argv[i] != nullptr) params.emplace_back(argv[i]);
  return params;
}

}  // namespace brinkmoor
