#pragma once
// The file of the current photo or movie: named as the capture starts, then viewed,
// kept or deleted from the choices that follow. Written and read on several threads.

#include <mutex>
#include <string>

namespace vizora {

class MediaFile {
 public:
  std::string path() const {
    std::lock_guard lock(mutex_);
    return path_;
  }
  void set(std::string path) {
    std::lock_guard lock(mutex_);
    path_ = std::move(path);
  }

 private:
  mutable std::mutex mutex_;
  std::string path_;
};

}  // namespace vizora
