#include "updater/updater.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "brinkmoor_config.h"
#include "platform/crypto/signature.h"
#include "platform/files/file_moves.h"
#include "platform/files/files.h"
#include "platform/process/process.h"
#include "platform/text/encoding.h"
#include "platform/ui/memory_ui.h"
#include "platform/ui/ui_loader.h"
#include "shell/command_line.h"
#include "shell/text.h"
#include "shell/text_file.h"

namespace brinkmoor {
namespace {

// How long one wait for a window event may take; a time-out is simply no event.
constexpr int kEventWaitMs = 1000;

constexpr size_t kSha256HexDigits = 64;
constexpr std::string_view kSha256LineTag = "SHA256";

// The limits of a download during which the window keeps painting.
HttpLimits painting(HttpLimits limits, Ui* ui) {
  limits.while_waiting = keep_painting_hook(ui);
  return limits;
}

std::string signature_download(const UpdaterContext& ctx) {
  return ctx.folder.version_download() + kSignatureSuffix;
}

// The hand-over script beside the updater's own file; empty when that folder is unknown.
std::string hand_over_script(const UpdaterContext& ctx) {
  return ctx.program_dir.empty() ? std::string() : ctx.program_dir + kHandOverScriptName;
}

// "SHA256 <name> <64 hex digits>": the name and the digest in lower case; false for any other
// line.
bool parse_digest_line(std::string_view line, std::string* name, std::string* digest) {
  if (line.substr(0, kSha256LineTag.size()) != kSha256LineTag) return false;
  line.remove_prefix(kSha256LineTag.size());
  if (line.empty() || line.front() != ' ') return false;
  line.remove_prefix(1);
  const size_t space = line.find(' ');
  if (space == 0 || space == std::string_view::npos) return false;
  const std::string_view hex = line.substr(space + 1);
  if (hex.size() != kSha256HexDigits) return false;
  std::string lower;
  for (char c : hex) {
    if (hex_digit(c) < 0) return false;
    lower += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  }
  *name = std::string(line.substr(0, space));
  *digest = std::move(lower);
  return true;
}

// A program download counts only when this run's transfer was complete, left a non-empty file,
// and that file's digest is the one the signed version file names for it: a failed transfer
// leaves whatever an earlier try put there, and a server (or anyone on the way to it) can send
// anything with a complete 2xx answer, a page in place of a program or a body cut short.
bool download_program(const UpdaterContext& ctx, const std::string& name) {
  if (!ctx.release) return false;
  const auto wanted = ctx.release->sha256.find(name);
  if (wanted == ctx.release->sha256.end()) return false;
  const std::string path = ctx.folder.download(name);
  if (!http_get_to_file(ctx.update_address + name, path, painting(ctx.program_limits, ctx.ui)))
    return false;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size == 0) return false;
  const std::optional<std::string> digest =
      sha256_file_hex(path, ctx.program_limits.max_body_bytes);
  return digest && *digest == wanted->second;
}

}  // namespace

std::string default_update_address() {
  return std::string("http://") + kUpdateHost + "/brinkmoor/aktual/";
}

std::string default_update_public_key() {
  return public_key_from_hex(kUpdatePublicKeyHex);
}

std::string public_key_from_hex(std::string_view hex) {
  if (hex.size() != 2 * kEd25519PublicKeyBytes) return {};
  std::string key;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = hex_digit(hex[i]);
    const int low = hex_digit(hex[i + 1]);
    if (high < 0 || low < 0) return {};
    key += static_cast<char>(high * 16 + low);
  }
  return key;
}

std::optional<SignedRelease> read_signed_release(std::string_view version_file,
                                                 std::string_view signature_file,
                                                 std::string_view public_key) {
  if (public_key.size() != kEd25519PublicKeyBytes) return std::nullopt;
  // One line of base64; the line break that tools put after it is not part of it.
  while (!signature_file.empty() &&
         (signature_file.back() == '\n' || signature_file.back() == '\r'))
    signature_file.remove_suffix(1);
  const std::optional<std::string> signature = decode_base64(signature_file);
  if (!signature || !verify_ed25519(public_key, version_file, *signature)) return std::nullopt;

  SignedRelease release;
  TextFileReader lines;
  lines.open_bytes(version_file);
  release.version = lines.at_end_of_file() ? 0.0f : parse_float(lines.read_line());
  std::map<std::string, int> seen;
  while (!lines.at_end_of_file()) {
    std::string name, digest;
    if (!parse_digest_line(lines.read_line(), &name, &digest)) continue;
    if (++seen[name] == 1)
      release.sha256[name] = digest;
    else
      release.sha256.erase(name);
  }
  return release;
}

