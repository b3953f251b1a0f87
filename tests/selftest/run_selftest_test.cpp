// run_selftest() with a recording stand-in for tf(): which kernels run for which case
// and in what order, the record fields each call sees, the counts, the statistics
// text and the verdicts, and the immediate stop on a stage that ends in an error.
// tf() is defined here, so the driver library's tf object is never linked in;
// kernel_covers() is the real one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "driver/tf.h"
#include "config/run_settings.h"
#include "core/device_context.h"
#include "core/run_modes.h"
#include "output/console.h"
#include "pipeline/stage.h"
#include "selftest/selftest.h"
#include "selftest/selftest_cases.h"

namespace {

// What one tf() call saw.
struct tf_call_t {
  // Copied by value at the time of the call, because the self-test reuses one stage record and the
  // next case overwrites its fields.
  unsigned int exponent;
  int bit_min;
  int bit_max_assigned;
  int bit_max_current;
  int mode;
  // The single class to run, expected to be the case's k modulo 4620.
  int only_class;
  uint64_t k_hint;
  int kernel;
  int testcase;  // from the last "########## testcase" line printed before the call, 0 if none
};

std::vector<tf_call_t> g_calls;
// What the stand-in returns for a call (calls are numbered from 1).
std::function<stage_outcome(const tf_call_t&, int)> g_verdict;

// A stage that ran to its end, so that the verdict counts.
constexpr stage_outcome verdict(selftest_verdict v) { return {stage_end::finished, 0, v}; }
constexpr stage_outcome kPassed = verdict(selftest_verdict::passed);
constexpr stage_outcome kNoFactor = verdict(selftest_verdict::no_factor);
constexpr stage_outcome kWrongFactor = verdict(selftest_verdict::wrong_factor);
// This and the next two carry the verdict passed although the stage did not finish. A self-test
// that read the verdict without looking at the end of the stage would count them as successes, and
// the tests below would fail.
constexpr stage_outcome kInterrupted = {stage_end::interrupted, 0, selftest_verdict::passed};
constexpr stage_outcome kInvalidMode = {stage_end::invalid_mode, 0, selftest_verdict::passed};
constexpr stage_outcome kError = {stage_end::error, 0, selftest_verdict::passed};
// The log stream of the console-and-log printer (an open_memstream).
char* g_log_buf = nullptr;
// The stream updates the buffer pointer and this length on fflush() or fclose(), so both must be
// read only after a flush; the buffer may also move as it grows.
size_t g_log_len = 0;

// Case number of the last line in the log if it is a testcase header, else 0.
int testcase_of_last_log_line(FILE* log) {
  // A full run makes up to 17 calls after one header, so the parsed number is kept for as long as
  // the length stays the same. The start value is the largest size_t, which no log reaches, so the
  // first call always parses.
  static size_t cached_len = static_cast<size_t>(-1);
  static int cached = 0;
  fflush(log);
  if (g_log_len == cached_len) return cached;
  cached_len = g_log_len;
  cached = 0;
  if (g_log_len == 0) return cached;
  // Walks back from the final newline to the character after the one before it. For "a\nbc\n" it
  // goes from index 4 to index 2, the start of "bc".
  size_t start = g_log_len - 1;  // the final '\n'
  while (start > 0 && g_log_buf[start - 1] != '\n') start--;
  int number = 0, total = 0;
  // Both numbers must be read for the line to count as a header: "testcase 12/2867" gives 12,
  // while a line of the statistics gives 0.
  if (std::sscanf(g_log_buf + start, "########## testcase %d/%d ##########\n", &number, &total) == 2) cached = number;
  return cached;
}

}  // namespace

