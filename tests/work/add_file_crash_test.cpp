// The merge of the add file killed at random moments: whatever moment the kill hits,
// the next merge leaves every assignment in the assignment file exactly once, and the
// lock the killed merge left behind is taken over at once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "work/add_file.h"
#include "work/worktodo_lock.h"
#include "support/scratch_folder.h"

namespace {

const char kLockName[] = "worktodo.txt.lck";

std::string queue(int lines, const char* tag) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += "Factor=" + std::string(tag) + std::to_string(i) + ",66362159,70,71\n";
  return text;
}

// One merge in a child process (the add file counts as seen before), killed after
// `delay_us` unless it ends first; true when it was killed.
bool merge_in_child(int delay_us) {
  pid_t pid = fork();
  if (pid == 0) {
    int state = 1;
    _exit(process_add_file("worktodo.txt", "worktodo.add", &state, 0) == add_file_result::ok ? 0 : 1);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(delay_us);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  if (WIFEXITED(status)) {
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the merge failed on its own";
  }
  return WIFSIGNALED(status);
}

void age_lock_file(int seconds) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, kLockName, times, 0), 0);
}

class AddFileCrash : public ScratchFolderTest {};

TEST_F(AddFileCrash, EveryAssignmentExactlyOnceAfterKill) {
  unsigned int seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const std::string old_queue = queue(300, "OLD");

  // Kill within about twice a merge's time, whatever the disk's flush time is here.
  write_file("worktodo.txt", old_queue);
  write_file("worktodo.add", queue(3, "CAL"));
  auto start = std::chrono::steady_clock::now();
  ASSERT_FALSE(merge_in_child(1000000));
  auto merge_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  std::uniform_int_distribution<int> delay_us(0, static_cast<int>(std::max<long long>(1000, merge_us.count())));

  int kills = 0, cut_after_rename = 0, locks_left = 0, unnamed_locks = 0;
  // 700 rounds, and more while too few kills landed inside a merge (a loaded machine
  // stretches the first merge, whose time sets the delays).
  for (int round = 0; round < 700 || (kills <= 150 && round < 4000); ++round) {
    SCOPED_TRACE(round);
    // Every other round the assignment file's last line has no line end.
    const bool open_end = round % 2 == 1;
    const std::string before = open_end ? old_queue.substr(0, old_queue.size() - 1) : old_queue;
    const std::string added = queue(1 + round % 5, ("NEW" + std::to_string(round) + "_").c_str());
    const std::string after = old_queue + added;
    write_file("worktodo.txt", before);
    write_file("worktodo.add", added);

    if (merge_in_child(delay_us(random))) {
      ++kills;
      std::string now = read_file("worktodo.txt");
      ASSERT_TRUE(now == before || now == after) << "the assignment file is neither the old nor the merged one";
      if (now == after && exists("worktodo.add")) ++cut_after_rename;
    }
    // A lock the killed merge left is taken over by the first attempt: at once when it
    // names its holder, after an hour when the kill came before the name was written.
    if (exists(kLockName)) {
      ++locks_left;
      if (read_file(kLockName).empty()) {
        ++unnamed_locks;
        ASSERT_NO_FATAL_FAILURE(age_lock_file(3660));  // well past an hour: time() may lag a second
      }
      worktodo_lock_result taken = worktodo_lock_result::unavailable;
      const std::string holder = read_file(kLockName);
      std::string out = captured_stdout([&] { taken = worktodo_lock_acquire("worktodo.txt", 0); });
      ASSERT_EQ(taken, worktodo_lock_result::held)
          << "lock \"" << holder << "\", now \"" << read_file(kLockName) << "\"";
      worktodo_lock_release();
      ASSERT_EQ(out.find("WARNING: removing stale lock \"worktodo.txt.lck\" ("), 0u) << out;
    }
    // The next check finishes the work.
    int state = 1;
    ASSERT_EQ(process_add_file("worktodo.txt", "worktodo.add", &state, 0, 0), add_file_result::ok);
    ASSERT_EQ(read_file("worktodo.txt"), after);
    ASSERT_FALSE(exists("worktodo.add"));
    ASSERT_FALSE(exists(kLockName));
    ASSERT_EQ(entries(), std::vector<std::string>{"worktodo.txt"}) << "a temporary file stayed behind";
  }
  // The kills must have interrupted real merges, or the checks above proved nothing.
  EXPECT_GT(kills, 150);
  printf("%d kills (%d after the rename, %d left the lock, %d of them unnamed), %lld us per merge\n", kills,
         cut_after_rename, locks_left, unnamed_locks, static_cast<long long>(merge_us.count()));
}

}  // namespace
