// The assignment loop with a recording stand-in for tf(): the stages of each
// assignment, the work file rewritten after each stage, and the ends of the loop.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/tf.h"
#include "app/assignment_loop.h"
#include "config/run_settings.h"
#include "core/device_context.h"
#include "pipeline/stage.h"
#include "work/add_file.h"

namespace {

struct tf_call {
  unsigned int exponent;
  int bit_min, bit_max;
  std::string worktodo;  // the work file as tf() found it
};

std::vector<tf_call> calls;
// What the stand-in returns, call by call (a finished stage without factors when used up).
std::vector<stage_outcome> results;
bool delete_worktodo_in_call = false;
bool results_unwritten_in_call = false;
// The run loop's stop counter, which the stand-in counts an interrupted stage in.
std::atomic<int> stop_requests{0};

constexpr stage_outcome finished(int factors) { return {stage_end::finished, factors, selftest_verdict::passed}; }
constexpr stage_outcome kInterrupted = {stage_end::interrupted, 0, selftest_verdict::passed};
constexpr stage_outcome kError = {stage_end::error, 0, selftest_verdict::passed};

int count_lines(const std::string& text, const std::string& line) {
  int n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) n++;
  return n;
}

std::string read_text(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

stage_outcome tf(const run_settings&, const device_context&, stage_record& stage, const std::atomic<int>* stop,
                 add_file_watch*, int, uint64_t, int, selftest_check) {
  EXPECT_EQ(stop, &stop_requests);
  calls.push_back({stage.exponent, stage.bit_min, stage.bit_max_current, read_text("worktodo.txt")});
  if (delete_worktodo_in_call) remove("worktodo.txt");
  stage.results_unwritten = results_unwritten_in_call ? 1 : 0;
  const size_t i = calls.size() - 1;
  const stage_outcome r = i < results.size() ? results[i] : finished(0);
  if (r.end == stage_end::interrupted) stop_requests.store(1);
  return r;
}

namespace {

class AssignmentLoop : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zorfel-loop-XXXXXX";
    dir_ = mkdtemp(tmpl);
    getcwd(old_dir_, sizeof(old_dir_));
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    calls.clear();
    results.clear();
    delete_worktodo_in_call = false;
    results_unwritten_in_call = false;
    settings_ = run_settings{};
    settings_.verbosity = 0;
    settings_.stages = 1;
    settings_.stop_after_factor = 1;
    device_ = device_context{};
    stage_ = stage_record{};
    add_file_ = add_file_watch{};
    stop_requests.store(0);
    options_ = {0, true, 0, 0, 0};
  }
  void TearDown() override {
    chdir(old_dir_);
    std::string cmd = "rm -rf '" + dir_ + "'";
    system(cmd.c_str());
  }
  void write_worktodo(const std::string& text) {
    std::ofstream f("worktodo.txt", std::ios::binary);
    f << text;
  }
  int run(bool* needs_shutdown) {
    return run_assignments(settings_, device_, &stage_, &add_file_, &stop_requests, &options_, needs_shutdown);
  }

  std::string dir_;
  char old_dir_[4096];
  run_settings settings_;
  device_context device_;
  stage_record stage_;
  add_file_watch add_file_;
  cmdline_options options_;
};

TEST_F(AssignmentLoop, StagesRaiseTheLowerLevelUntilTheLineIsCleared) {
  write_worktodo("Factor=66362159,60,80\n// next\nFactor=66362171,70,72\n");
  bool shutdown = false;
  testing::internal::CaptureStdout();
  EXPECT_EQ(run(&shutdown), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(shutdown);
  ASSERT_EQ(calls.size(), 14u + 2u);
  EXPECT_EQ(calls[0].bit_min, 60);
  EXPECT_EQ(calls[0].bit_max, 67);
  for (int s = 1; s < 14; s++) {
    EXPECT_EQ(calls[s].bit_min, 66 + s);
    EXPECT_EQ(calls[s].bit_max, 67 + s);
    // the file names the remaining levels when the stage starts
    EXPECT_EQ(calls[s].worktodo, "Factor=66362159," + std::to_string(66 + s) + ",80\n// next\nFactor=66362171,70,72\n");
  }
  EXPECT_EQ(calls[14].exponent, 66362171u);
  EXPECT_EQ(calls[14].bit_max, 71);
  EXPECT_EQ(calls[15].worktodo, "// next\nFactor=66362171,71,72\n");
  EXPECT_EQ(read_text("worktodo.txt"), "// next\n");
  EXPECT_NE(out.find("ERROR: get_next_assignment(): no valid assignment found in \"worktodo.txt\"\n"),
            std::string::npos);
}

TEST_F(AssignmentLoop, StopAfterFactorEndsTheAssignmentAfterTheStage) {
  write_worktodo("Factor=66362159,70,74\nFactor=66362171,70,71\n");
  results = {finished(1)};
  bool shutdown = false;
  testing::internal::CaptureStdout();
  EXPECT_EQ(run(&shutdown), 0);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].exponent, 66362171u);
  EXPECT_EQ(calls[1].worktodo, "Factor=66362171,70,71\n");

  // without StopAfterFactor the factor changes nothing
  calls.clear();
  write_worktodo("Factor=66362159,70,74\n");
  settings_.stop_after_factor = 0;
  results = {finished(1)};
  testing::internal::CaptureStdout();
  run(&shutdown);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(calls.size(), 4u);
}