float read_running_version(const UpdaterContext& ctx) {
  const std::string param = ctx.params.empty() ? std::string() : ctx.params.front();
  const float version = parse_float(param);
  // Started without a version, or with one that is not a number: the oldest program there is.
  return version == 0.0f ? 1.0f : version;
}

float fetch_newest_version(UpdaterContext& ctx) {
  ctx.release.reset();
  // Without a key nothing can be trusted, so nothing is asked for: a build made without one
  // (any build for development) never reaches for the network.
  if (ctx.public_key.empty()) return 0;
  const std::string path = ctx.folder.version_download();
  if (!http_get_to_file(ctx.update_address + kVersionFileRemote, path,
                        painting(ctx.version_limits, ctx.ui)))
    return 0;
  const std::string signature_path = signature_download(ctx);
  if (!http_get_to_file(ctx.update_address + kVersionSignatureRemote, signature_path,
                        painting(ctx.signature_limits, ctx.ui)))
    return 0;
  // The bytes are read once and both verified and parsed from memory, so what is read is what
  // was signed.
  const std::optional<std::string> version_file = read_file(path, kVersionFileMaxBytes);
  const std::optional<std::string> signature_file =
      read_file(signature_path, kSignatureFileMaxBytes);
  if (!version_file || !signature_file) return 0;
  ctx.release = read_signed_release(*version_file, *signature_file, ctx.public_key);
  return ctx.release ? ctx.release->version : 0.0f;
}

bool update_available(float running_version, float newest_version) {
  return running_version < newest_version;
}

std::optional<std::vector<std::string>> fetch_change_list(const UpdaterContext& ctx) {
  if (!ctx.release) return std::nullopt;
  const auto signed_digest = ctx.release->sha256.find(kChangeListFileRemote);
  // Nothing to check it against: whatever the server sends is not shown, and the signed
  // programs are offered all the same.
  if (signed_digest == ctx.release->sha256.end())
    return std::vector<std::string>{kNoChangeListText};
  // Only this run's download counts: a failed one leaves whatever an earlier run put there.
  const std::string path = ctx.folder.change_list_download();
  if (!http_get_to_file(ctx.update_address + kChangeListFileRemote, path,
                        painting(ctx.change_list_limits, ctx.ui)))
    return std::nullopt;
  // Read once, then checked and split from memory, so what is shown is what was checked.
  const std::optional<std::string> text = read_file(path, kChangeListMaxBytes);
  if (!text || sha256_hex(*text) != signed_digest->second) return std::nullopt;
  std::vector<std::string> lines;
  TextFileReader reader;
  reader.open_bytes(*text);
  while (!reader.at_end_of_file()) {
    if (lines.size() == kChangeListMaxLines) return std::nullopt;
    lines.push_back(reader.read_line());
  }
  return lines;
}

bool install_update(UpdaterContext& ctx) {
  // Nothing checks that the main program was really closed: a running one keeps its old image
  // and the hand-over script replaces the files by renaming.
  ctx.ui->message(kUpdaterTitle, kCloseMainProgramText);
  // Only what was offered: a newer version whose file verified. The loop's one pass after a
  // check that found nothing newer still handles a press of "Update", and a correctly signed
  // older release must not be installed then (a rollback).
  const bool offered =
      ctx.release && update_available(read_running_version(ctx), ctx.release->version);
  if (!offered || !download_program(ctx, kMainProgramName) ||
      !download_program(ctx, kUpdaterProgramName)) {
    // Nothing unchecked may stay where the hand-over script takes its programs from.
    remove_file(ctx.folder.download(kMainProgramName));
    remove_file(ctx.folder.download(kUpdaterProgramName));
    ctx.ui->message(kUpdaterErrorTitle, kDownloadFailedText);
    return false;
  }
  // A missing script fails quietly, as if it had started. It works in the working folder,
  // where the downloads are; the programs it replaces are the ones beside it.
  const std::string script = hand_over_script(ctx);
  if (script.empty()) return false;
  // The script runs the new updater that was just checked: it must be allowed to run, as the
  // installed one is.
  give_program_mode(ctx.folder.download(kUpdaterProgramName),
                    ctx.program_dir + kUpdaterProgramName);
  // The hand-over waits for this lock, which the system ends with this process: it begins
  // only once the updater has ended. A lock that stays busy is another hand-over at work.
  if (ctx.hand_over_lock.acquire(hand_over_lock_file(ctx.program_dir), kHandOverWaitMs,
                                 keep_painting_hook(ctx.ui)) != FileLock::Result::Taken)
    return false;
  if (!start_detached(script, {}, ctx.folder.dir(), false)) {
    ctx.hand_over_lock.unlock_and_remove();
    return false;
  }
  return true;
}

