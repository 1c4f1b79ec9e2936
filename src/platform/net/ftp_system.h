#pragma once
// What the FTP layer takes from the system it runs on (ftp_posix.cpp, ftp_win32.cpp).

namespace brinkmoor {

// libcurl's CURLOPT_SSL_OPTIONS bits that make FTPS trust the system's own certificate store.
long system_ssl_options();

}  // namespace brinkmoor
