#pragma once
// The updater program `aktualizator`: it compares the running version that the main program
// handed it with the newest one on the update server, shows the list of changes when there is
// something new, and on request downloads the two programs and hands over to the script that
// has the new updater put them in place (updater/hand_over.h).
//
// The server is reached over plain HTTP, so nothing it sends is trusted for itself. The version
// file names the version and the SHA-256 digest of each program, and it counts only when its
// signature verifies with the Ed25519 public key built into the program. Programs are handed
// over only when their digests equal the signed ones.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/file_lock.h"
#include "platform/fonts/font.h"
#include "platform/net/http.h"
#include "platform/ui/ui.h"
#include "shell/work_folder.h"
#include "updater/hand_over.h"

namespace brinkmoor {

// File names on the update server. The downloads keep these names in the working folder's
// temp/ folder (WorkFolder).
inline constexpr const char* kVersionFileRemote = "nwkd.txt";
inline constexpr const char* kVersionSignatureRemote = "nwkd.txt.sig";
inline constexpr const char* kChangeListFileRemote = "nwkchange.txt";
// The signature's local copy sits beside the version file's (WorkFolder::version_download).
inline constexpr const char* kSignatureSuffix = ".sig";

// Limits of what the server may send. A version file or signature file over its limit fails
// like a missing one (no update); a program over its limit fails the download.
inline constexpr size_t kVersionFileMaxBytes = 4096;
inline constexpr size_t kSignatureFileMaxBytes = 1024;
inline constexpr size_t kProgramMaxBytes = 256u * 1024u * 1024u;
// The change list fills the window's editor line by line, so it is bounded in bytes and in
// lines: a list over either limit is refused like one that is not the signed one.
inline constexpr size_t kChangeListMaxBytes = 64u * 1024u;
inline constexpr size_t kChangeListMaxLines = 1000;

// The updater's titles and messages.
inline constexpr const char* kUpdaterTitle = "Actualization";
inline constexpr const char* kUpdaterErrorTitle = "Error";
inline constexpr const char* kCloseMainProgramText = "Close Brinkmoor!";
inline constexpr const char* kCriticalErrorText = "Critical error!";
inline constexpr const char* kDownloadFailedText = "Update download failed.";
// The window's only line when the version file names no change list.
inline constexpr const char* kNoChangeListText = "No list of changes came with this version.";

// UpdaterWindow's gadgets.
enum UpdaterGadget : int {
  ChangeListEditor = 0,
  UpdateButton = 1,
};

// The update server's folder, "http://HOST/brinkmoor/aktual/", with the host this build was
// configured for.
std::string default_update_address();
// The 32 bytes of the public key this build was configured with; empty when it has none.
std::string default_update_public_key();
// The bytes that 64 hexadecimal digits (either case) stand for; empty for anything else.
std::string public_key_from_hex(std::string_view hex);

// What a version file says once its signature has verified.
struct SignedRelease {
  // The first line as a number (0 when it is not one).
  float version = 0;
  // The SHA-256 digests (64 lower-case hex digits) of the programs and the change list by file
  // name, from the lines "SHA256 <name> <digest>". A name given twice is dropped: which line
  // counts would be a guess.
  std::map<std::string, std::string> sha256;
};

// The version file's exact bytes and the text of its signature file (base64 on one line, a
// final line break allowed) checked against the public key (32 bytes). nullopt when the key is
// missing, the signature is not well-formed or does not verify.
std::optional<SignedRelease> read_signed_release(std::string_view version_file,
                                                 std::string_view signature_file,
                                                 std::string_view public_key);

// Everything one run of the updater works with; tests point it at their own server and folder.
struct UpdaterContext {
  Ui* ui = nullptr;
  // Where every file is named from.
  WorkFolder folder;
  // The folder of the updater's own file, ending in '/': the hand-over script is the one beside
  // the updater, never one of the working folder (anyone who may write a file there could have
  // it run). Empty when unknown: no script is run then.
  std::string program_dir;
  // The update server's folder, ending in '/'; the file names are appended to it.
  std::string update_address;
  // The Ed25519 public key (32 bytes) that the version file must be signed with; empty: no
  // update is ever offered.
  std::string public_key;
  // The version file of this run, once its signature verified; the programs are checked
  // against it.
  std::optional<SignedRelease> release;
  // The command-line parameters after the program's own name.
  std::vector<std::string> params;
  // False when no one can see a window or press a button (no display): the check is still
  // made, but an update cannot be offered, so nothing is ever installed.
  bool interactive = true;
  FontSpec gadget_font{"Arial", 10, false, false};
  // Limits of the change list, of the version file and its signature, and of the programs.
  HttpLimits change_list_limits{15, 30, 60, kChangeListMaxBytes, 5};
  HttpLimits version_limits{15, 30, 60, kVersionFileMaxBytes, 5};
  HttpLimits signature_limits{15, 30, 60, kSignatureFileMaxBytes, 5};
  HttpLimits program_limits{15, 30, 600, kProgramMaxBytes, 5};
  // The event loop repeats while this is set.
  bool running = false;
  // The hand-over lock, taken before the hand-over script starts and held until the updater
  // ends: the hand-over waits for it, and so for the end of this updater.
  FileLock hand_over_lock;
};

// The first parameter as a number; 0 (no parameter, 0, or text that is not a number) means 1.
float read_running_version(const UpdaterContext& ctx);
// The first line of the server's version file as a number; 0 when it cannot be fetched or read,
// or when its signature is missing or does not verify with ctx.public_key (without a key, 0 and
// nothing is fetched). Keeps the verified
// file in ctx.release (cleared otherwise).
float fetch_newest_version(UpdaterContext& ctx);
bool update_available(float running_version, float newest_version);
// The lines of the server's change list, empty lines included, once its SHA-256 digest equals
// the one the verified version file (ctx.release) gives for it. nullopt when it does not, when
// it cannot be fetched, or when it is over kChangeListMaxBytes or kChangeListMaxLines: such a
// list may be anyone's text beside a genuine release, and the release is then not offered. A
// version file without a digest line for it (from a release tool that did not sign change
// lists) gives the one line kNoChangeListText, and the list is not fetched at all.
std::optional<std::vector<std::string>> fetch_change_list(const UpdaterContext& ctx);
// Asks the user to close the main program, downloads both programs into "temp/", takes the
// hand-over lock of the program folder (ctx.hand_over_lock, waiting at most kHandOverWaitMs for
// another hand-over) and starts the hand-over script beside the updater (ctx.program_dir) in the
// working folder. The script is started only when both downloads succeeded in this run, are not
// empty, and their SHA-256 digests equal those of the verified version file (ctx.release);
// otherwise the user is told, the downloads are removed and nothing is installed. True when the
// script was started; the lock is then held until the updater ends.
bool install_update(UpdaterContext& ctx);
// Deletes the downloaded text files (version file, its signature, change list); the downloaded
// programs stay.
void remove_temp_files(const UpdaterContext& ctx);
// When a hand-over was cut short (its files are still in the program folder), finishes or undoes
// it under the hand-over lock (recover_hand_over), so that the two programs are of one version
// again. Nothing happens when there is no such file, or when the lock stays busy for
// kHandOverWaitMs (its holder leaves the programs whole itself).
void finish_interrupted_hand_over(const UpdaterContext& ctx);

// Creates UpdaterWindow with its two gadgets; false when the window cannot be opened.
bool open_updater_window(UpdaterContext& ctx);
// The event loop: runs at least once, then while ctx.running is set.
void run_updater_loop(UpdaterContext& ctx);
// The program's whole run, from opening the window to the removal of the temporary files.
// Always 0, the process's exit code.
int run_updater(UpdaterContext& ctx);

// The program as started: the working directory as its folder, the folder of its own file as
// the hand-over script's, the parameters, the Qt window when a display is usable and the
// in-memory one otherwise, then run_updater. public_key: the
// 32 bytes of the release key (default_update_public_key() in the shipped program). Started
// with kHandOverArgument first, it runs the hand-over step instead (hand_over_main) and
// returns its exit status.
int updater_main(int argc, char** argv, const std::string& update_address,
                 const std::string& public_key);

}  // namespace brinkmoor