void remove_temp_files(const UpdaterContext& ctx) {
  remove_file(ctx.folder.change_list_download());
  remove_file(ctx.folder.version_download());
  remove_file(signature_download(ctx));
}

void finish_interrupted_hand_over(const UpdaterContext& ctx) {
  if (ctx.program_dir.empty() || !hand_over_files_present(ctx.program_dir)) return;
  HandOver step;
  step.program_dir = ctx.program_dir;
  step.download_dir = ctx.folder.temp_folder();
  step.while_waiting = keep_painting_hook(ctx.ui);
  recover_hand_over(step);
}

bool open_updater_window(UpdaterContext& ctx) {
  WindowSpec window;
  window.title = kUpdaterTitle;
  window.width = 600;
  window.height = 480;
  window.centred = true;
  window.minimize_box = false;
  // Shown as it opens; a process started hidden takes this first show request as hidden.
  window.visible = true;
  if (!ctx.ui->open_window(window)) return false;
  ctx.ui->add_gadget({ChangeListEditor, GadgetKind::Editor, 10, 10, 580, 430, ""});
  ctx.ui->set_gadget_font(ChangeListEditor, ctx.gadget_font);
  ctx.ui->add_gadget({UpdateButton, GadgetKind::Button, 220, 445, 140, 25, "Update"});
  ctx.ui->set_gadget_font(UpdateButton, ctx.gadget_font);
  return true;
}

void run_updater_loop(UpdaterContext& ctx) {
  do {
    const UiEvent event = ctx.ui->wait_event(kEventWaitMs);
    if (event.kind == UiEvent::Kind::Gadget && event.gadget == UpdateButton) {
      install_update(ctx);
      ctx.running = false;
    } else if (event.kind == UiEvent::Kind::Close) {
      ctx.running = false;
    }
  } while (ctx.running);
}

int run_updater(UpdaterContext& ctx) {
  network_start();
  if (!open_updater_window(ctx)) {
    ctx.ui->message(kUpdaterErrorTitle, kCriticalErrorText);
    network_stop();
    return 0;
  }
  ctx.running = true;
  // A window started by hand is on screen already: painted before the check, and kept painted
  // while it waits for the server (it takes no input until the check has ended).
  ctx.ui->keep_painting();
  finish_interrupted_hand_over(ctx);
  const float running_version = read_running_version(ctx);
  const float newest_version = fetch_newest_version(ctx);
  std::optional<std::vector<std::string>> change_list;
  if (ctx.interactive && update_available(running_version, newest_version))
    change_list = fetch_change_list(ctx);
  if (change_list) {
    for (const std::string& line : *change_list) ctx.ui->append(ChangeListEditor, line);
    ctx.ui->show_window();
  } else {
    // No update, or one whose change list is not the signed one: nothing is offered, and a
    // press of "Update" in the loop's one pass installs nothing either.
    ctx.release.reset();
    ctx.running = false;
  }
  run_updater_loop(ctx);
  remove_temp_files(ctx);
  ctx.ui->close_window();
  network_stop();
  return 0;
}

int updater_main(int argc, char** argv, const std::string& update_address,
                 const std::string& public_key) {
  ignore_broken_pipe();
  use_starters_console();
  // Windows hands the program one command line, which the program splits by its own rules (the
  // hand-over's program folder may hold letters that argv's code page has not).
  std::vector<std::string> params = program_parameters(argc, argv, own_command_line_parameters());
  if (!params.empty() && params[0] == kHandOverArgument)
    return hand_over_main(std::vector<std::string>(params.begin() + 1, params.end()));
  UpdaterContext ctx;
  ctx.params = std::move(params);
  ctx.folder = WorkFolder(current_directory());
  const std::string own_dir = own_program_dir();
  if (!own_dir.empty()) ctx.program_dir = own_dir + "/";
  ctx.update_address = update_address;
  ctx.public_key = public_key;

  std::unique_ptr<Ui> ui = load_window_ui(argc, argv);
  if (!ui) {
    // No display: the check is made without a window, and nothing can be offered.
    auto memory = std::make_unique<MemoryUi>(true);
    memory->set_start_hidden(started_hidden());
    ui = std::move(memory);
    ctx.interactive = false;
  }
  ctx.ui = ui.get();
  const int status = run_updater(ctx);
  // A hand-over that was started waits for the end of this process, not of this function.
  ctx.hand_over_lock.hold_until_exit();
  return status;
}

}  // namespace brinkmoor
