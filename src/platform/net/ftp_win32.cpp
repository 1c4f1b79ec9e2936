// What an FTP, FTPS or SFTP session takes from Windows: the known_hosts file that Windows' own
// OpenSSH uses, and the system's certificate store.
// curl.h includes winsock2.h, which must come before windows.h.
#include <curl/curl.h>
#include <windows.h>

#include <string>

#include "platform/net/ftp.h"
#include "platform/net/ftp_system.h"
#include "platform/text/encoding.h"

namespace brinkmoor {
namespace {

// The variable's value as UTF-8; empty when it is not set. Read in UTF-16: the C run-time's
// getenv gives the ANSI code page's bytes, in which a profile folder with letters outside that
// page ("C:\Users\Łukasz" where the page is Western European) is lost.
std::string environment_variable(const wchar_t* name) {
  std::wstring value(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return {};
    if (n < value.size()) {
      value.resize(n);
      break;
    }
    // Too small: n is the size needed, its final NUL included.
    value.resize(n);
  }
  return from_utf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(value.data()), value.size()));
}

}  // namespace

std::string default_known_hosts() {
  std::string dir = environment_variable(L"USERPROFILE");
  if (dir.empty()) return {};
  if (dir.back() != '\\' && dir.back() != '/') dir.push_back('\\');
  return dir + ".ssh\\known_hosts";
}

// OpenSSL checks the server's certificate against the authorities of Windows' own store, which
// libcurl loads into it. (libcurl's Schannel back end would check nothing under Wine.)
long system_ssl_options() {
  return CURLSSLOPT_NATIVE_CA;
}

const char* home_variable() {
  return "USERPROFILE";
}

}  // namespace brinkmoor
