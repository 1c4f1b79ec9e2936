#pragma once
// The user's own known_hosts, which the program reads when it is handed none, for the life of one
// object: on Linux in a home folder of the test's own (HOME, which the programs the test starts
// inherit); under Wine the prefix's %USERPROFILE%\.ssh\known_hosts, the file Windows' OpenSSH
// keeps, whose earlier text (or absence) is put back at the end. On Windows itself that is the
// user's real file, which no test writes: ok() is false there, and reason() says why.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace brinkmoor::test {

class UsersKnownHosts {
 public:
  UsersKnownHosts();
  ~UsersKnownHosts();
  UsersKnownHosts(const UsersKnownHosts&) = delete;
  UsersKnownHosts& operator=(const UsersKnownHosts&) = delete;

  bool ok() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }
  // The file's path as the program names it.
  std::string path() const { return TempDir::utf8(path_); }
  void write(const std::string& text) const;
  std::string read() const;

 private:
  std::unique_ptr<TempDir> home_;
  std::unique_ptr<ScopedEnv> home_env_;
  std::filesystem::path path_;
  std::optional<std::string> earlier_;
  std::string reason_;
};

}  // namespace brinkmoor::test
