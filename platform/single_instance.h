#pragma once
// One running Vizora per user. The first start holds a lock in the user's runtime
// folder and listens on a Unix socket beside it; a later start, in either mode, finds
// the lock taken, asks the running instance over the socket to come to the front, and
// ends. Only processes of the same user are heard.
//
// The folder is $XDG_RUNTIME_DIR, or else /tmp/vizora-<uid>, created private.

#include <functional>
#include <string>
#include <thread>

namespace vizora::platform {

class SingleInstance {
 public:
  enum class Outcome {
    kFirst,             // this process is the one instance; the listener runs
    kOtherBroughtForward,  // another instance runs and was asked to come forward
    kFailed,            // the rendezvous could not be used (cause printed)
  };

  // `name` tells programs apart (the tests use their own).
  explicit SingleInstance(std::string name = "vizora");
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  ~SingleInstance();

  // Claims the rendezvous. When this process is first, `onBringForward` is called on a
  // listener thread each time a later start asks for it.
  Outcome Claim(std::function<void()> onBringForward);

  // Where the rendezvous lives; empty when no private folder can be had.
  static std::string Folder();

 private:
  bool AskRunningInstance();
  void Listen();

  std::string name_;
  std::string socketPath_;
  int lockFd_ = -1;
  int listenFd_ = -1;
  int stopFd_ = -1;
  std::function<void()> onBringForward_;
  std::thread listener_;
};

}  // namespace vizora::platform