// Stands outside the unnamed namespace because run_selftest() must link to it by its external
// name. It computes nothing: it records the arguments and answers with what the running test asked
// for.
stage_outcome tf(const run_settings& settings, const device_context&, stage_record& stage, const std::atomic<int>*,
                 add_file_watch*, int only_class, uint64_t k_hint, int kernel, selftest_check check) {
  // Without the self-test's check a stage would have no verdict.
  EXPECT_EQ(check, &check_selftest_factor);
  // The values follow the field order of tf_call_t. The last one comes from the log, as tf() is
  // not told the number of its case.
  tf_call_t call{stage.exponent,
                 stage.bit_min,
                 stage.bit_max_assigned,
                 stage.bit_max_current,
                 settings.mode,
                 only_class,
                 k_hint,
                 kernel,
                 testcase_of_last_log_line(console_log_stream())};
  // Stored before the verdict is asked for, so the size passed on is this call's number, starting
  // at 1.
  g_calls.push_back(call);
  return g_verdict ? g_verdict(call, static_cast<int>(g_calls.size())) : kPassed;
}

namespace {

constexpr unsigned int kDefaultGpuSieveMinExponent = 1055144;
// Rows of selftest_cases, counted from 0, in the order in which the simple self-test runs them.
const int kSimpleIndices[] = {2, 25, 57, 70, 88, 106, 1547, 1552, 1556};

// Reads from the start whatever the position, so the stream must be open for reading as well as
// writing, as tmpfile() streams are. The flush comes first so that buffered output is in the file.
std::string read_all(FILE* f) {
  std::string s;
  fflush(f);
  rewind(f);
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) s.append(chunk, n);
  return s;
}

// The records main() passes to the self-test.
struct selftest_records {
  run_settings settings;
  device_context device;
  stage_record stage;
};

// Each test gets fresh records and an empty log stream. A test chooses the sieve with
// use_gpu_sieve(), sets g_verdict if some calls shall not pass, calls run() and then looks at
// g_calls and log_.
class RunSelftest : public ::testing::Test {
 protected:
  // The globals outlive a fixture, so calls and verdicts of an earlier test are dropped here.
  void SetUp() override {
    m_ = selftest_records{};
    log_stream_ = open_memstream(&g_log_buf, &g_log_len);
    ASSERT_NE(log_stream_, nullptr);
    console_set_log_stream(log_stream_);
    // Any recognizable number will do: it shows up in the log only when the self-test fails.
    m_.stage.random_selftest_offset = 1234567;
    g_calls.clear();
    g_verdict = nullptr;
  }
  // The console lets go of the stream before it is closed, so nothing can print to a closed one.
  // The buffer is freed only after fclose(), which still writes to it and then leaves it to the
  // caller.
  void TearDown() override {
    console_set_log_stream(nullptr);
    fclose(log_stream_);
    free(g_log_buf);
    g_log_buf = nullptr;
    g_log_len = 0;
    g_verdict = nullptr;
  }

  // The exponent limit is set in both cases. With the sieve on, a case whose exponent is too small
  // still gets only the kernels below id 10.
  void use_gpu_sieve(bool on) {
    m_.settings.sieve_on_gpu = on ? 1 : 0;
    m_.device.gpu_sieve_min_exponent = kDefaultGpuSieveMinExponent;
  }

  // Runs the self-test as main does (mode 2 for the full, 1 for the simple one) with
  // the console sent to a file; keeps this run's log text and checks the console got the same.
  selftest_result run(selftest_kind kind) {
    m_.settings.mode = kind == selftest_kind::full ? MODE_SELFTEST_FULL : MODE_SELFTEST_SHORT;
    fflush(log_stream_);
    // The stream goes on growing when a test calls run() again, so this run's text starts at the
    // present length. The flush before it makes that length current.
    const size_t log_start = g_log_len;
    FILE* console = tmpfile();
    EXPECT_NE(console, nullptr);
    // Text still buffered from before would otherwise end up in the temporary file and spoil the
    // comparison with the log.
    fflush(stdout);
    const int saved_stdout = dup(1);
    // Redirects descriptor 1 itself and not the FILE, so stdout keeps working unchanged and the
    // saved copy can bring the old target back.
    dup2(fileno(console), 1);
    const selftest_result r = run_selftest(m_.settings, m_.device, m_.stage, kind);
    // Must come before the descriptor is restored, or the last buffered lines would go to the real
    // console and be absent from the file.
    fflush(stdout);
    dup2(saved_stdout, 1);
    close(saved_stdout);
    fflush(log_stream_);
    log_.assign(g_log_buf + log_start, g_log_len - log_start);
    EXPECT_EQ(read_all(console), log_) << "console and log differ";
    fclose(console);
    return r;
  }

