#pragma once
// The lines a run without a display would print, kept for a test to read.
#include <string>
#include <vector>

#include "platform/ui/run_log.h"

namespace brinkmoor::test {

class RecordingLog : public RunLog {
 public:
  void info(const std::string& line) override {
    infos.push_back(line);
    lines.push_back("out: " + line);
  }
  void failure(const std::string& line) override {
    failures.push_back(line);
    lines.push_back("err: " + line);
  }
  std::vector<std::string> infos;
  std::vector<std::string> failures;
  // Both, in order, each marked with its stream.
  std::vector<std::string> lines;
};

}  // namespace brinkmoor::test
