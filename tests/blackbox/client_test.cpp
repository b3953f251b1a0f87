// zorfel beside an assignment client in one folder: the client's empty lock held across a
// slow server call, work dropped into worktodo.add, and the checkpoint line the client reads
// to show progress.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>

#include "support/client_pattern.h"
#include "zorfel_process.h"

using namespace blackbox;

namespace {

const char kWork[] = "Factor=66362159,32,33\n";
const char kRecord[] = "found 1 factor for M66362159 from 2^32 to 2^33 [zorfel";
const char kProgress[] = " 66362159   32-33 |";

const std::regex& kClientPattern = client_checkpoint_pattern();

// The elapsed milliseconds of a checkpoint line (its second field from the end).
unsigned long long elapsed_of(const std::string& line) {
  std::smatch m;
  if (!std::regex_match(line, m, kClientPattern)) return 0;
  return std::stoull(m[9].str());
}

// The stage was tested and recorded once, and nothing of it is left in the folder.
void expect_stage_done_once(const std::string& dir) {
  EXPECT_EQ(count_occurrences(read_file(dir + "/results.txt"), kRecord), 1);
  EXPECT_EQ(count_occurrences(read_file(dir + "/results.txt"), "has a factor: 6901664537"), 1);
  EXPECT_EQ(count_occurrences(read_file(dir + "/results.json.txt"), "\"exponent\":66362159"), 1);
  EXPECT_EQ(read_file(dir + "/worktodo.txt"), "");
  EXPECT_FALSE(file_exists(dir + "/M66362159.ckp"));
}

// A stage run with a client's lock (an empty file) held, up to the stage's records.
live_process stage_ending_behind_a_held_lock(const std::string& dir) {
  write_file(dir + "/zorfel.ini", quick_ini("PrintMode=0\n"));
  write_file(dir + "/worktodo.txt", kWork);
  write_file(dir + "/worktodo.txt.lck", "");
  live_process p = start_zorfel(dir, {});
  EXPECT_TRUE(wait_for_output(&p, kRecord, 600)) << p.output;
  return p;
}

// A client's lock: an empty file, held across a server call longer than the minute zorfel
// used to wait. The stage's end waits for it with a line a minute, does not end the
// program, and rewrites the assignment file once it is free: one record.
TEST(Client, LockHeldForMinutesIsWaitedFor) {
  std::string dir = make_scratch_dir("held-lock");
  live_process p = stage_ending_behind_a_held_lock(dir);
  ASSERT_TRUE(wait_for_output(&p, "waiting for the lock \"worktodo.txt.lck\"", 90)) << p.output;
  std::this_thread::sleep_for(std::chrono::seconds(8));  // past the old minute of patience
  EXPECT_EQ(kill(p.pid, 0), 0) << "zorfel ended while the lock was held\n" << p.output;
  EXPECT_EQ(read_file(dir + "/worktodo.txt"), kWork);
  EXPECT_TRUE(file_exists(dir + "/worktodo.txt.lck")) << "a live lock was broken";
  std::remove((dir + "/worktodo.txt.lck").c_str());
  run_result r = finish(&p);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output.find("can't lock"), std::string::npos) << r.output;
  expect_stage_done_once(dir);
}

// A stop while the finished stage waits for the lock: the program ends, the stage's
// checkpoint marks it done and recorded, and the next start tests no class, writes no
// second record and only rewrites the assignment file.
TEST(Client, StopWhileWaitingForTheLockLeavesOnlyTheRewrite) {
  std::string dir = make_scratch_dir("stop-in-wait");
  live_process p = stage_ending_behind_a_held_lock(dir);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(p.pid, SIGINT);
  run_result stopped = finish(&p);
  EXPECT_EQ(stopped.exit_code, 0) << stopped.output;
  EXPECT_NE(stopped.output.find("stopped while waiting for the lock of \"worktodo.txt\""), std::string::npos)
      << stopped.output;
  EXPECT_EQ(read_file(dir + "/worktodo.txt"), kWork);
  EXPECT_TRUE(file_exists(dir + "/worktodo.txt.lck"));
  const std::string mark = read_file(dir + "/M66362159.ckp");
  EXPECT_TRUE(std::regex_match(mark, kClientPattern)) << mark;
  EXPECT_EQ(mark.rfind("M66362159 32 33 4620 0.23-beta: 4620 1 \"6901664537\" ", 0), 0u) << mark;

  std::remove((dir + "/worktodo.txt.lck").c_str());
  run_result again = run_zorfel(dir, {});
  EXPECT_EQ(again.exit_code, 0) << again.output;
  EXPECT_NE(again.output.find("found a valid checkpoint file!"), std::string::npos) << again.output;
  EXPECT_EQ(count_occurrences(again.output, kProgress), 0) << "a class was tested again\n" << again.output;
  expect_stage_done_once(dir);
}

// Work dropped into worktodo.add before the start is done after the queue's last
// assignment, although the regular checks would come only after an hour.
TEST(Client, AddFileIsDoneWhenTheQueueRunsDry) {
  std::string dir = make_scratch_dir("dry-queue");
  write_file(dir + "/zorfel.ini", quick_ini("PrintMode=0\nWorkFileAddDelay=3600\n"));
  write_file(dir + "/worktodo.txt", kWork);
  write_file(dir + "/worktodo.add", "Factor=66362171,32,33\n");
  run_result r = run_zorfel(dir, {});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  const std::string results = read_file(dir + "/results.txt");
  const size_t first = results.find(kRecord);
  const size_t second = results.find("for M66362171 from 2^32 to 2^33");
  ASSERT_NE(first, std::string::npos) << results;
  ASSERT_NE(second, std::string::npos) << results;
  EXPECT_LT(first, second) << "the queue's own assignment comes first";
  EXPECT_EQ(read_file(dir + "/worktodo.txt"), "");
  EXPECT_FALSE(file_exists(dir + "/worktodo.add"));
  EXPECT_NE(r.output.find("ERROR: get_next_assignment(): no valid assignment found in \"worktodo.txt\""),
            std::string::npos);
}

// The checkpoint line of a running stage matches the client's pattern and carries the
// stage's elapsed time, which adds up over restarts.
TEST(Client, CheckpointShowsProgressOverRestarts) {
  std::string dir = make_scratch_dir("progress");
  write_file(dir + "/zorfel.ini", quick_ini("Checkpoints=1\nCheckpointDelay=0\nPrintMode=0\n"));
  unsigned long long last = 0;
  for (int run = 0; run < 2; run++) {
    SCOPED_TRACE(run);
    live_process p = start_zorfel(dir, {"-tf", "66362159", "32", "33"});
    ASSERT_TRUE(wait_for_output(&p, kProgress, 600)) << p.output;
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    kill(p.pid, SIGTERM);
    run_result r = finish(&p);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    ASSERT_EQ(r.output.find(kRecord), std::string::npos) << "the stage must not end before the stop";
    const std::string line = read_file(dir + "/M66362159.ckp");
    EXPECT_TRUE(std::regex_match(line, kClientPattern)) << line;
    const unsigned long long elapsed = elapsed_of(line);
    EXPECT_GT(elapsed, last) << line;
    last = elapsed;
  }
}

}  // namespace