  // Kernel ids of the calls for each case of a full run, indexed by table row.
  std::vector<std::vector<int>> kernels_per_case() const {
    std::vector<std::vector<int>> per_case(selftest_case_count);
    for (const tf_call_t& c : g_calls) {
      // EXPECT does not leave the function, so the range is tested again before the number is used
      // as an index. Case numbers start at 1, table rows at 0.
      EXPECT_GE(c.testcase, 1);
      EXPECT_LE(c.testcase, selftest_case_count);
      if (c.testcase >= 1 && c.testcase <= selftest_case_count) per_case[c.testcase - 1].push_back(c.kernel);
    }
    return per_case;
  }

  // Text after the last testcase header (the statistics and the verdict).
  std::string tail_after_headers() const {
    // The 11 characters are ten # and the newline. A header has that sequence only at its end,
    // since its first ten # are followed by a space. Without a header the whole log is returned.
    const size_t at = log_.rfind("##########\n");
    return at == std::string::npos ? log_ : log_.substr(at + 11);
  }

  selftest_records m_;
  FILE* log_stream_ = nullptr;
  std::string log_;
};

// First table row with the bit level and an exponent at or above exponent_min
// (below exponent_limit); -1 if none.
int first_case(int level, unsigned int exponent_min, unsigned int exponent_limit) {
  for (int i = 0; i < selftest_case_count; i++)
    if (selftest_cases[i].bit_level == level && selftest_cases[i].exponent >= exponent_min &&
        selftest_cases[i].exponent < exponent_limit)
      return i;
  return -1;
}

// One row of the table and the exact kernel sequence expected for it. The level and the exponents
// are used only when index is -1.
struct order_case_t {
  const char* what;
  bool gpu_sieve;
  int index;  // table row, or -1: the first row with level and an exponent in the range below
  int level;
  unsigned int exponent_min, exponent_limit;
  std::vector<int> kernels;
};

// Used as the lower bound to find cases that may use the GPU sieve, and as the upper bound to find
// one that may not.
const unsigned int kAbove = kDefaultGpuSieveMinExponent;
const unsigned int kNoLimit = 0xFFFFFFFFu;

// Ids 1 to 9 work without the GPU sieve, 10 to 17 with it; a GPU-sieve id is its counterpart plus
// 8, as with 3 and 11 for 95bit_mul32. The expected order is 10, 11, then 1 to 3, 12 to 17 and 4
// to 9, less those that do not cover the case.
const order_case_t kOrderCases[] = {
    {"level 70, id 1 still takes part", true, 57, 0, 0, 0, {10, 11, 1, 2, 3, 12, 13, 14, 15, 16, 17, 4, 5, 6, 7, 8, 9}},
    {"level 71, no id 1", true, 70, 0, 0, 0, {10, 11, 2, 3, 12, 13, 14, 15, 16, 17, 4, 5, 6, 7, 8, 9}},
    {"level 94, only the 95-bit kernels", true, 1556, 0, 0, 0, {11, 3}},
    {"level 90", true, 1547, 0, 0, 0, {11, 3, 17, 9}},
    {"level 63, below 2^64", true, -1, 63, kAbove, kNoLimit, {10, 11, 1, 2, 3}},
    {"level 64, bit_min too low for 87/88/92", true, -1, 64, kAbove, kNoLimit, {10, 11, 1, 2, 3, 12, 13, 14, 4, 5, 6}},
    {"level 76", true, -1, 76, kAbove, kNoLimit, {11, 3, 13, 14, 15, 16, 17, 5, 6, 7, 8, 9}},
    {"level 78", true, -1, 78, kAbove, kNoLimit, {11, 3, 14, 15, 16, 17, 6, 7, 8, 9}},
    {"level 87", true, -1, 87, kAbove, kNoLimit, {11, 3, 16, 17, 8, 9}},
    {"exponent below the GPU sieve limit", true, -1, 30, 0, kAbove, {1, 2, 3}},
    {"level 70 without GPU sieve", false, 57, 0, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"level 94 without GPU sieve", false, 1556, 0, 0, 0, {3}},
    {"level 30 without GPU sieve", false, -1, 30, 0, kNoLimit, {1, 2, 3}},
};

