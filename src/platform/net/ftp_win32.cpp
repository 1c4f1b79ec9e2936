// What an FTP, FTPS or SFTP session takes from Windows: the known_hosts file that Windows' own
// OpenSSH uses, and the system's certificate store.
#include <curl/curl.h>

#include <cstdlib>

#include "platform/net/ftp.h"
#include "platform/net/ftp_system.h"

namespace brinkmoor {

std::string default_known_hosts() {
  const char* profile = std::getenv("USERPROFILE");
  std::string dir = profile != nullptr ? profile : "";
  if (dir.empty()) return {};
  if (dir.back() != '\\' && dir.back() != '/') dir.push_back('\\');
  return dir + ".ssh\\known_hosts";
}

// OpenSSL checks the server's certificate against the authorities of Windows' own store, which
// libcurl loads into it. (libcurl's Schannel back end would check nothing under Wine.)
long system_ssl_options() {
  return CURLSSLOPT_NATIVE_CA;
}

}  // namespace brinkmoor
