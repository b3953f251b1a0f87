// The progress line: placeholder expansion, time-left estimate, line ends, piece
// flushing, and the header schedule of print_progress_line().
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/mystuff.h"
#include "output/progress.h"
#include "platform/platform.h"

namespace {

const char* const DEFAULT_HEADER = "Date   Time     Pct    ETA | Exponent    Bits | GHz-d/day    Sieve     Wait";
const char* const DEFAULT_FORMAT = "%d %T  %p %e | %M %l-%u |   %g  %s  %W%%";

// A class of the CPU sieve path whose wait was measured.
void cpu_class(mystuff_t* m, float wait_percent) {
  m->class_sieve = sieve_path::cpu;
  m->wait_measured = true;
  m->wait_percent = wait_percent;
}

// The example run: M66362159 70-71, one class of 10 s done, credit 10, GPU sieve.
std::unique_ptr<mystuff_t> example_record() {
  auto m = std::make_unique<mystuff_t>();
  mystuff_init(m.get());
  m->exponent = 66362159;
  m->bit_min = 70;
  m->bit_max_current = 71;
  m->classes_done = 1;
  m->class_number = 3;
  m->class_msec = 10000;
  m->credit_ghzdays = 10.0;
  m->class_sieve = sieve_path::gpu;
  m->gpu_sieve_primes = 82486;
  m->gpu_sieve_process_size = 16384;
  m->threads_per_grid = 1048576;
  m->sieve_primes = 25000;
  m->work_units = 100;
  std::strcpy(m->progress_header, DEFAULT_HEADER);
  std::strcpy(m->progress_format, DEFAULT_FORMAT);
  return m;
}

struct tm jan31_noon() {
  struct tm t {};
  t.tm_year = 126;
  t.tm_mon = 0;
  t.tm_mday = 31;
  t.tm_hour = 12;
  t.tm_min = 0;
  return t;
}

void collect_piece(void* context, const char* piece) {
  static_cast<std::vector<std::string>*>(context)->push_back(piece);
}

std::vector<std::string> pieces_of(const mystuff_t* m, const struct tm* when) {
  std::vector<std::string> pieces;
  format_progress_line(m, when, collect_piece, &pieces);
  return pieces;
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string all;
  for (const auto& p : pieces) all += p;
  return all;
}

struct line_case {
  const char* what;
  const char* format;
  void (*adjust)(mystuff_t*);
  const char* expected;
};

void no_change(mystuff_t*) {}

const line_case LINE_CASES[] = {
    {"default template", DEFAULT_FORMAT, no_change,
     "Jan 31 12:00    0.1  2h39m | 66362159   70-71 |     90.00    82485    n.a.%\n"},
    {"ETA not shown at 250 ms", "%e", [](mystuff_t* m) { m->class_msec = 250; }, "  n.a.\n"},
    {"ETA at 251 ms, 959 classes left", "%e", [](mystuff_t* m) { m->class_msec = 251; }, " 4m01s\n"},
    {"ETA 3599 s", "%e",
     [](mystuff_t* m) {
       m->classes_done = 959;
       m->class_msec = 3599000;
     },
     "59m59s\n"},
    {"ETA 3600 s", "%e",
     [](mystuff_t* m) {
       m->classes_done = 959;
       m->class_msec = 3600000;
     },
     " 1h00m\n"},
    {"ETA 86400 s", "%e",
     [](mystuff_t* m) {
       m->classes_done = 959;
       m->class_msec = 86400000;
     },
     " 1d00h\n"},
    {"ETA 90061 s", "%e",
     [](mystuff_t* m) {
       m->classes_done = 959;
       m->class_msec = 90061000;
     },
     " 1d01h\n"},
    {"ETA rounds to the nearest second", "%e",
     [](mystuff_t* m) {
       m->classes_done = 959;
       m->class_msec = 59500;
     },
     " 1m00s\n"},
    {"ETA in the full self-test", "%e", [](mystuff_t* m) { m->mode = MODE_SELFTEST_FULL; }, "  n.a.\n"},
    {"GHz-days per day", "%g", no_change, "  90.00\n"},
    {"GHz-days per day in the self-test", "%g", [](mystuff_t* m) { m->mode = MODE_SELFTEST_FULL; }, "   n.a.\n"},
    {"wait not measured", "%W", [](mystuff_t* m) { m->class_sieve = sieve_path::cpu; }, "  n.a.\n"},
    {"wait zero", "%W", [](mystuff_t* m) { cpu_class(m, 0.0f); }, "  0.00\n"},
    {"wait measured", "%W", [](mystuff_t* m) { cpu_class(m, 37.5f); }, " 37.50\n"},
    {"double percent", "100%%", no_change, "100%\n"},
    {"unknown placeholder", "%x", no_change, "%x\n"},
    {"trailing single percent", "done %", no_change, "done %\n"},
    {"no placeholders", "plain | text", no_change, "plain | text\n"},
    {"empty template", "", no_change, "\n"},
    {"CPU path 953 tables", "%n",
     [](mystuff_t* m) {
       cpu_class(m, 5.0f);
       m->work_units = 953;
     },
     "999.29M\n"},
    {"CPU path 954 tables", "%n",
     [](mystuff_t* m) {
       cpu_class(m, 5.0f);
       m->work_units = 954;
     },
     "  1.00G\n"},
    {"GPU path at the million limit", "%n", [](mystuff_t* m) { m->work_units = 61035; }, "1000.00M\n"},
    {"GPU path above the million limit", "%n", [](mystuff_t* m) { m->work_units = 61036; }, "  1.00G\n"},
    {"rate just below the one-decimal limit", "%r",
     [](mystuff_t* m) {
       cpu_class(m, 1.0f);
       m->threads_per_grid = 1000;
       m->work_units = 99998;
       m->class_msec = 100;
     },
     "999.98\n"},
    {"rate just above the one-decimal limit", "%r",
     [](mystuff_t* m) {
       cpu_class(m, 1.0f);
       m->threads_per_grid = 1000;
       m->work_units = 99999;
       m->class_msec = 100;
     },
     "1000.0\n"},
    {"rate on the GPU path", "%r",
     [](mystuff_t* m) {
       m->work_units = 1000;
       m->class_msec = 1000;
     },
     " 16.38\n"},
    {"class time below 100 s", "%t", no_change, "10.000\n"},
    {"class time below 1000 s", "%t", [](mystuff_t* m) { m->class_msec = 100000; }, "100.00\n"},
    {"class time below 10000 s", "%t", [](mystuff_t* m) { m->class_msec = 1000000; }, "1000.0\n"},
    {"class time from 10000 s", "%t", [](mystuff_t* m) { m->class_msec = 10000000; }, " 10000\n"},
    {"sieve depth on the CPU path", "%s", [](mystuff_t* m) { cpu_class(m, 0.5f); }, "  25000\n"},
    {"counters, bits and identities", "%C|%c|%p|%M|%l|%u|%U|%H|%w",
     [](mystuff_t* m) {
       m->class_number = 4619;
       m->classes_done = 480;
       m->bit_min = 9;
       std::strcpy(m->v5_user_id, "alice");
       std::strcpy(m->computer_id, "box1");
     },
     "4619|480| 50.0|66362159  | 9|71|alice|box1|(n.a.)\n"},
    {"all classes done", "%p", [](mystuff_t* m) { m->classes_done = 960; }, "100.0\n"},
    {"compact mode ends in a carriage return", "x", [](mystuff_t* m) { m->print_mode = 1; }, "x\r"},
    {"full self-test in full mode", "x", [](mystuff_t* m) { m->mode = MODE_SELFTEST_FULL; }, "x\n"},
    {"full self-test in compact mode has no line end", "x",
     [](mystuff_t* m) {
       m->mode = MODE_SELFTEST_FULL;
       m->print_mode = 1;
     },
     "x"},
};

TEST(ProgressLine, ExpandsTemplatesExactly) {
  struct tm when = jan31_noon();
  for (const line_case& c : LINE_CASES) {
    SCOPED_TRACE(c.what);
    auto m = example_record();
    std::strcpy(m->progress_format, c.format);
    c.adjust(m.get());
    EXPECT_EQ(joined(pieces_of(m.get(), &when)), c.expected);
  }
}

TEST(ProgressLine, DateAndTimeComeFromTheGivenLocalTime) {
  struct tm when {};
  when.tm_year = 126;
  when.tm_mon = 1;
  when.tm_mday = 5;
  when.tm_hour = 9;
  when.tm_min = 7;
  auto m = example_record();
  std::strcpy(m->progress_format, "%d %T %d");
  EXPECT_EQ(joined(pieces_of(m.get(), &when)), "Feb 05 09:07 Feb 05\n");
}

TEST(ProgressLine, TakesTheLocalTimeWhenNoneIsGiven) {
  auto m = example_record();
  std::strcpy(m->progress_format, "%T");
  time_t before = time(nullptr);
  std::string line = joined(pieces_of(m.get(), nullptr));
  time_t after = time(nullptr);
  std::vector<std::string> allowed;
  for (time_t t = before; t <= after; t++) {
    struct tm local = {};
    ASSERT_TRUE(platform_local_time(t, &local));
    char text[16];
    strftime(text, sizeof(text), "%H:%M\n", &local);
    allowed.push_back(text);
  }
  EXPECT_NE(std::find(allowed.begin(), allowed.end(), line), allowed.end()) << line;
}

TEST(ProgressLine, LongLinesArePassedOnInPiecesThatJoinToTheWholeLine) {
  auto m = example_record();
  std::string format, expected;
  for (int i = 0; i < 62; i++) {
    format += "a%M";  // 3 template characters, 11 output characters
    expected += "a66362159  ";
  }
  ASSERT_LT(format.size(), 250u);
  std::strcpy(m->progress_format, format.c_str());
  struct tm when = jan31_noon();
  std::vector<std::string> pieces = pieces_of(m.get(), &when);
  ASSERT_GE(pieces.size(), 3u);
  for (size_t i = 0; i + 1 < pieces.size(); i++) {
    EXPECT_GT(pieces[i].size(), 200u) << "piece " << i;
    EXPECT_LT(pieces[i].size(), 256u) << "piece " << i;
  }
  EXPECT_EQ(joined(pieces), expected + "\n");
}

TEST(ProgressLine, LooksAtNoMoreThan250TemplateCharacters) {
  auto m = example_record();
  std::string format(250, 'a');
  std::strcpy(m->progress_format, (format + "%M").c_str());
  struct tm when = jan31_noon();
  EXPECT_EQ(joined(pieces_of(m.get(), &when)), format + "\n");
}

// Runs print_progress_line() `lines` times (classes_done counting up) and returns what
// reached standard output; the log file must have received the same bytes.
std::string print_lines(mystuff_t* m, int lines) {
  FILE* log = tmpfile();
  m->log_stream = log;
  testing::internal::CaptureStdout();
  for (int i = 0; i < lines; i++) {
    m->classes_done = i + 1;
    print_progress_line(m);
  }
  std::string console = testing::internal::GetCapturedStdout();
  m->log_stream = nullptr;
  std::string logged;
  rewind(log);
  for (int c; (c = fgetc(log)) != EOF;) logged.push_back(static_cast<char>(c));
  fclose(log);
  EXPECT_EQ(logged, console);
  return console;
}

TEST(ProgressLine, FullModeRepeatsTheHeaderEvery20Lines) {
  auto m = example_record();
  std::strcpy(m->progress_header, "HEAD");
  std::strcpy(m->progress_format, "line %c");
  m->header_countdown = 0;
  std::string expected;
  for (int i = 1; i <= 45; i++) {
    if (i == 1 || i == 21 || i == 41) expected += "HEAD\n";
    char line[32];
    snprintf(line, sizeof(line), "line %3d\n", i);
    expected += line;
  }
  EXPECT_EQ(print_lines(m.get(), 45), expected);
}

TEST(ProgressLine, CompactModePrintsTheHeaderOnce) {
  auto m = example_record();
  std::strcpy(m->progress_header, "HEAD");
  std::strcpy(m->progress_format, "line %c");
  m->print_mode = 1;
  m->header_countdown = 0;
  std::string expected = "HEAD\n";
  for (int i = 1; i <= 45; i++) {
    char line[32];
    snprintf(line, sizeof(line), "line %3d\r", i);
    expected += line;
  }
  EXPECT_EQ(print_lines(m.get(), 45), expected);
}

TEST(ProgressLine, PrintedLongLineEqualsTheFormattedLine) {
  auto m = example_record();
  std::string format;
  for (int i = 0; i < 40; i++) format += "%U|%M";
  std::strcpy(m->v5_user_id, "a-rather-long-user-name");
  std::strcpy(m->progress_format, format.c_str());
  m->header_countdown = 5;
  m->classes_done = 1;
  std::string expected = joined(pieces_of(m.get(), nullptr));
  ASSERT_GT(expected.size(), 600u);
  EXPECT_EQ(print_lines(m.get(), 1), expected);
  EXPECT_EQ(m->header_countdown, 4);
}

TEST(ProgressLine, ShortSelfTestPrintsNothing) {
  auto m = example_record();
  m->mode = MODE_SELFTEST_SHORT;
  m->header_countdown = 0;
  EXPECT_EQ(print_lines(m.get(), 3), "");
  EXPECT_EQ(m->header_countdown, 0);
}

}  // namespace