// One full run for each sieve setting serves all rows of kOrderCases, as the calls are sorted by
// case afterwards.
TEST_F(RunSelftest, FullRunsTheCoveringKernelsOfEachCaseInOrder) {
  for (bool gpu : {true, false}) {
    SCOPED_TRACE(gpu ? "GPU sieve usable" : "GPU sieve off");
    g_calls.clear();
    use_gpu_sieve(gpu);
    ASSERT_EQ(run(selftest_kind::full), selftest_result::passed);
    const std::vector<std::vector<int>> per_case = kernels_per_case();
    for (const order_case_t& oc : kOrderCases) {
      if (oc.gpu_sieve != gpu) continue;
      SCOPED_TRACE(oc.what);
      // A row given by its level is looked up in the table, so it does not depend on where such a
      // case stands.
      const int index = oc.index >= 0 ? oc.index : first_case(oc.level, oc.exponent_min, oc.exponent_limit);
      ASSERT_GE(index, 0) << "no such case in the table";
      EXPECT_EQ(per_case[index], oc.kernels) << "table row " << index;
    }
  }
}

TEST_F(RunSelftest, EveryCallCarriesItsCase) {
  use_gpu_sieve(true);
  ASSERT_EQ(run(selftest_kind::full), selftest_result::passed);
  ASSERT_EQ(g_calls.size(), 27467u);
  std::vector<int> calls_per_case(selftest_case_count, 0);
  int bad = 0;
  for (const tf_call_t& c : g_calls) {
    ASSERT_GE(c.testcase, 1);
    ASSERT_LE(c.testcase, selftest_case_count);
    calls_per_case[c.testcase - 1]++;
    const selftest_case_t& t = selftest_cases[c.testcase - 1];
    // A case covers the one bit level above its own, so both upper limits are bit_level + 1, and
    // it runs only the class that holds the known k.
    const bool ok = c.exponent == t.exponent && c.bit_min == t.bit_level && c.bit_max_assigned == t.bit_level + 1 &&
                    c.bit_max_current == t.bit_level + 1 && c.only_class == static_cast<int>(t.k % 4620) &&
                    c.k_hint == t.k && c.mode == MODE_SELFTEST_FULL;
    // Every bad call is counted, but only the first ten are reported, since one mistake could
    // otherwise print thousands of messages.
    if (!ok && bad++ < 10)
      ADD_FAILURE() << "testcase " << c.testcase << " kernel " << c.kernel << ": exponent " << c.exponent << " bit_min "
                    << c.bit_min << " bit_max_assigned " << c.bit_max_assigned << " bit_max_current "
                    << c.bit_max_current << " class " << c.only_class << " k_hint " << c.k_hint;
  }
  EXPECT_EQ(bad, 0);
  // id 3 covers every level of the table: no case goes untested.
  for (int i = 0; i < selftest_case_count; i++) EXPECT_GE(calls_per_case[i], 1) << "case " << i;
  // The stage keeps the last case.
  const selftest_case_t& last = selftest_cases[selftest_case_count - 1];
  EXPECT_EQ(m_.stage.exponent, last.exponent);
  EXPECT_EQ(m_.stage.bit_min, last.bit_level);
  EXPECT_EQ(m_.stage.bit_max_current, last.bit_level + 1);
}

