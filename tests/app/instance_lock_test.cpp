// One zorfel per folder: claims made by separate processes (forked children), so the
// test program itself never holds the lock. A second claimant is refused with the
// first one's pid; a pid file left by a process that ended does not block.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/instance_lock.h"
#include "support/scratch_folder.h"

namespace {

// A child that claims the folder, reports the outcome, and keeps running (holding what it
// got) until finish() or stop().
struct Claimant {
  pid_t pid = -1;
  int result = -1;
  int other_pid = -1;
  int again = -1;  // a second claim in the same process
  int release_fd = -1;

  void start(const char* pid_file_name) {
    int report[2], release[2];
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(release), 0);
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(report[0]);
      close(release[1]);
      int values[3] = {-1, -1, -1};
      values[0] = claim_instance(pid_file_name, &values[1]);
      int ignored_pid = 0;
      values[2] = claim_instance(pid_file_name, &ignored_pid);
      if (write(report[1], values, sizeof(values)) != static_cast<ssize_t>(sizeof(values))) _exit(2);
      char byte;
      ssize_t ignored = read(release[0], &byte, 1);  // until the parent lets go
      (void)ignored;
      _exit(0);
    }
    close(report[1]);
    close(release[0]);
    release_fd = release[1];
    int values[3] = {-1, -1, -1};
    ASSERT_EQ(read(report[0], values, sizeof(values)), static_cast<ssize_t>(sizeof(values)));
    close(report[0]);
    result = values[0];
    other_pid = values[1];
    again = values[2];
  }
  // Lets the child end normally.
  void finish() {
    if (release_fd >= 0) close(release_fd);
    release_fd = -1;
    if (pid > 0) waitpid(pid, nullptr, 0);
    pid = -1;
  }
  // Ends the child at once, as a crash or a kill -9 would.
  void kill_hard() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    pid = -1;
    if (release_fd >= 0) close(release_fd);
    release_fd = -1;
  }
  ~Claimant() { kill_hard(); }
};

class InstanceLock : public ScratchFolderTest {};

TEST_F(InstanceLock, FirstClaimOwnsTheFolderAndWritesItsPid) {
  Claimant first;
  ASSERT_NO_FATAL_FAILURE(first.start(INSTANCE_PID_FILE));
  EXPECT_EQ(first.result, INSTANCE_CLAIMED);
  EXPECT_EQ(first.other_pid, 0);
  EXPECT_EQ(first.again, INSTANCE_CLAIMED) << "the owner's second claim must not drop or refuse its own lock";
  EXPECT_EQ(read_file(INSTANCE_PID_FILE), std::to_string(first.pid) + "\n");

  // Its second claim kept the lock: others are still refused.
  Claimant second;
  ASSERT_NO_FATAL_FAILURE(second.start(INSTANCE_PID_FILE));
  EXPECT_EQ(second.result, INSTANCE_TAKEN);
}

TEST_F(InstanceLock, SecondClaimantIsRefusedWithTheFirstOnesPid) {
  Claimant first;
  ASSERT_NO_FATAL_FAILURE(first.start(INSTANCE_PID_FILE));
  ASSERT_EQ(first.result, INSTANCE_CLAIMED);

  Claimant second;
  ASSERT_NO_FATAL_FAILURE(second.start(INSTANCE_PID_FILE));
  EXPECT_EQ(second.result, INSTANCE_TAKEN);
  EXPECT_EQ(second.other_pid, first.pid);
  EXPECT_EQ(read_file(INSTANCE_PID_FILE), std::to_string(first.pid) + "\n") << "the refused claim changed the file";
  second.finish();

  // The lock, not the text, decides: with the text gone the holder is still found.
  write_file(INSTANCE_PID_FILE, "");
  Claimant third;
  ASSERT_NO_FATAL_FAILURE(third.start(INSTANCE_PID_FILE));
  EXPECT_EQ(third.result, INSTANCE_TAKEN);
  EXPECT_EQ(third.other_pid, first.pid);
  third.finish();

  // Once the owner has ended normally, the folder is free again.
  first.finish();
  Claimant fourth;
  ASSERT_NO_FATAL_FAILURE(fourth.start(INSTANCE_PID_FILE));
  EXPECT_EQ(fourth.result, INSTANCE_CLAIMED);
  EXPECT_EQ(read_file(INSTANCE_PID_FILE), std::to_string(fourth.pid) + "\n");
}

TEST_F(InstanceLock, PidFileOfAKilledProcessDoesNotBlock) {
  Claimant killed;
  ASSERT_NO_FATAL_FAILURE(killed.start(INSTANCE_PID_FILE));
  ASSERT_EQ(killed.result, INSTANCE_CLAIMED);
  int killed_pid = killed.pid;
  killed.kill_hard();
  ASSERT_EQ(read_file(INSTANCE_PID_FILE), std::to_string(killed_pid) + "\n") << "the stale file should remain";

  Claimant next;
  ASSERT_NO_FATAL_FAILURE(next.start(INSTANCE_PID_FILE));
  EXPECT_EQ(next.result, INSTANCE_CLAIMED);
  EXPECT_EQ(next.other_pid, 0);
  EXPECT_EQ(read_file(INSTANCE_PID_FILE), std::to_string(next.pid) + "\n");
}

// Left-over pid files that no process locks, whatever they say (pid 1 is alive), never block.
TEST_F(InstanceLock, UnlockedPidFileNeverBlocks) {
  for (const char* content : {"1\n", "2147483647\n", "not a pid", "", "12345678901234567890123456789\n"}) {
    SCOPED_TRACE(std::string("pid file \"") + content + "\"");
    write_file(INSTANCE_PID_FILE, content);
    Claimant claimant;
    ASSERT_NO_FATAL_FAILURE(claimant.start(INSTANCE_PID_FILE));
    EXPECT_EQ(claimant.result, INSTANCE_CLAIMED);
    EXPECT_EQ(read_file(INSTANCE_PID_FILE), std::to_string(claimant.pid) + "\n");
  }
}

TEST_F(InstanceLock, PidFileThatCannotBeOpenedClaimsNothing) {
  std::filesystem::create_directory(INSTANCE_PID_FILE);  // stops root too
  Claimant claimant;
  ASSERT_NO_FATAL_FAILURE(claimant.start(INSTANCE_PID_FILE));
  EXPECT_EQ(claimant.result, INSTANCE_UNCHECKED);
  EXPECT_EQ(claimant.other_pid, 0);
}

TEST(InstanceLockMessage, NamesTheRunningOne) {
  std::string out = captured_stdout([] { print_another_instance_running(4242); });
  EXPECT_EQ(out, "ERROR: another zorfel is running in this folder (pid 4242)\n");
}

}  // namespace
