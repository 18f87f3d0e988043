#pragma once
// A fresh home folder for one test: HOME points at it and XDG_CONFIG_HOME is unset,
// so the program's files go to <home>/.config/vizora; both are put back afterwards.

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

namespace vizora::testing {

class TemporaryHome {
 public:
  TemporaryHome() {
    char pattern[] = "/tmp/vizora-home-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
    Remember("HOME", savedHome_);
    Remember("XDG_CONFIG_HOME", savedConfig_);
    setenv("HOME", path_.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
  ~TemporaryHome() {
    Restore("HOME", savedHome_);
    Restore("XDG_CONFIG_HOME", savedConfig_);
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TemporaryHome(const TemporaryHome&) = delete;
  TemporaryHome& operator=(const TemporaryHome&) = delete;

  const std::string& path() const { return path_; }
  std::string configFolder() const { return path_ + "/.config/vizora"; }

 private:
  static void Remember(const char* name, std::optional<std::string>& saved) {
    if (const char* value = getenv(name)) saved = value;
  }
  static void Restore(const char* name, const std::optional<std::string>& saved) {
    if (saved) {
      setenv(name, saved->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  std::string path_;
  std::optional<std::string> savedHome_;
  std::optional<std::string> savedConfig_;
};

}  // namespace vizora::testing
