// Timer and sleep diagnostics: step statistics of the timer test, the eight sizes and
// repetition counts of the sleep test, and the millisecond rounding of my_usleep().
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "diag/diag.h"
#include "core/timer.h"

namespace {

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

TEST(TimerTest, ShortRunIsMonotonicAndCountsAddUp) {
  const uint64_t duration = 200000;
  timer_test_counts c;
  testing::internal::CaptureStdout();
  run_timer_test_for(duration, &c);
  std::string output = testing::internal::GetCapturedStdout();

  EXPECT_EQ(c.negative_steps, 0u);
  EXPECT_EQ(c.readings, c.negative_steps + c.zero_steps + c.positive_steps);
  EXPECT_GT(c.positive_steps, 1u);
  EXPECT_LE(c.smallest_step, c.biggest_step);
  EXPECT_LT(c.biggest_step, duration);

  // The printed figures are the counted ones, in the fixed format and order.
  char expected[512];
  std::snprintf(expected, sizeof(expected),
                "checking timer functions\n"
                "  %" PRIu64
                " time measurements within ten seconds\n"
                "  negative steps: %" PRIu64
                "\n"
                "  zero steps:     %" PRIu64
                "\n"
                "  positive steps: %" PRIu64
                "\n"
                "  smallest (non-zero) time step: %" PRIu64
                "usec\n"
                "  biggest time step:             %" PRIu64 "usec\n",
                c.readings, c.negative_steps, c.zero_steps, c.positive_steps, c.smallest_step, c.biggest_step);
  EXPECT_EQ(output, expected);
}

TEST(TimerTest, StopsAtTheFirstReadingAtOrAfterTheDuration) {
  const uint64_t duration = 50000;
  usec_timer outer;
  usec_timer_start(&outer);
  timer_test_counts c;
  testing::internal::CaptureStdout();
  run_timer_test_for(duration, &c);
  testing::internal::GetCapturedStdout();
  uint64_t taken = usec_timer_elapsed(&outer);
  EXPECT_GE(taken, duration);
  EXPECT_LT(taken, duration + 1000000);  // generous: a loaded CI machine
}

// Records the sizes it is called with and busy-waits t / 100 microseconds, so every
// measured time is at least that long.
std::map<unsigned long, int> sleep_calls;
void fake_sleep(unsigned long usec) {
  sleep_calls[usec]++;
  usec_timer t;
  usec_timer_start(&t);
  while (usec_timer_elapsed(&t) < usec / 100) {
  }
}

TEST(SleepTest, EightSizesWithTheirRepetitionsAndOrderedFigures) {
  sleep_calls.clear();
  testing::internal::CaptureStdout();
  run_sleep_test_with(fake_sleep);
  std::string output = testing::internal::GetCapturedStdout();

  const std::map<unsigned long, int> expected_calls = {{1000, 1000}, {2000, 500}, {4000, 250}, {8000, 125},
                                                       {16000, 62},  {32000, 31}, {64000, 15}, {128000, 7}};
  EXPECT_EQ(sleep_calls, expected_calls);

  std::vector<std::string> lines = split_lines(output);
  ASSERT_EQ(lines.size(), 8u) << output;
  EXPECT_EQ(lines.front().rfind("my_usleep(  1000):", 0), 0u);
  EXPECT_EQ(lines.back().rfind("my_usleep(128000):", 0), 0u);
  unsigned int t = 1000;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    unsigned int size;
    unsigned long long t_min, t_max, t_avg;
    ASSERT_EQ(std::sscanf(line.c_str(), "my_usleep(%6u): t_min = %6lluus, t_max = %6lluus, t_avg = %6lluus", &size,
                          &t_min, &t_max, &t_avg),
              4);
    char rebuilt[128];
    std::snprintf(rebuilt, sizeof(rebuilt), "my_usleep(%6u): t_min = %6lluus, t_max = %6lluus, t_avg = %6lluus", size,
                  t_min, t_max, t_avg);
    EXPECT_EQ(line, rebuilt);
    EXPECT_EQ(size, t);
    EXPECT_GE(t_min, t / 100);
    EXPECT_LE(t_min, t_avg);
    EXPECT_LE(t_avg, t_max);
    t *= 2;
  }
}

TEST(MyUsleep, WholeMilliseconds) {
  const struct {
    unsigned long usec;
    unsigned long msec;
  } cases[] = {{0, 0}, {1, 0}, {999, 0}, {1000, 1}, {1999, 1}, {2000, 2}, {128000, 128}, {128999, 128}};
  for (const auto& c : cases) EXPECT_EQ(my_usleep_msec(c.usec), c.msec) << c.usec;
}

TEST(MyUsleep, SleepsAtLeastTheWholeMilliseconds) {
  usec_timer t;
  usec_timer_start(&t);
  my_usleep(5999);
  EXPECT_GE(usec_timer_elapsed(&t), 5000u);
}

// Below one millisecond there is no sleep: a real 1 ms sleep would take 1000 us or more
// every time, so most of a few tries must be shorter.
TEST(MyUsleep, BelowOneMillisecondDoesNotSleep) {
  int short_tries = 0;
  for (int i = 0; i < 5; i++) {
    usec_timer t;
    usec_timer_start(&t);
    my_usleep(999);
    if (usec_timer_elapsed(&t) < 1000) short_tries++;
  }
  EXPECT_GE(short_tries, 4);
}

}  // namespace