TEST_F(RunSelftest, FullPrintsOneHeaderPerCaseBeforeItsCalls) {
  use_gpu_sieve(false);
  ASSERT_EQ(run(selftest_kind::full), selftest_result::passed);
  size_t pos = 0;
  for (int i = 1; i <= selftest_case_count; i++) {
    const std::string header = "########## testcase " + std::to_string(i) + "/2867 ##########\n";
    ASSERT_EQ(log_.compare(pos, header.size(), header), 0) << "at case " << i << ": " << log_.substr(pos, 80);
    pos += header.size();
  }
  // The 20 characters are the heading with its newline; it must follow the last header at once.
  EXPECT_EQ(log_.substr(pos, 20), "Selftest statistics\n");
  // Calls come in the order of the cases.
  for (size_t i = 1; i < g_calls.size(); i++) ASSERT_LE(g_calls[i - 1].testcase, g_calls[i].testcase);
}

TEST_F(RunSelftest, SimpleRunsTheNineCasesQuietly) {
  use_gpu_sieve(true);
  ASSERT_EQ(run(selftest_kind::simple), selftest_result::passed);
  // Split the calls into runs of the same case.
  std::vector<std::vector<tf_call_t>> groups;
  for (const tf_call_t& c : g_calls) {
    // A new group starts when k or the exponent changes. The test for an empty list comes first
    // because back() needs an element.
    if (groups.empty() || groups.back().back().k_hint != c.k_hint || groups.back().back().exponent != c.exponent)
      groups.emplace_back();
    groups.back().push_back(c);
  }
  ASSERT_EQ(groups.size(), 9u);
  for (int g = 0; g < 9; g++) {
    const selftest_case_t& t = selftest_cases[kSimpleIndices[g]];
    SCOPED_TRACE("simple case " + std::to_string(kSimpleIndices[g]));
    for (const tf_call_t& c : groups[g]) {
      EXPECT_EQ(c.exponent, t.exponent);
      EXPECT_EQ(c.bit_min, t.bit_level);
      EXPECT_EQ(c.bit_max_current, t.bit_level + 1);
      EXPECT_EQ(c.bit_max_assigned, t.bit_level + 1);
      EXPECT_EQ(c.only_class, static_cast<int>(t.k % 4620));
      EXPECT_EQ(c.k_hint, t.k);
      EXPECT_EQ(c.mode, MODE_SELFTEST_SHORT);
      EXPECT_EQ(c.testcase, 0) << "no testcase line in the simple self-test";
    }
  }
  // Groups 2, 3 and 8 are rows 57, 70 and 1556, whose kernel lists stand in kOrderCases: all 17
  // ids, the same without id 1, and the two 95-bit kernels.
  EXPECT_EQ(groups[2].size(), 17u);  // level 70
  EXPECT_EQ(groups[3].size(), 16u);  // level 71
  EXPECT_EQ(groups[8].size(), 2u);   // level 94
  EXPECT_EQ(log_,
            "Selftest statistics\n"
            "  number of tests           107\n"
            "  successfull tests         107\n"
            "\n"
            "selftest PASSED!\n\n");
}

