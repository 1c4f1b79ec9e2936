#pragma once
// An environment variable set for the life of one object and restored after it, for code under
// test that reads its folders from the environment (HOME, TMPDIR and the like).
#include <cstdlib>
#include <optional>
#include <string>

namespace brinkmoor::test {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    set(value.c_str());
  }
  ~ScopedEnv() { set(old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // value nullptr: the variable is removed.
  void set(const char* value) const {
#ifdef _WIN32
    ::_putenv_s(name_.c_str(), value != nullptr ? value : "");
#else
    if (value != nullptr) {
      ::setenv(name_.c_str(), value, 1);
    } else {
      ::unsetenv(name_.c_str());
    }
#endif
  }

  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace brinkmoor::test
