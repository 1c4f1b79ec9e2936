#pragma once
// Cached pages that cannot be opened, for both parsers: missing, a folder, a device, a FIFO (not
// on Windows, which has none in a folder), and a page that begins like a profile but is larger
// than a page may be.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "stats/stats.h"
#include "support/fifo.h"
#include "support/temp_dir.h"

namespace brinkmoor::test {

class UnreadablePages {
 public:
  UnreadablePages(const TempDir& dir, const std::string& profile_start)
      : dir_(dir), fifo_(dir.file("fifo.html")) {
    dir.mkdir("folder.html");
#ifndef _WIN32
    // An endless device, through a link with a page's name.
    std::filesystem::create_symlink("/dev/zero", dir.file("zero.html"));
#endif
    dir.write("huge.html", profile_start + "\r\n");
    // Sparse: it costs no disk.
    std::filesystem::resize_file(dir.file("huge.html"), kMaxPageFileBytes + 1);
  }

  std::vector<std::string> paths() const {
#ifdef _WIN32
    // Windows' device names stand for the device in every folder.
    const std::string device = dir_.file("NUL");
#else
    const std::string device = dir_.file("zero.html");
#endif
    return {dir_.file("none.html"), dir_.file("folder.html"), dir_.file("fifo.html"), device,
            dir_.file("huge.html")};
  }
  // Whether a parser opened the FIFO as a file and waited for a writer.
#ifdef _WIN32
  // (No FIFO there, so no reader can have waited in one.)
  bool a_reader_waited() const {
    return false;
  }
#else
  bool a_reader_waited() const {
    return !fifo_.made() || fifo_.released_a_reader();
  }
#endif

 private:
  const TempDir& dir_;
  Fifo fifo_;
};

}  // namespace brinkmoor::test
