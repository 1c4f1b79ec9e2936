#include "upload/upload.h"

#include "shell/gadgets.h"

namespace brinkmoor {
namespace {

// The window keeps painting while the server is waited for.
FtpOptions painting(FtpOptions options, Ui* ui) {
  options.limits.while_waiting = keep_painting_hook(ui);
  return options;
}

}  // namespace

bool open_ftp_session(const FtpLogin& login, const FtpOptions& options, FtpSession& session) {
  // Taken exactly as the fields hold them: no trimming, no port split off the host.
  return session.open(login.server, login.user, login.password, options.port, /*passive=*/true,
                      options.limits);
}

void check_connection(Ui* ui, const FtpLogin& login, const FtpOptions& options) {
  FtpSession session;
  if (open_ftp_session(login, painting(options, ui), session)) {
    // The session stays logged in while the message is on screen.
    show_message(ui, kMessageTitle, "Connection established correctly.");
    session.close();
  } else {
    show_message(ui, kMessageTitle, "Unable to connect!");
  }
}

void upload_signature(Ui* ui, const FtpLogin& login, const FtpOptions& options,
                      const std::string& picture) {
  FtpSession session;
  if (!open_ftp_session(login, painting(options, ui), session)) {
    show_message(ui, kMessageTitle, "Nie można się połączyć z serwerem.");
    return;
  }
  // A failed transfer (refused, broken, picture missing) is deliberately not reported.
  session.send_file(picture, kRemotePictureName);
  session.close();
}

}  // namespace brinkmoor