TEST_F(AssignmentLoop, InterruptedStageLeavesTheFileAndEndsNormally) {
  write_worktodo("Factor=66362159,70,74\n");
  results = {finished(0), kInterrupted};
  bool shutdown = false;
  testing::internal::CaptureStdout();
  EXPECT_EQ(run(&shutdown), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(shutdown);
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(read_text("worktodo.txt"), "Factor=66362159,71,74\n");
}

TEST_F(AssignmentLoop, FatalErrorEndsAtOnceWithoutShutdown) {
  write_worktodo("Factor=66362159,70,74\n");
  results = {kError};
  bool shutdown = true;
  EXPECT_EQ(run(&shutdown), 1);
  EXPECT_FALSE(shutdown);
  EXPECT_EQ(read_text("worktodo.txt"), "Factor=66362159,70,74\n");
}

// ... ends the run with exit code 1 right after that stage: a further stage of the same
// exponent would replace the checkpoint whose mark keeps the finished stage from being
// tested and recorded again at the next start.
TEST_F(AssignmentLoop, FailedRewriteEndsTheRunAfterThatStage) {
  write_worktodo("Factor=66362159,70,73\nFactor=66362171,70,71\n");
  delete_worktodo_in_call = true;
  bool shutdown = false;
  testing::internal::CaptureStdout();
  EXPECT_EQ(run(&shutdown), 1);
  EXPECT_TRUE(shutdown);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(count_lines(out, "ERROR: clear_assignment() / modify_assignment(): can't open \"worktodo.txt\"\n"), 1);
}

// The checkpoint of a finished stage goes only once the work file no longer names the stage.
TEST_F(AssignmentLoop, CheckpointGoesAfterTheRewrite) {
  write_worktodo("Factor=66362159,70,71\n");
  std::ofstream("M66362159.ckp") << "the stage's mark";
  bool shutdown = false;
  testing::internal::CaptureStdout();
  EXPECT_EQ(run(&shutdown), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(read_text("worktodo.txt"), "");
  EXPECT_FALSE(std::ifstream("M66362159.ckp").good());

  // A rewrite that fails keeps it.
  write_worktodo("Factor=66362159,70,71\n");
  std::ofstream("M66362159.ckp") << "the stage's mark";
  delete_worktodo_in_call = true;
  testing::internal::CaptureStdout();
  EXPECT_EQ(run(&shutdown), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(read_text("M66362159.ckp"), "the stage's mark");
}

// Work dropped into worktodo.add is merged when the queue runs dry, however long the
// interval of the regular checks: before a start with an empty queue, and after the last
// assignment. Without the feature (delay 0) the add file stays where it is.
TEST_F(AssignmentLoop, AddFileIsMergedWhenTheQueueRunsDry) {
  struct dry_case {
    const char* what;
    const char* worktodo;  // nullptr: no work file at all
    int add_delay;
    size_t expected_calls;
  };
  const dry_case cases[] = {
      {"empty work file", "", 3600, 1},
      {"no work file", nullptr, 3600, 1},
      {"after the last assignment", "Factor=66362159,70,71\n", 3600, 2},
      {"feature off", "Factor=66362159,70,71\n", 0, 1},
  };
  for (const dry_case& c : cases) {
    SCOPED_TRACE(c.what);
    calls.clear();
    remove("worktodo.txt");
    if (c.worktodo != nullptr) write_worktodo(c.worktodo);
    std::ofstream("worktodo.add") << "Factor=66362171,70,71\n";
    add_file_.delay_seconds = c.add_delay;
    bool shutdown = false;
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(&shutdown), 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(calls.size(), c.expected_calls);
    EXPECT_EQ(calls.back().exponent, c.add_delay > 0 ? 66362171u : 66362159u);
    EXPECT_EQ(std::ifstream("worktodo.add").good(), c.add_delay == 0);
    remove("worktodo.add");
  }
}

TEST_F(AssignmentLoop, CommandLineAssignmentRunsOnceAndTouchesNoFile) {
  options_ = {0, false, 66362159, 70, 72};
  bool shutdown = false;
  testing::internal::CaptureStdout();
  EXPECT_EQ(run(&shutdown), 0);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].bit_min, 71);
  EXPECT_FALSE(std::ifstream("worktodo.txt").good());
  EXPECT_STREQ(stage_.assignment_id, "");
}

// The kernel choice falls back to a CPU-sieve kernel, so the assignment runs, with a
// warning, instead of blocking the queue.
TEST_F(AssignmentLoop, ExponentBelowTheGpuSieveLimitRunsWithTheCpuSieve) {
  write_worktodo("Factor=N/A,1000003,70,71\nFactor=66362159,70,71\n");
  settings_.sieve_on_gpu = 1;
  device_.gpu_sieve_min_exponent = 1055144;
  bool shutdown = false;
  testing::internal::CaptureStdout();
  EXPECT_EQ(run(&shutdown), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(shutdown);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].exponent, 1000003u);
  EXPECT_EQ(calls[1].exponent, 66362159u);
  EXPECT_EQ(out.find("WARNING: GPU sieve requested but current settings don't allow exponents below\n"
                     "         1055144. Using the CPU sieve for M1000003. You can decrease the value of\n"
                     "         GPUSievePrimes in zorfel.ini to lower this limit.\n"),
            0u)
      << out;
  EXPECT_EQ(count_lines(out, "WARNING: GPU sieve"), 1);
  EXPECT_EQ(read_text("worktodo.txt"), "");
}

// A stage whose result records did not reach the files keeps its assignment and ends the
// run with exit code 1 after that stage.
TEST_F(AssignmentLoop, UnwrittenResultsKeepTheAssignmentAndEndTheRun) {
  const std::string work = "Factor=66362159,70,73\nFactor=66362171,70,71\n";
  write_worktodo(work);
  results_unwritten_in_call = true;
  bool shutdown = false;
  testing::internal::CaptureStdout();
  EXPECT_EQ(run(&shutdown), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(shutdown);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(read_text("worktodo.txt"), work);
}

}  // namespace
