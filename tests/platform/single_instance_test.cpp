/*
 * Runs the probe program as separate processes to check that one instance claims a name and later
 * starts reach it. The fixture points XDG_RUNTIME_DIR at a fresh folder, which the probes inherit,
 * so no claim outside the test can interfere. Each test reads "first" from a probe's output before
 * it goes on, because only then is the claim known to be held.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/single_instance.h"

extern char** environ;

namespace vizora::platform {
namespace {

struct Probe {
  pid_t pid = -1;
  int output = -1;  // read end of its standard output
};

Probe StartProbe(const std::string& name) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  Probe probe;
  char* argv[] = {const_cast<char*>(INSTANCE_PROBE), const_cast<char*>(name.c_str()), nullptr};
  if (posix_spawn(&probe.pid, INSTANCE_PROBE, &actions, nullptr, argv, environ) != 0) probe.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end, or ReadLine would wait forever for a probe that ends
  // without printing a line.
  close(pipeFds[1]);
  probe.output = pipeFds[0];
  return probe;
}

std::string ReadLine(int fd) {
  std::string line;
  char c = 0;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// Waits for the process to end. A process ended by a signal has no exit code and gives -1, which
// no test takes for success.
int ExitCode(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class SingleInstanceTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp creates the folder with mode 0700, the private access that Folder() requires.
    char folder[] = "/tmp/vizora-rendezvous-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  }
  void TearDown() override { std::system(("rm -rf " + folder_).c_str()); }
  std::string folder_;
};

TEST_F(SingleInstanceTest, SecondStartBringsTheFirstForwardAndEndsWithZero) {
  Probe first = StartProbe("probe");
  ASSERT_GT(first.pid, 0);
  ASSERT_EQ(ReadLine(first.output), "first");

  Probe second = StartProbe("probe");
  ASSERT_GT(second.pid, 0);
  EXPECT_EQ(ExitCode(second.pid), 0) << "the second start ends with code 0";
  // The first probe exits with 0 only if its callback ran; after 10 s without a request it would
  // give 3.
  EXPECT_EQ(ExitCode(first.pid), 0) << "the first was asked to come forward";
  close(first.output);
  close(second.output);
}

TEST_F(SingleInstanceTest, AnInstanceThatDiedLeavesNoClaimBehind) {
  Probe crashed = StartProbe("probe");
  ASSERT_EQ(ReadLine(crashed.output), "first");
  // SIGKILL leaves the probe no chance to clean up, so whatever it held must be released or taken
  // over without its help.
  kill(crashed.pid, SIGKILL);
  waitpid(crashed.pid, nullptr, 0);
  close(crashed.output);

  Probe next = StartProbe("probe");
  EXPECT_EQ(ReadLine(next.output), "first");
  kill(next.pid, SIGTERM);
  waitpid(next.pid, nullptr, 0);
  close(next.output);
}

TEST_F(SingleInstanceTest, RefusesARuntimeFolderOthersCanEnter) {
  chmod(folder_.c_str(), 0755);
  EXPECT_NE(SingleInstance::Folder(), folder_);
  chmod(folder_.c_str(), 0700);
  EXPECT_EQ(SingleInstance::Folder(), folder_);
}

}  // namespace
}  // namespace vizora::platform
