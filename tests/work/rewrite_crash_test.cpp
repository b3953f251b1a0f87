// A process killed at random moments while it rewrites a large assignment file: after every
// kill the file must hold either the content before or the content after one rewrite.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "support/scratch_folder.h"

namespace {

constexpr int kLastBitMin = 94;
const char kLockName[] = "worktodo.txt.lck";
const std::string kHead = "// the assignment that moves\nFactor=N/A,4294967291,";

// The whole file with the moving assignment at lower bit level `bit_min`.
std::string file_content(int bit_min) {
  static std::string body = [] {
    std::string text;
    for (int i = 0; i < 3000; ++i) {
      switch (i % 5) {
        case 0:
          text += "Factor=66362161,60," + std::to_string(61 + i % 7) + " // filler " + std::to_string(i) + "\n";
          break;
        case 1: text += "// comment " + std::to_string(i) + ", with, commas\n"; break;
        case 2: text += "\n"; break;
        case 3: text += "not an assignment " + std::to_string(i) + "\n"; break;
        default: text += "// " + std::string(150, static_cast<char>('a' + i % 26)) + "\n"; break;
      }
    }
    return text;
  }();
  return kHead + std::to_string(bit_min) + ",95 // keeps its comment\n" + body;
}

// Lower bit level of the moving assignment as it stands in `content`, or -1.
int bit_min_in(const std::string& content) {
  if (content.compare(0, kHead.size(), kHead) != 0) return -1;
  return atoi(content.c_str() + kHead.size());
}

// Runs the helper up to `last_bit_min` and waits for it; returns its exit status.
int run_helper(int last_bit_min, bool kill_after, int delay_us) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execl(ZORFEL_CRASH_HELPER, ZORFEL_CRASH_HELPER, "worktodo.txt", std::to_string(last_bit_min).c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  if (kill_after) {
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    kill(pid, SIGKILL);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

class RewriteCrash : public ScratchFolderTest {};

TEST_F(RewriteCrash, FileIsAlwaysOldOrNewAfterKill) {
  unsigned int seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);

  // Kill within about three rewrites' time, whatever the disk's flush time is here.
  write_file("worktodo.txt", file_content(1));
  auto start = std::chrono::steady_clock::now();
  int status = run_helper(6, false, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(read_file("worktodo.txt"), file_content(6));
  auto rewrite_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start) / 5;
  std::uniform_int_distribution<int> delay_us(0, static_cast<int>(std::max<long long>(2000, 3 * rewrite_us.count())));

  int previous = 6;
  int steps = 0;
  int kills = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
  auto hard_deadline = deadline + std::chrono::seconds(20);
  // A loaded machine can make the rewrites slower than the first measurement: then every
  // fourth run gets ten times the time, and the rounds go on until enough of them finished.
  std::uniform_int_distribution<int> long_delay_us(0, 10 * delay_us.max());
  for (int round = 0;; round++) {
    auto now = std::chrono::steady_clock::now();
    if (now >= hard_deadline || (now >= deadline && kills >= 20 && steps > 10)) break;
    if (previous == kLastBitMin) {
      write_file("worktodo.txt", file_content(1));
      previous = 1;
    }
    status = run_helper(kLastBitMin, true, round % 4 == 3 ? long_delay_us(random) : delay_us(random));
    ASSERT_NE(status, -1);
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0) << "the helper failed on its own";
      ASSERT_FALSE(exists(kLockName)) << "a finished rewrite left its lock behind";
    } else {
      ++kills;
      // A holder killed outright cannot remove its lock file; clear it as a user would.
      std::filesystem::remove(kLockName);
    }

    ASSERT_TRUE(exists("worktodo.txt")) << "assignment file missing after a kill";
    std::string content = read_file("worktodo.txt");
    int bit_min = bit_min_in(content);
    ASSERT_GE(bit_min, previous) << "the file went back or lost its head";
    ASSERT_LE(bit_min, kLastBitMin);
    ASSERT_EQ(content, file_content(bit_min)) << "the file holds neither the old nor the new content";
    steps += bit_min - previous;
    previous = bit_min;
  }
  // The kills must have interrupted real work, or the checks above proved nothing.
  EXPECT_GT(kills, 10);
  EXPECT_GT(steps, 10);
  printf("%d kills, %d rewrites completed, %lld us per rewrite\n", kills, steps,
         static_cast<long long>(rewrite_us.count()));
}

}  // namespace
