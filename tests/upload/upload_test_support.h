#pragma once
// What the upload tests share: the main program as the upload sees it, the picture it sends, and
// the reading of the event lines that the loopback FTP and SFTP servers print ("CONNECT",
// "LOGIN user", "DISCONNECT", ...).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/memory_ui.h"
#include "shell/app/context.h"
#include "shell/app/main_window.h"
#include "support/recording_log.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace brinkmoor::test {

using Texts = std::vector<std::string>;

inline const char* const kPolishLoginFailure = "Nie można się połączyć z serwerem.";

inline std::string real_picture() {
  return test_data("upload/signature.jpg");
}

// The names of the files in a server's folder, sorted.
inline Texts file_names(const std::filesystem::path& folder) {
  Texts names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// How many of the server's event lines so far are exact_or_prefix, or begin with it.
inline int count_events(ServerProcess& server, const std::string& exact_or_prefix,
                        bool prefix = false) {
  int n = 0;
  for (const auto& line : server.requests(10))
    if (prefix ? line.rfind(exact_or_prefix, 0) == 0 : line == exact_or_prefix) ++n;
  return n;
}

// Waits (at most 10 s, reading the server's lines meanwhile) until the condition holds.
inline bool eventually(ServerProcess& server, const std::function<bool()>& condition) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    server.requests(50);
  }
  return true;
}

// The main program as far as the upload and the login check see it: a hidden MainWindow over
// MemoryUi, a working folder with "grafika/" and the log of a run without a display.
struct Program {
  TempDir work;
  MemoryUi ui;
  AppContext ctx;
  RecordingLog log;

  explicit Program(const FtpOptions& options) {
    ctx.ui = &ui;
    ctx.log = &log;
    ctx.folder = WorkFolder(work.dir());
    EXPECT_TRUE(open_main_window(ctx, /*hidden=*/true));
    ctx.ftp = options;
    work.mkdir("grafika");
  }
  // A plain FTP server on this port, with nothing else to trust.
  explicit Program(int port) : Program(FtpOptions{}) { ctx.ftp.port = port; }

  void login(const std::string& server, const std::string& user, const std::string& password) {
    ui.set_text(ServerField, server);
    ui.set_text(UserField, user);
    ui.set_text(PasswordField, password);
  }
  void put_picture(const std::string& bytes) const {
    work.write("grafika/brinkmoortest.jpg", bytes);
  }
  std::string picture() const { return work.read("grafika/brinkmoortest.jpg"); }
  Texts message_texts() const {
    Texts texts;
    for (const auto& m : ui.messages()) {
      EXPECT_EQ(m.title, "Brinkmoor.");
      texts.push_back(m.text);
    }
    return texts;
  }
};

}  // namespace brinkmoor::test