// The GPU sieve only adds calls: 107 - 55 = 52 in the simple self-test and 27467 - 15362 = 12105
// in the full one.
TEST_F(RunSelftest, NumberOfTests) {
  struct count_case_t {
    selftest_kind kind;
    bool gpu_sieve;
    int tests;
  };
  const count_case_t cases[] = {
      {selftest_kind::simple, false, 55},
      {selftest_kind::simple, true, 107},
      {selftest_kind::full, false, 15362},
      {selftest_kind::full, true, 27467},
  };
  for (const count_case_t& c : cases) {
    SCOPED_TRACE(std::string(c.kind == selftest_kind::full ? "full" : "simple") + (c.gpu_sieve ? ", GPU sieve" : ""));
    g_calls.clear();
    use_gpu_sieve(c.gpu_sieve);
    ASSERT_EQ(run(c.kind), selftest_result::passed);
    EXPECT_EQ(static_cast<int>(g_calls.size()), c.tests);
    const std::string& text = log_;
    const std::string n = std::to_string(c.tests);
    // With no failure the two numbers are equal, and no line for failures may stand between them.
    EXPECT_NE(text.find("  number of tests           " + n + "\n  successfull tests         " + n + "\n"),
              std::string::npos)
        << text.substr(text.size() > 400 ? text.size() - 400 : 0);
    if (!c.gpu_sieve) {
      for (const tf_call_t& call : g_calls) ASSERT_LT(call.kernel, 10) << "GPU-sieve kernel without GPU sieve";
    }
  }
}

// The rows stand in the order of the kernel ids, with UNKNOWN kernel as id 0. The success column
// adds up to the number of tests: the nine rows without _gs give 15362, the eight with it another
// 12105. Kernels that never ran still get a row of zeros.
TEST_F(RunSelftest, FullStatisticsPerKernel) {
  struct statistics_case_t {
    bool gpu_sieve;
    const char* expected;
  };
  const statistics_case_t cases[] = {
      {true,
       "Selftest statistics\n"
       "  number of tests           27467\n"
       "  successfull tests         27467\n"
       "\n"
       "  kernel             | success |   fail\n"
       "  -------------------+---------+-------\n"
       "  UNKNOWN kernel     |      0  |      0\n"
       "  71bit_mul24        |   2544  |      0\n"
       "  75bit_mul32        |   2682  |      0\n"
       "  95bit_mul32        |   2867  |      0\n"
       "  barrett76_mul32    |   1183  |      0\n"
       "  barrett77_mul32    |   1200  |      0\n"
       "  barrett79_mul32    |   1229  |      0\n"
       "  barrett87_mul32    |   1210  |      0\n"
       "  barrett88_mul32    |   1216  |      0\n"
       "  barrett92_mul32    |   1231  |      0\n"
       "  75bit_mul32_gs     |   2414  |      0\n"
       "  95bit_mul32_gs     |   2597  |      0\n"
       "  barrett76_mul32_gs |   1154  |      0\n"
       "  barrett77_mul32_gs |   1169  |      0\n"
       "  barrett79_mul32_gs |   1198  |      0\n"
       "  barrett87_mul32_gs |   1182  |      0\n"
       "  barrett88_mul32_gs |   1188  |      0\n"
       "  barrett92_mul32_gs |   1203  |      0\n"
       "\n"
       "selftest PASSED!\n\n"},
      {false,
       "Selftest statistics\n"
       "  number of tests           15362\n"
       "  successfull tests         15362\n"
       "\n"
       "  kernel             | success |   fail\n"
       "  -------------------+---------+-------\n"
       "  UNKNOWN kernel     |      0  |      0\n"
       "  71bit_mul24        |   2544  |      0\n"
       "  75bit_mul32        |   2682  |      0\n"
       "  95bit_mul32        |   2867  |      0\n"
       "  barrett76_mul32    |   1183  |      0\n"
       "  barrett77_mul32    |   1200  |      0\n"
       "  barrett79_mul32    |   1229  |      0\n"
       "  barrett87_mul32    |   1210  |      0\n"
       "  barrett88_mul32    |   1216  |      0\n"
       "  barrett92_mul32    |   1231  |      0\n"
       "  75bit_mul32_gs     |      0  |      0\n"
       "  95bit_mul32_gs     |      0  |      0\n"
       "  barrett76_mul32_gs |      0  |      0\n"
       "  barrett77_mul32_gs |      0  |      0\n"
       "  barrett79_mul32_gs |      0  |      0\n"
       "  barrett87_mul32_gs |      0  |      0\n"
       "  barrett88_mul32_gs |      0  |      0\n"
       "  barrett92_mul32_gs |      0  |      0\n"
       "\n"
       "selftest PASSED!\n\n"},
  };
  for (const statistics_case_t& sc : cases) {
    SCOPED_TRACE(sc.gpu_sieve ? "GPU sieve usable" : "GPU sieve off");
    use_gpu_sieve(sc.gpu_sieve);
    ASSERT_EQ(run(selftest_kind::full), selftest_result::passed);
    EXPECT_EQ(tail_after_headers(), sc.expected);
  }
}

