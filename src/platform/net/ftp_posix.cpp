// What an FTP, FTPS or SFTP session takes from a POSIX system: the user's known_hosts, and the
// system's trust store, which libcurl's OpenSSL reads from its own default place.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/net/ftp.h"
#include "platform/net/ftp_system.h"

namespace brinkmoor {

std::string default_known_hosts() {
  const char* home = std::getenv("HOME");
  std::string dir = home != nullptr ? home : "";
  if (dir.empty()) {
    // Without HOME (some schedulers start programs so), the account's own home folder.
    if (const passwd* account = ::getpwuid(::getuid());
        account != nullptr && account->pw_dir != nullptr)
      dir = account->pw_dir;
  }
  if (dir.empty()) return {};
  if (dir.back() != '/') dir.push_back('/');
  return dir + ".ssh/known_hosts";
}

long system_ssl_options() {
  return 0;
}

const char* home_variable() {
  return "HOME";
}

}  // namespace brinkmoor
