// For tests of code that reads the environment or writes files: a scoped change of
// environment variables, and a whole file's bytes.
#pragma once

#include <stdlib.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace velt::testing {

// The environment is one per process and setenv races with every reader on another thread,
// so the tests that use this run in a program of their own, one at a time. The lock keeps two
// changes apart should they ever run in parallel; every variable is put back afterwards (also
// when the code under test panics). `cleared` are unset first, so the environment the tests were
// started in cannot leak into the expectations; then `set` are set.
class ScopedEnv {
 public:
  ScopedEnv(const std::vector<const char*>& cleared,
            const std::vector<std::pair<const char*, std::string>>& set)
      : lock_(mutex()) {
    for (const char* name : cleared) {
      const char* old = ::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      ::unsetenv(name);
    }
    for (const auto& [name, value] : set) ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  std::lock_guard<std::mutex> lock_;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace velt::testing
