#include "support/users_known_hosts.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/host_system.h"

namespace brinkmoor::test {

UsersKnownHosts::UsersKnownHosts() {
#ifdef _WIN32
  const wchar_t* profile = ::_wgetenv(L"USERPROFILE");
  if (!in_build_wine_prefix() || profile == nullptr) {
    reason_ =
        "the user's own known_hosts is written only in the Wine prefix that the build made "
        "for its tests";
    return;
  }
  path_ = std::filesystem::path(profile) / ".ssh" / "known_hosts";
#else
  home_ = std::make_unique<TempDir>();
  home_env_ = std::make_unique<ScopedEnv>("HOME", home_->path().string());
  path_ = home_->path() / ".ssh" / "known_hosts";
#endif
  std::filesystem::create_directories(path_.parent_path());
  if (std::filesystem::exists(path_)) earlier_ = read();
}

UsersKnownHosts::~UsersKnownHosts() {
  if (!ok()) return;
  if (earlier_) {
    write(*earlier_);
  } else {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
}

void UsersKnownHosts::write(const std::string& text) const {
  std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
}

std::string UsersKnownHosts::read() const {
  std::ifstream in(path_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace brinkmoor::test