// Each kind of failure must land in its own line. Ids 11 and 12 have 2597 and 1154 calls, together
// the 3751 unknown ones, and 27467 - 2867 - 1200 - 3751 leaves 19649 successes. In the table all
// three kinds count as fail.
TEST_F(RunSelftest, FullStatisticsWithFailingKernels) {
  use_gpu_sieve(true);
  // id 3 finds nothing, id 5 reports a wrong factor, ids 11 and 12 end without a verdict.
  g_verdict = [](const tf_call_t& c, int) {
    switch (c.kernel) {
      case 3: return kNoFactor;
      case 5: return kWrongFactor;
      case 11: return kInterrupted;
      case 12: return kInvalidMode;
      default: return kPassed;
    }
  };
  EXPECT_EQ(run(selftest_kind::full), selftest_result::failed);
  EXPECT_EQ(tail_after_headers(),
            "Selftest statistics\n"
            "  number of tests           27467\n"
            "  successfull tests         19649\n"
            "  no factor found           2867\n"
            "  wrong factor reported     1200\n"
            "  unknown return value      3751\n"
            "\n"
            "  kernel             | success |   fail\n"
            "  -------------------+---------+-------\n"
            "  UNKNOWN kernel     |      0  |      0\n"
            "  71bit_mul24        |   2544  |      0\n"
            "  75bit_mul32        |   2682  |      0\n"
            "  95bit_mul32        |      0  |   2867\n"
            "  barrett76_mul32    |   1183  |      0\n"
            "  barrett77_mul32    |      0  |   1200\n"
            "  barrett79_mul32    |   1229  |      0\n"
            "  barrett87_mul32    |   1210  |      0\n"
            "  barrett88_mul32    |   1216  |      0\n"
            "  barrett92_mul32    |   1231  |      0\n"
            "  75bit_mul32_gs     |   2414  |      0\n"
            "  95bit_mul32_gs     |      0  |   2597\n"
            "  barrett76_mul32_gs |      0  |   1154\n"
            "  barrett77_mul32_gs |   1169  |      0\n"
            "  barrett79_mul32_gs |   1198  |      0\n"
            "  barrett87_mul32_gs |   1182  |      0\n"
            "  barrett88_mul32_gs |   1188  |      0\n"
            "  barrett92_mul32_gs |   1203  |      0\n"
            "\n"
            "selftest FAILED!\n"
            "  random selftest offset was: 1234567\n"
            "\n");
  // A failure does not stop the run.
  EXPECT_EQ(g_calls.size(), 27467u);
}

