// The lock file shared with the assignment tools: a tool that holds "worktodo.txt.lck"
// delays the rewrite and the merge, the rewrite waits for a live holder until a stop
// request, a lock never released stops a timed wait without a change,
// a tool that appends while assignments are cleared loses none, and a held lock can be
// removed from a signal handler.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "work/add_file.h"
#include "work/assignment.h"
#include "work/rewrite.h"
#include "work/worktodo_lock.h"
#include "support/scratch_folder.h"

namespace {

const char kLockName[] = "worktodo.txt.lck";

using Clock = std::chrono::steady_clock;

long long ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Child exit codes of the tool stand-ins below.
constexpr int TOOL_OK = 0;
constexpr int TOOL_LOCK_TAKEN = 10;   // could not create the lock at its start
constexpr int TOOL_LOCK_STOLEN = 11;  // its lock file was gone or replaced when it released it
constexpr int TOOL_WRITE_FAILED = 12;

// Appends `text` to the assignment file in place.
bool append_in_place(const std::string& text) {
  int fd = open("worktodo.txt", O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && ok;
}

// Removes the tool's own lock, and tells whether it was still there.
bool tool_unlock() { return unlink(kLockName) == 0; }

// Another process that holds the lock the way the assignment tools do: it creates it,
// then on release appends `text` to the assignment file and removes the lock.
struct LockHolder {
  pid_t pid = -1;
  int release_fd = -1;

  // Returns once the child holds the lock. hold_ms >= 0: it releases by itself after that
  // long; hold_ms < 0: it holds until release().
  void start(int hold_ms, const std::string& text) {
    int held[2], release[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(release), 0);
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(held[0]);
      close(release[1]);
      int fd = open(kLockName, O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0) _exit(TOOL_LOCK_TAKEN);
      close(fd);
      char byte = 'h';
      if (write(held[1], &byte, 1) != 1) _exit(TOOL_WRITE_FAILED);
      if (hold_ms >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
      } else {
        ssize_t ignored = read(release[0], &byte, 1);  // returns when the parent releases or ends
        (void)ignored;
      }
      if (!text.empty() && !append_in_place(text)) _exit(TOOL_WRITE_FAILED);
      _exit(tool_unlock() ? TOOL_OK : TOOL_LOCK_STOLEN);
    }
    close(held[1]);
    close(release[0]);
    release_fd = release[1];
    char byte = 0;
    ASSERT_EQ(read(held[0], &byte, 1), 1) << "the holder could not take the lock";
    close(held[0]);
  }
  void release() {
    if (release_fd >= 0) close(release_fd);
    release_fd = -1;
  }
  // Exit code of the child, -1 when it did not exit normally.
  int wait() {
    release();
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~LockHolder() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

class WorktodoLock : public ScratchFolderTest {};

// The rewrite waits for the holder and works on the file as the holder left it.
TEST_F(WorktodoLock, HolderDelaysTheRewriteWhichReadsItsChange) {
  write_file("worktodo.txt", "Factor=66362159,70,75\n");
  LockHolder holder;
  ASSERT_NO_FATAL_FAILURE(holder.start(300, "Factor=66362161,60,61\n"));
  auto start = Clock::now();
  EXPECT_EQ(modify_assignment_file("worktodo.txt", 66362159, 70, 75, 71, 10000), rewrite_result::ok);
  EXPECT_GE(ms_since(start), 250);
  EXPECT_EQ(holder.wait(), TOOL_OK) << "the rewrite touched the holder's lock";
  EXPECT_EQ(read_file("worktodo.txt"), "Factor=66362159,71,75\nFactor=66362161,60,61\n");
  EXPECT_FALSE(exists(kLockName));
}

TEST_F(WorktodoLock, HolderDelaysTheMergeWhichAppendsAfterItsChange) {
  write_file("worktodo.txt", "Factor=66362159,70,75\n");
  write_file("worktodo.add", "Factor=66362167,60,61\n");
  int state = 1;  // seen at the check before
  LockHolder holder;
  ASSERT_NO_FATAL_FAILURE(holder.start(300, "Factor=66362161,60,61\n"));
  auto start = Clock::now();
  EXPECT_EQ(process_add_file("worktodo.txt", "worktodo.add", &state, 1, 10000), add_file_result::ok);
  EXPECT_GE(ms_since(start), 250);
  EXPECT_EQ(holder.wait(), TOOL_OK) << "the merge touched the holder's lock";
  EXPECT_EQ(state, 0);
  EXPECT_EQ(read_file("worktodo.txt"), "Factor=66362159,70,75\nFactor=66362161,60,61\nFactor=66362167,60,61\n");
  EXPECT_FALSE(exists("worktodo.add"));
  EXPECT_FALSE(exists(kLockName));
}

TEST_F(WorktodoLock, LockNeverReleasedGivesCode7AndNoChange) {
  const std::string content = "// c\nFactor=66362159,70,75\n";
  write_file("worktodo.txt", content);
  LockHolder holder;
  ASSERT_NO_FATAL_FAILURE(holder.start(-1, ""));
  for (int new_bit_min : {0, 71}) {  // clearing and modifying
    auto start = Clock::now();
    EXPECT_EQ(modify_assignment_file("worktodo.txt", 66362159, 70, 75, new_bit_min, 200), rewrite_result::cannot_lock);
    long long waited = ms_since(start);
    EXPECT_GE(waited, 200);
    EXPECT_LT(waited, 2000);
    EXPECT_EQ(read_file("worktodo.txt"), content);
    EXPECT_FALSE(exists(REWRITE_TEMP_NAME));
    EXPECT_TRUE(exists(kLockName)) << "the holder's lock was removed";
  }
  EXPECT_EQ(holder.wait(), TOOL_OK);
  EXPECT_EQ(modify_assignment_file("worktodo.txt", 66362159, 70, 75, 0, 200), rewrite_result::ok);
  EXPECT_EQ(read_file("worktodo.txt"), "// c\n");
}

// A merge that cannot lock is put off to the next check, which merges once the lock is free.
TEST_F(WorktodoLock, LockNeverReleasedPutsTheMergeOff) {
  const std::string content = "Factor=66362159,70,75\n";
  write_file("worktodo.txt", content);
  write_file("worktodo.add", "Factor=66362167,60,61\n");
  int state = 0;
  EXPECT_EQ(process_add_file("worktodo.txt", "worktodo.add", &state, 1, 200), add_file_result::ok);
  ASSERT_EQ(state, 1);
  LockHolder holder;
  ASSERT_NO_FATAL_FAILURE(holder.start(-1, ""));
  for (int check = 0; check < 2; ++check) {
    auto start = Clock::now();
    std::string out = captured_stdout(
        [&] { EXPECT_EQ(process_add_file("worktodo.txt", "worktodo.add", &state, 2, 200), add_file_result::ok); });
    EXPECT_GE(ms_since(start), 200);
    EXPECT_EQ(out,
              "checking for \"worktodo.add\"... found!\n"
              "  -> \"worktodo.txt\" is locked, will try again at next check\n");
    EXPECT_EQ(state, 1);
    EXPECT_EQ(read_file("worktodo.txt"), content);
    EXPECT_EQ(read_file("worktodo.add"), "Factor=66362167,60,61\n");
    EXPECT_TRUE(exists(kLockName));
  }
  EXPECT_EQ(holder.wait(), TOOL_OK);
  EXPECT_EQ(process_add_file("worktodo.txt", "worktodo.add", &state, 1, 200), add_file_result::ok);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(read_file("worktodo.txt"), content + "Factor=66362167,60,61\n");
  EXPECT_FALSE(exists("worktodo.add"));
}

// Prime exponents in the valid range, one per appended assignment.
std::vector<unsigned int> distinct_exponents(int count) {
  std::vector<unsigned int> primes;
  for (unsigned int n = 100003; static_cast<int>(primes.size()) < count; n += 2) {
    bool prime = true;
    for (unsigned int d = 3; d * d <= n; d += 2) {
      if (n % d == 0) {
        prime = false;
        break;
      }
    }
    if (prime) primes.push_back(n);
  }
  return primes;
}

// The tool side of the stress test: appends one assignment per exponent, each under the
// lock, alternately in place and as a rewrite of the whole file through a rename.
int tool_appends(const std::vector<unsigned int>& exponents, unsigned int seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pause_us(0, 3000);
  for (size_t i = 0; i < exponents.size(); ++i) {
    while (true) {
      int fd = open(kLockName, O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd >= 0) {
        close(fd);
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::string line = "Factor=" + std::to_string(exponents[i]) + ",60,61 // from the tool\n";
    if (i % 2 == 0) {
      if (!append_in_place(line)) return TOOL_WRITE_FAILED;
    } else {
      std::ifstream in("worktodo.txt", std::ios::binary);
      std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::ofstream out("tool.tmp", std::ios::binary | std::ios::trunc);
      out << content << line;
      out.close();
      if (!out || rename("tool.tmp", "worktodo.txt") != 0) return TOOL_WRITE_FAILED;
    }
    if (!tool_unlock()) return TOOL_LOCK_STOLEN;
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
  }
  return TOOL_OK;
}

// zorfel clears each assignment it finds while the tool keeps appending: every appended
// assignment is cleared exactly once and none is left or comes back.
TEST_F(WorktodoLock, AppendsDuringClearsLoseNone) {
  const std::vector<unsigned int> exponents = distinct_exponents(400);
  unsigned int seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  write_file("worktodo.txt", "// shared with a tool\n");

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(tool_appends(exponents, seed));

  std::vector<unsigned int> cleared;
  bool tool_done = false;
  int tool_status = 0;
  auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    // Polled before the search, so the last search after the tool's end sees all it wrote.
    if (!tool_done && waitpid(pid, &tool_status, WNOHANG) == pid) tool_done = true;
    unsigned int exponent = 0;
    int bit_min = 0, bit_max = 0;
    const assignment_status found = get_next_assignment("worktodo.txt", &exponent, &bit_min, &bit_max, nullptr, 0);
    if (found == assignment_status::found) {
      ASSERT_EQ(modify_assignment_file("worktodo.txt", exponent, bit_min, bit_max, 0, 5000), rewrite_result::ok);
      cleared.push_back(exponent);
    } else if (tool_done) {
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
  if (!tool_done) {
    kill(pid, SIGKILL);
    waitpid(pid, &tool_status, 0);
    FAIL() << "the tool did not finish in time";
  }
  ASSERT_TRUE(WIFEXITED(tool_status));
  EXPECT_EQ(WEXITSTATUS(tool_status), TOOL_OK) << "the tool's lock was disturbed";

  std::vector<unsigned int> cleared_sorted = cleared;
  std::sort(cleared_sorted.begin(), cleared_sorted.end());
  EXPECT_EQ(std::adjacent_find(cleared_sorted.begin(), cleared_sorted.end()), cleared_sorted.end())
      << "an assignment was cleared twice: a clear was undone";
  EXPECT_EQ(cleared_sorted, exponents) << "an appended assignment was lost";
  EXPECT_EQ(read_file("worktodo.txt"), "// shared with a tool\n");
  EXPECT_FALSE(exists(kLockName));
  printf("%zu assignments appended and cleared\n", cleared.size());
}

// The stop handler's exit removes the lock that a rewrite in progress holds.
TEST_F(WorktodoLock, SignalHandlerRemovesTheHeldLock) {
  write_file("worktodo.txt", "");
  int held[2];
  ASSERT_EQ(pipe(held), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(held[0]);
    signal(SIGTERM, [](int) {
      worktodo_lock_release_in_signal_handler();
      _exit(3);
    });
    if (worktodo_lock_acquire("worktodo.txt", 1000) != worktodo_lock_result::held) _exit(1);
    char byte = 'h';
    if (write(held[1], &byte, 1) != 1) _exit(2);
    for (;;) pause();
  }
  close(held[1]);
  char byte = 0;
  ASSERT_EQ(read(held[0], &byte, 1), 1);
  close(held[0]);
  EXPECT_TRUE(exists(kLockName));
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_FALSE(exists(kLockName));
}

// A lock file that is not this process's own is never removed, by either release.
TEST_F(WorktodoLock, NeverRemovesALockItDoesNotHold) {
  write_file(kLockName, "");
  worktodo_lock_release();
  worktodo_lock_release_in_signal_handler();
  EXPECT_TRUE(exists(kLockName));
  EXPECT_EQ(worktodo_lock_acquire("worktodo.txt", 0), worktodo_lock_result::timed_out);
  worktodo_lock_release_in_signal_handler();
  EXPECT_TRUE(exists(kLockName));

  std::filesystem::remove(kLockName);
  ASSERT_EQ(worktodo_lock_acquire("worktodo.txt", 0), worktodo_lock_result::held);
  worktodo_lock_release();
  EXPECT_FALSE(exists(kLockName));
  write_file(kLockName, "");  // someone else's again
  worktodo_lock_release();
  worktodo_lock_release_in_signal_handler();
  EXPECT_TRUE(exists(kLockName));
}

// A lock that cannot be created at all (no such folder) is reported at once, not waited for,
// and the rewrite then fails the way it always did.
TEST_F(WorktodoLock, UncreatableLockIsNotWaitedFor) {
  auto start = Clock::now();
  EXPECT_EQ(worktodo_lock_acquire("missing/worktodo.txt", 5000), worktodo_lock_result::unavailable);
  EXPECT_EQ(modify_assignment_file("missing/worktodo.txt", 66362159, 70, 71, 0, 5000), rewrite_result::cannot_open);
  EXPECT_LT(ms_since(start), 1000);
  // Nothing is held afterwards: the next lock is taken normally.
  ASSERT_EQ(worktodo_lock_acquire("worktodo.txt", 0), worktodo_lock_result::held);
  worktodo_lock_release();
  EXPECT_FALSE(exists(kLockName));
}

std::string this_host() {
  char host[256];
  if (gethostname(host, sizeof(host)) != 0) return "";
  host[sizeof(host) - 1] = '\0';
  return host;
}

// The pid of a process that has ended and been reaped.
int pid_of_an_ended_process() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

void age_lock_file(int seconds) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, kLockName, times, 0), 0);
}

// zorfel's own lock names its holder.
TEST_F(WorktodoLock, LockFileNamesItsHolder) {
  ASSERT_EQ(worktodo_lock_acquire("worktodo.txt", 0), worktodo_lock_result::held);
  EXPECT_EQ(read_file(kLockName), std::to_string(getpid()) + " " + this_host() + "\n");
  worktodo_lock_release();
}

// A lock left by a killed zorfel of this host, and any lock older than an hour, are
// taken over by the very first attempt (timeout 0), with the warning; the rewrite goes on.
TEST_F(WorktodoLock, StaleLocksAreTakenOverAtOnce) {
  // A zorfel killed while it held the lock.
  write_file("worktodo.txt", "Factor=66362159,70,80\n");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (worktodo_lock_acquire("worktodo.txt", 0) != worktodo_lock_result::held) _exit(1);
    raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(exists(kLockName));

  const struct {
    const char* what;
    bool own_lock;        // false: keep the lock the killed holder left
    std::string content;  // of the lock written instead
    int age_seconds;
    std::string reason;  // empty: the ended holder the content names
  } cases[] = {
      {"killed holder", false, "", 0, "its holder, process " + std::to_string(pid) + " of this host, no longer exists"},
      {"ended holder, old format with host", true, std::to_string(pid_of_an_ended_process()) + " " + this_host() + "\n",
       0, ""},
      // 61 minutes and more: time() may lag the file clock by a second
      {"older than 60 minutes, empty (a tool's)", true, "", 3660, "older than 60 minutes"},
      {"older than 60 minutes, unnamed", true, "x", 3660, "older than 60 minutes"},
      {"older than 60 minutes, live holder (a reused pid)", true, std::to_string(getppid()) + " " + this_host() + "\n",
       7200, "older than 60 minutes"},
      {"older than 60 minutes, other host", true, "1 some-other-host\n", 3700, "older than 60 minutes"},
  };
  int bit_min = 70;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string reason = c.reason;
    if (c.own_lock) write_file(kLockName, c.content);
    if (reason.empty()) {
      reason = "its holder, process " + c.content.substr(0, c.content.find(' ')) + " of this host, no longer exists";
    }
    if (c.age_seconds > 0) {
      ASSERT_NO_FATAL_FAILURE(age_lock_file(c.age_seconds));
    }
    rewrite_result result = rewrite_result::not_found;  // until the call returns
    std::string out = captured_stdout(
        [&] { result = modify_assignment_file("worktodo.txt", 66362159, bit_min, 80, bit_min + 1, 0); });
    EXPECT_EQ(result, rewrite_result::ok);
    EXPECT_EQ(out, "WARNING: removing stale lock \"worktodo.txt.lck\" (" + reason + ")\n");
    ++bit_min;
    EXPECT_EQ(read_file("worktodo.txt"), "Factor=66362159," + std::to_string(bit_min) + ",80\n");
    EXPECT_FALSE(exists(kLockName));
  }
}

// A lock whose holder may be alive is kept for up to an hour, so a tool that holds its
// (empty) lock across slow server calls is waited for: a live process of this host, an
// empty lock of a tool, a process of another host, each just past ten minutes and just
// short of an hour old. The rewrite with a short timeout gives up unchanged.
TEST_F(WorktodoLock, LocksOfLiveOrUnknownHoldersAreKeptForAnHour) {
  const std::string content = "Factor=66362159,70,75\n";
  write_file("worktodo.txt", content);
  for (const std::string& holder : {std::to_string(getppid()) + " " + this_host() + "\n", std::string(""),
                                    std::to_string(pid_of_an_ended_process()) + " some-other-host\n"}) {
    for (int age_seconds : {660, 3540}) {
      SCOPED_TRACE("lock \"" + holder + "\", " + std::to_string(age_seconds) + " s old");
      write_file(kLockName, holder);
      ASSERT_NO_FATAL_FAILURE(age_lock_file(age_seconds));
      rewrite_result result = rewrite_result::not_found;  // until the call returns
      std::string out = captured_stdout(
          [&] { result = modify_assignment_file("worktodo.txt", 66362159, 70, 75, 71, 200); });
      EXPECT_EQ(result, rewrite_result::cannot_lock);
      EXPECT_EQ(out, "");
      ASSERT_TRUE(exists(kLockName));
      EXPECT_EQ(read_file(kLockName), holder);
      EXPECT_EQ(read_file("worktodo.txt"), content);
    }
  }
}

// The waiting lines of an output, each checked against the form; the seconds they name.
std::vector<long long> waiting_lines(const std::string& out, const std::string& holder_text) {
  const std::regex line("waiting for the lock \"worktodo\\.txt\\.lck\" for ([0-9]+) s now \\(" + holder_text + "\\)");
  std::vector<long long> seconds;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    std::string text = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::smatch match;
    EXPECT_TRUE(std::regex_match(text, match, line)) << "not a waiting line: \"" << text << "\"";
    if (!match.empty()) seconds.push_back(std::stoll(match[1].str()));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return seconds;
}

// The rewrite after a stage waits as long as the holder may be alive (here a lock past the
// ten minutes that once made it stale), with a line each report interval, and rewrites
// once the holder is done: a tool's empty lock, and a lock of another host that names it.
TEST_F(WorktodoLock, PatientRewriteWaitsForTheHolderAndSaysSo) {
  static constexpr int kHoldMs = 2500;
  static constexpr int kReportIntervalMs = 1000;
  const struct {
    const char* what;
    bool tool_process;  // a tool stand-in holds it; else a file removed by a thread
    std::string holder_text;
  } cases[] = {
      {"tool's empty lock", true, "it names no holder"},
      {"another host's lock", false, "it names \"1 some-other-host\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("worktodo.txt", "Factor=66362159,70,75\n");
    LockHolder holder;
    std::thread remover;
    if (c.tool_process) {
      ASSERT_NO_FATAL_FAILURE(holder.start(kHoldMs, "Factor=66362161,60,61\n"));
    } else {
      write_file(kLockName, "1 some-other-host\n");
      remover = std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kHoldMs));
        std::filesystem::remove(kLockName);
      });
    }
    ASSERT_NO_FATAL_FAILURE(age_lock_file(660));
    auto start = Clock::now();
    rewrite_result result = rewrite_result::not_found;  // until the call returns
    std::string out = captured_stdout([&] {
      result = modify_assignment_file("worktodo.txt", 66362159, 70, 75, 71, WORKTODO_LOCK_NO_TIME_LIMIT, nullptr,
                                      kReportIntervalMs);
    });
    long long waited_ms = ms_since(start);
    if (remover.joinable()) remover.join();
    EXPECT_EQ(result, rewrite_result::ok);
    EXPECT_GE(waited_ms, kHoldMs - 50);
    if (c.tool_process) {
      EXPECT_EQ(holder.wait(), TOOL_OK) << "the rewrite touched the holder's lock";
      EXPECT_EQ(read_file("worktodo.txt"), "Factor=66362159,71,75\nFactor=66362161,60,61\n");
    } else {
      EXPECT_EQ(read_file("worktodo.txt"), "Factor=66362159,71,75\n");
    }
    EXPECT_FALSE(exists(kLockName));
    // One line per interval waited, each naming the whole seconds waited so far.
    std::vector<long long> seconds = waiting_lines(out, c.holder_text);
    EXPECT_GE(seconds.size(), 1u) << out;
    EXPECT_LE(static_cast<long long>(seconds.size()), waited_ms / kReportIntervalMs) << out;
    for (size_t i = 0; i < seconds.size(); ++i) {
      EXPECT_GE(seconds[i], static_cast<long long>(i + 1)) << out;
      EXPECT_LE(seconds[i], waited_ms / 1000) << out;
    }
  }
}

