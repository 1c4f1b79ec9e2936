#include "platform/ui/ui_loader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "brinkmoor_config.h"
#include "platform/process/process.h"

namespace brinkmoor {
namespace {

bool set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

}  // namespace

std::unique_ptr<Ui> load_window_ui(int& argc, char** argv) {
  // Without any display in the environment there is nothing to connect to: don't even load Qt.
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("QT_QPA_PLATFORM")) return nullptr;
  const std::string name = "libbrinkmoor_qt.so";
  const std::string exe_dir = own_program_dir();
  if (exe_dir.empty()) return nullptr;
  const std::vector<std::string> candidates = {
      exe_dir + "/" + name,
      exe_dir + "/" + kQtModuleRelativeDir + "/" + name,
  };
  for (const auto& path : candidates) {
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) continue;
    using Factory = Ui* (*)(int*, char**);
    auto factory = reinterpret_cast<Factory>(::dlsym(module, "brinkmoor_make_qt_ui"));
    // The module stays loaded for the rest of the process: the toolkit does not like unloading.
    if (factory == nullptr) return nullptr;
    return std::unique_ptr<Ui>(factory(&argc, argv));
  }
  return nullptr;
}

}  // namespace brinkmoor
