#pragma once
// What the FTP layer takes from the system it runs on (ftp_posix.cpp, ftp_win32.cpp).

namespace brinkmoor {

// libcurl's CURLOPT_SSL_OPTIONS bits that make FTPS trust the system's own certificate store.
long system_ssl_options();

// The environment variable that names the user's home folder, where default_known_hosts() looks,
// as a message names it when it is not set.
const char* home_variable();

}  // namespace brinkmoor