// A stop request ends a wait for a busy lock (at once, or while it waits) with the file and
// the holder's lock untouched; a free lock is still taken, so a finished stage is written.
TEST_F(WorktodoLock, StopRequestEndsOnlyAWaitForABusyLock) {
  const std::string content = "// c\nFactor=66362159,70,75\n";
  const struct {
    const char* what;
    bool busy;
    int stop_after_ms;  // 0: requested before the rewrite
    rewrite_result result;
  } cases[] = {
      {"stop while waiting", true, 1500, rewrite_result::stopped},
      {"stop before, lock busy", true, 0, rewrite_result::stopped},
      {"stop before, lock free", false, 0, rewrite_result::ok},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("worktodo.txt", content);
    LockHolder holder;
    if (c.busy) {
      ASSERT_NO_FATAL_FAILURE(holder.start(-1, ""));
    }
    std::atomic<int> stop_requests{c.stop_after_ms == 0 ? 1 : 0};
    std::thread requester;
    if (c.stop_after_ms > 0) {
      requester = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.stop_after_ms));
        stop_requests.fetch_add(1);
      });
    }
    // A wait that ignored the stop would never end: after long enough the lock is taken
    // from the holder, which fails the case instead of hanging the test.
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    std::thread watchdog([&] {
      std::unique_lock<std::mutex> lock(mutex);
      if (!returned.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) {
        std::filesystem::remove(kLockName);
      }
    });
    auto start = Clock::now();
    rewrite_result result = rewrite_result::not_found;  // until the call returns
    std::string out = captured_stdout([&] {
      result = modify_assignment_file("worktodo.txt", 66362159, 70, 75, 71, WORKTODO_LOCK_NO_TIME_LIMIT, &stop_requests,
                                      500);
    });
    long long waited_ms = ms_since(start);
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    returned.notify_one();
    watchdog.join();
    if (requester.joinable()) requester.join();
    EXPECT_EQ(result, c.result);
    EXPECT_GE(waited_ms, c.stop_after_ms);
    EXPECT_FALSE(exists(REWRITE_TEMP_NAME));
    if (c.busy) {
      EXPECT_EQ(read_file("worktodo.txt"), content);
      ASSERT_TRUE(exists(kLockName)) << "the holder's lock was removed";
      EXPECT_EQ(read_file(kLockName), "");
      EXPECT_EQ(holder.wait(), TOOL_OK);
      EXPECT_FALSE(exists(kLockName));
      // The wait said so while it went on, and nothing else.
      std::vector<long long> seconds = waiting_lines(out, "it names no holder");
      EXPECT_EQ(seconds.empty(), c.stop_after_ms == 0) << out;
    } else {
      EXPECT_EQ(read_file("worktodo.txt"), "// c\nFactor=66362159,71,75\n");
      EXPECT_EQ(out, "");
    }
    // A stopped wait holds nothing afterwards.
    ASSERT_EQ(worktodo_lock_acquire("worktodo.txt", 0), worktodo_lock_result::held);
    worktodo_lock_release();
    EXPECT_FALSE(exists(kLockName));
  }
}

