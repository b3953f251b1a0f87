// The duration fields of the time report.
#include <gtest/gtest.h>

#include <string>

#include "driver/duration.h"

namespace {

std::string duration(unsigned long long t, unsigned long long e) {
  char text[96];
  format_duration(text, sizeof(text), t, e);
  return text;
}

TEST(Duration, FieldsFollowTheEstimate) {
  struct {
    unsigned long long t, e;
    const char* expected;
  } cases[] = {
      {5000, 5000, " 5.000s"},
      {61000, 61000, " 1m  1.000s"},
      {0, 0, " 0.000s"},
      {59999, 59999, "59.999s"},
      // a duration of exactly a minute, an hour or a day shows that field
      {60000, 60000, " 1m  0.000s"},
      {3600000, 3600000, " 1h  0m  0.000s"},
      {86400000, 86400000, "1d  0h  0m  0.000s"},
      {90061001, 90061001, "1d  1h  1m  1.001s"},
      // after a restart the fields are those of the estimate for the whole stage
      {30000, 90000, " 0m 30.000s"},
      {1000, 4000000, " 0h  0m  1.000s"},
  };
  for (const auto& c : cases) EXPECT_EQ(duration(c.t, c.e), c.expected) << c.t << " " << c.e;
}

}  // namespace
