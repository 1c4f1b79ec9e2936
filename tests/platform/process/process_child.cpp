// The child that platform_process_test starts: it reports what it was given (its parameters, its
// environment, its folder, its show state) and behaves as told (an exit code, a pause, output on
// either stream), so that the test sees both ends of a start.
//
//   process_test_child args [PARAMETER...]     "ARG <hex>" for each parameter
//   process_test_child env NAME...             "NAME=value", or "NAME unset"
//   process_test_child cwd                     the working folder
//   process_test_child exit CODE               ends with CODE
//   process_test_child sleep MS                "sleeping", then a pause of MS
//   process_test_child streams                 "out" on standard output, "err" on standard error
//   process_test_child command-line [...]      the parameters as the system hands them over in one
//                                              text, or "none" where it hands them over split
//   process_test_child report FILE             writes "hidden=0|1" and "cwd=FOLDER" to FILE
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/process.h"
#include "support/child_parameters.h"

namespace {

std::string hex(const std::string& bytes) {
  static const char* const kDigits = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
    out.push_back(kDigits[static_cast<unsigned char>(c) & 15]);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> params = brinkmoor::test::child_parameters(argc, argv);
  if (params.empty()) return 2;
  const std::string& mode = params[0];
  if (mode == "args") {
    for (size_t i = 1; i < params.size(); ++i) std::printf("ARG %s\n", hex(params[i]).c_str());
  } else if (mode == "env") {
    for (size_t i = 1; i < params.size(); ++i) {
      const char* value = std::getenv(params[i].c_str());
      if (value != nullptr) {
        std::printf("%s=%s\n", params[i].c_str(), value);
      } else {
        std::printf("%s unset\n", params[i].c_str());
      }
    }
  } else if (mode == "cwd") {
    std::printf("%s\n", std::filesystem::current_path().string().c_str());
  } else if (mode == "exit" && params.size() > 1) {
    return std::atoi(params[1].c_str());
  } else if (mode == "sleep" && params.size() > 1) {
    std::printf("sleeping\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(params[1].c_str())));
  } else if (mode == "streams") {
    std::printf("out\n");
    std::fflush(stdout);
    std::fprintf(stderr, "err\n");
  } else if (mode == "command-line") {
    const std::optional<std::string> text = brinkmoor::own_command_line_parameters();
    std::printf("%s\n", text ? text->c_str() : "none");
  } else if (mode == "report" && params.size() > 1) {
    // Written under another name and renamed, so that the test never reads half of it.
    const std::string file = params[1];
    {
      std::ofstream out(file + ".part", std::ios::binary);
      out << "hidden=" << (brinkmoor::started_hidden() ? 1 : 0) << "\n"
          << "cwd=" << std::filesystem::current_path().string() << "\n";
    }
    std::filesystem::rename(file + ".part", file);
  } else {
    return 2;
  }
  return 0;
}