// A tool that puts a new add file in place (write a temporary file, rename it) under the
// lock, each time with the lines still waiting plus one more, while zorfel merges: every
// line reaches the assignment file exactly once.
TEST_F(WorktodoLock, ToolRenamingNewAddFilesLosesNoLine) {
  const std::vector<unsigned int> exponents = distinct_exponents(150);
  write_file("worktodo.txt", "");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    for (unsigned int exponent : exponents) {
      while (true) {
        int fd = open(kLockName, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
          close(fd);
          break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      std::ifstream in("worktodo.add", std::ios::binary);
      std::string waiting((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::ofstream out("add.tmp", std::ios::binary | std::ios::trunc);
      out << waiting << "Factor=" << exponent << ",60,61\n";
      out.close();
      if (!out || rename("add.tmp", "worktodo.add") != 0) _exit(TOOL_WRITE_FAILED);
      if (!tool_unlock()) _exit(TOOL_LOCK_STOLEN);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    _exit(TOOL_OK);
  }
  int tool_status = 0;
  bool tool_done = false;
  int merges = 0;
  auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    if (!tool_done && waitpid(pid, &tool_status, WNOHANG) == pid) tool_done = true;
    int state = 1;  // every check is a second sighting: merge as often as possible
    ASSERT_EQ(process_add_file("worktodo.txt", "worktodo.add", &state, 0, 5000), add_file_result::ok);
    if (tool_done && !exists("worktodo.add")) break;
    ++merges;
  }
  if (!tool_done) {
    kill(pid, SIGKILL);
    waitpid(pid, &tool_status, 0);
    FAIL() << "the tool did not finish in time";
  }
  ASSERT_TRUE(WIFEXITED(tool_status));
  EXPECT_EQ(WEXITSTATUS(tool_status), TOOL_OK) << "the tool's lock was disturbed";
  std::string expected;
  for (unsigned int exponent : exponents) expected += "Factor=" + std::to_string(exponent) + ",60,61\n";
  EXPECT_EQ(read_file("worktodo.txt"), expected);
  EXPECT_GT(merges, 1);
}

}  // namespace