// The simple self-test prints the totals without the table of kernels, and a line for a kind of
// failure appears only if that kind occurred.
TEST_F(RunSelftest, SimpleFailureLines) {
  struct failure_case_t {
    const char* what;
    std::function<stage_outcome(const tf_call_t&, int)> verdict;
    int offset;
    const char* expected;
  };
  // Of 55 calls, id 2 takes part in 6, which leaves 49. Level 94 has a single kernel without the
  // GPU sieve, which leaves 54. Every third call makes 55 / 3 = 18 failures and leaves 37.
  const failure_case_t cases[] = {
      {"75-bit kernel finds nothing (levels 67 .. 74)",
       [](const tf_call_t& c, int) { return c.kernel == 2 ? kNoFactor : kPassed; }, 42,
       "Selftest statistics\n"
       "  number of tests           55\n"
       "  successfull tests         49\n"
       "  no factor found           6\n"
       "\n"
       "selftest FAILED!\n"
       "  random selftest offset was: 42\n"
       "\n"},
      {"wrong factor in the level-94 case only",
       [](const tf_call_t& c, int) { return c.bit_min == 94 ? kWrongFactor : kPassed; }, 0,
       "Selftest statistics\n"
       "  number of tests           55\n"
       "  successfull tests         54\n"
       "  wrong factor reported     1\n"
       "\n"
       "selftest FAILED!\n"
       "  random selftest offset was: 0\n"
       "\n"},
      {"every third call ends interrupted", [](const tf_call_t&, int n) { return n % 3 == 0 ? kInterrupted : kPassed; },
       24999999,
       "Selftest statistics\n"
       "  number of tests           55\n"
       "  successfull tests         37\n"
       "  unknown return value      18\n"
       "\n"
       "selftest FAILED!\n"
       "  random selftest offset was: 24999999\n"
       "\n"},
  };
  for (const failure_case_t& fc : cases) {
    SCOPED_TRACE(fc.what);
    g_calls.clear();
    use_gpu_sieve(false);
    // Differs from case to case, zero included, to show that the printed offset is taken from the
    // stage record.
    m_.stage.random_selftest_offset = fc.offset;
    g_verdict = fc.verdict;
    EXPECT_EQ(run(selftest_kind::simple), selftest_result::failed);
    EXPECT_EQ(log_, fc.expected);
    EXPECT_EQ(g_calls.size(), 55u);
  }
}

// Unlike a wrong verdict, an error ends the run: the number of calls equals the failing one, and
// the log holds neither statistics nor a verdict line.
TEST_F(RunSelftest, TfErrorStopsAtOnce) {
  struct error_case_t {
    selftest_kind kind;
    bool gpu_sieve;
    int failing_call;
    const char* expected_log;
  };
  // Call 5 still belongs to case 1, hence the single header. Call 55 is the last of its run, so
  // even there the statistics must not be printed. The simple self-test prints no headers, which
  // leaves its log empty.
  const error_case_t cases[] = {
      {selftest_kind::full, true, 1, "########## testcase 1/2867 ##########\n"},
      {selftest_kind::full, true, 5, "########## testcase 1/2867 ##########\n"},
      {selftest_kind::simple, true, 20, ""},
      {selftest_kind::simple, false, 55, ""},
  };
  for (const error_case_t& ec : cases) {
    SCOPED_TRACE("call " + std::to_string(ec.failing_call));
    g_calls.clear();
    use_gpu_sieve(ec.gpu_sieve);
    const int failing = ec.failing_call;
    g_verdict = [failing](const tf_call_t&, int n) { return n == failing ? kError : kPassed; };
    EXPECT_EQ(run(ec.kind), selftest_result::error);
    EXPECT_EQ(static_cast<int>(g_calls.size()), ec.failing_call);
    EXPECT_EQ(log_, ec.expected_log);
  }
}

// With the error in the very last call all the headers are out already, so only the absence of
// text after the last one shows that the run did not end normally.
TEST_F(RunSelftest, TfErrorInTheLastCallOfTheFullRunPrintsNoStatistics) {
  use_gpu_sieve(true);
  g_verdict = [](const tf_call_t&, int n) { return n == 27467 ? kError : kPassed; };
  EXPECT_EQ(run(selftest_kind::full), selftest_result::error);
  EXPECT_EQ(g_calls.size(), 27467u);
  EXPECT_EQ(tail_after_headers(), "");
  EXPECT_EQ(log_.find("Selftest statistics"), std::string::npos);
}

}  // namespace
