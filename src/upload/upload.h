#pragma once
// FTP: the login check and the upload of the saved signature.
#include <string>

#include "platform/ftp.h"

namespace brinkmoor {
class Ui;

// The remote name of the signature, in the folder the server puts the user in after login.
inline constexpr const char* kRemotePictureName = "brinkmoortest.jpg";

// The login as ServerField, UserField and PasswordField hold it when an operation starts.
struct FtpLogin {
  std::string server;
  std::string user;
  std::string password;
};

// Where and how long to talk. Tests point the port at a loopback server and shorten the limits.
struct FtpOptions {
  int port = 21;
  FtpLimits limits;
};

// The login step of both operations, taken exactly as typed (passive mode). True when the
// session is open and logged in.
bool open_ftp_session(const FtpLogin& login, const FtpOptions& options, FtpSession& session);

// CheckConnectionButton: logs in and reports the outcome in a message; on success the session
// is closed only after the message has been dismissed.
void check_connection(Ui* ui, const FtpLogin& login, const FtpOptions& options);

// UploadButton (and once in an unattended run): sends whatever the picture file holds now as
// "brinkmoortest.jpg". Only a failed login is reported; the transfer's outcome is not.
void upload_signature(Ui* ui, const FtpLogin& login, const FtpOptions& options,
                      const std::string& picture);
}  // namespace brinkmoor
