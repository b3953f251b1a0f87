// The progress line: placeholder expansion, time-left estimate, line ends, piece
// flushing, and the header schedule of print_progress_line().
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "output/console.h"
#include "output/progress.h"
#include "platform/platform.h"

namespace {

const char* const DEFAULT_HEADER = "Date   Time     Pct    ETA | Exponent    Bits | GHz-d/day    Sieve     Wait";
const char* const DEFAULT_FORMAT = "%d %T  %p %e | %M %l-%u |   %g  %s  %W%%";

// What a progress line is made of.
struct line_record {
  // The three inputs of format_progress_line() in one record, so that a table entry can change any
  // of them through a single pointer.
  run_settings settings;
  stage_view stage;
  class_stats stats;
};

// A class of the CPU sieve path (1048576 threads per grid, 25000 sieving primes) whose
// wait was measured.
void cpu_class(line_record* m, float wait_percent) {
  m->stats.sieve = sieve_path::cpu;
  m->stats.candidates_per_unit = 1048576;
  m->stats.sieve_primes = 25000;
  // The flag tells a wait of zero from one not measured: with it 0.0 prints as 0.00, without it
  // the column shows n.a. even on the CPU path.
  m->stats.wait_measured = true;
  m->stats.wait_percent = wait_percent;
}

// The example run: M66362159 70-71, one class of 10 s done, credit 10, GPU sieve
// (82486 primes, 16384 bits per block).
std::unique_ptr<line_record> example_record() {
  // make_unique with empty parentheses value-initializes the record, so fields not set below don't
  // hold leftover memory. The default line follows from these numbers: 1 of 960 classes is 0.1 %,
  // 959 classes of 10 s are 9590 s or 2h39m, and 10 GHz-days * 86400 s / (960 * 10 s) is 90 per
  // day. The GPU path prints one sieving prime fewer than stored, 82485, while the CPU path prints
  // its number as it is.
  auto m = std::make_unique<line_record>();
  m->stage.exponent = 66362159;
  m->stage.bit_min = 70;
  m->stage.bit_max = 71;
  m->stage.classes_done = 1;
  m->stats.class_number = 3;
  m->stats.msec = 10000;
  m->stage.credit_ghzdays = 10.0;
  m->stats.sieve = sieve_path::gpu;
  m->stats.sieve_primes = 82486;
  m->stats.candidates_per_unit = 16384;
  m->stats.work_units = 100;
  std::strcpy(m->settings.progress_header, DEFAULT_HEADER);
  std::strcpy(m->settings.progress_format, DEFAULT_FORMAT);
  return m;
}

struct tm jan31_noon() {
  struct tm t {};
  // struct tm counts years from 1900 and months from 0, so this is January 2026.
  t.tm_year = 126;
  t.tm_mon = 0;
  t.tm_mday = 31;
  t.tm_hour = 12;
  t.tm_min = 0;
  return t;
}

void collect_piece(void* context, const char* piece) {
  // The context pointer carries the vector. Each piece is copied into a string of its own, so the
  // formatter may reuse its buffer after the call.
  static_cast<std::vector<std::string>*>(context)->push_back(piece);
}

std::vector<std::string> pieces_of(const line_record* m, const struct tm* when) {
  std::vector<std::string> pieces;
  // A null `when` makes the formatter take the current local time. The callback runs during this
  // call, so handing it the address of a local vector is fine.
  format_progress_line(m->settings, m->stage, m->stats, when, collect_piece, &pieces);
  return pieces;
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string all;
  for (const auto& p : pieces) all += p;
  return all;
}

struct line_case {
  const char* what;
  // The test copies `format` into the settings first and calls `adjust` after it, so an adjustment
  // works on the finished example record. Lambdas fit this plain function pointer only while they
  // capture nothing.
  const char* format;
  void (*adjust)(line_record*);
  const char* expected;
};

void no_change(line_record*) {}

// The estimate is classes left times the time of the last class, and needs more than 250 ms to be
// shown: at 251 ms, 959 * 0.251 s = 240.7 s, rounded to 4m01s. Expected texts include the padding
// of each column, so a changed width fails here too.
const line_case LINE_CASES[] = {
    {"default template", DEFAULT_FORMAT, no_change,
     "Jan 31 12:00    0.1  2h39m | 66362159   70-71 |     90.00    82485    n.a.%\n"},
    {"ETA not shown at 250 ms", "%e", [](line_record* m) { m->stats.msec = 250; }, "  n.a.\n"},
    {"ETA at 251 ms, 959 classes left", "%e", [](line_record* m) { m->stats.msec = 251; }, " 4m01s\n"},
    {"ETA 3599 s", "%e",
     [](line_record* m) {
       // With 959 of 960 classes done one class is left, so the class time is itself the estimate.
       // This and the next cases use that to hit the limits between the forms: 3599 s is the last
       // value in minutes and seconds.
       m->stage.classes_done = 959;
       m->stats.msec = 3599000;
     },
     "59m59s\n"},
    {"ETA 3600 s", "%e",
     [](line_record* m) {
       m->stage.classes_done = 959;
       m->stats.msec = 3600000;
     },
     " 1h00m\n"},
    {"ETA 86400 s", "%e",
     [](line_record* m) {
       m->stage.classes_done = 959;
       m->stats.msec = 86400000;
     },
     " 1d00h\n"},
    {"ETA 90061 s", "%e",
     [](line_record* m) {
       // 90061 s is 1 day, 1 hour, 1 minute and 1 second; the day form drops the last two.
       m->stage.classes_done = 959;
       m->stats.msec = 90061000;
     },
     " 1d01h\n"},
    {"ETA rounds to the nearest second", "%e",
     [](line_record* m) {
       // 59.5 s rounds up to 60 s, and the form is chosen after rounding: 1m00s, not 0m60s.
       m->stage.classes_done = 959;
       m->stats.msec = 59500;
     },
     " 1m00s\n"},
    {"ETA in the full self-test", "%e", [](line_record* m) { m->settings.mode = MODE_SELFTEST_FULL; }, "  n.a.\n"},
    {"GHz-days per day", "%g", no_change, "  90.00\n"},
    {"GHz-days per day in the self-test", "%g", [](line_record* m) { m->settings.mode = MODE_SELFTEST_FULL; },
     "   n.a.\n"},
    {"wait not measured", "%W", [](line_record* m) { m->stats.sieve = sieve_path::cpu; }, "  n.a.\n"},
    {"wait zero", "%W", [](line_record* m) { cpu_class(m, 0.0f); }, "  0.00\n"},
    {"wait measured", "%W", [](line_record* m) { cpu_class(m, 37.5f); }, " 37.50\n"},
    {"double percent", "100%%", no_change, "100%\n"},
    {"unknown placeholder", "%x", no_change, "%x\n"},
    {"trailing single percent", "done %", no_change, "done %\n"},
    {"no placeholders", "plain | text", no_change, "plain | text\n"},
    {"empty template", "", no_change, "\n"},
    {"CPU path 953 tables", "%n",
     [](line_record* m) {
       // 953 * 1048576 = 999292928 candidates, still printed in millions.
       cpu_class(m, 5.0f);
       m->stats.work_units = 953;
     },
     "999.29M\n"},
    {"CPU path 954 tables", "%n",
     [](line_record* m) {
       // 954 * 1048576 = 1000341504, past the change to G. The two GPU cases below close in on the
       // limit with smaller steps: 61035 * 16384 = 999997440 stays in millions, though it rounds
       // to 1000.00M, and 61036 * 16384 = 1000013824 does not.
       cpu_class(m, 5.0f);
       m->stats.work_units = 954;
     },
     "  1.00G\n"},
    {"GPU path at the million limit", "%n", [](line_record* m) { m->stats.work_units = 61035; }, "1000.00M\n"},
    {"GPU path above the million limit", "%n", [](line_record* m) { m->stats.work_units = 61036; }, "  1.00G\n"},
    {"rate just below the one-decimal limit", "%r",
     [](line_record* m) {
       // 99998 * 1000 candidates in 0.1 s are 999.98 million per second, which keeps two decimals.
       // One unit more, in the next case, gives 999.99 and already drops to one decimal, printed
       // as 1000.0.
       cpu_class(m, 1.0f);
       m->stats.candidates_per_unit = 1000;
       m->stats.work_units = 99998;
       m->stats.msec = 100;
     },
     "999.98\n"},
    {"rate just above the one-decimal limit", "%r",
     [](line_record* m) {
       cpu_class(m, 1.0f);
       m->stats.candidates_per_unit = 1000;
       m->stats.work_units = 99999;
       m->stats.msec = 100;
     },
     "1000.0\n"},
    {"rate on the GPU path", "%r",
     [](line_record* m) {
       // 1000 blocks of 16384 in one second: 16.384 million per second.
       m->stats.work_units = 1000;
       m->stats.msec = 1000;
     },
     " 16.38\n"},
    {"class time below 100 s", "%t", no_change, "10.000\n"},
    {"class time below 1000 s", "%t", [](line_record* m) { m->stats.msec = 100000; }, "100.00\n"},
    {"class time below 10000 s", "%t", [](line_record* m) { m->stats.msec = 1000000; }, "1000.0\n"},
    {"class time from 10000 s", "%t", [](line_record* m) { m->stats.msec = 10000000; }, " 10000\n"},
    {"sieve depth on the CPU path", "%s", [](line_record* m) { cpu_class(m, 0.5f); }, "  25000\n"},
    {"counters, bits and identities", "%C|%c|%p|%M|%l|%u|%U|%H|%w",
     [](line_record* m) {
       // The class number and the count of classes done are separate values: %C shows 4619, while
       // %c and %p follow the 480 done, half of 960. A bit_min of 9 shows the padding of %l to two
       // characters, and %M is padded on the right to ten.
       m->stats.class_number = 4619;
       m->stage.classes_done = 480;
       m->stage.bit_min = 9;
       std::strcpy(m->settings.v5_user_id, "alice");
       std::strcpy(m->settings.computer_id, "box1");
     },
     "4619|480| 50.0|66362159  | 9|71|alice|box1|(n.a.)\n"},
    {"all classes done", "%p", [](line_record* m) { m->stage.classes_done = 960; }, "100.0\n"},
    {"compact mode ends in a carriage return", "x", [](line_record* m) { m->settings.print_mode = 1; }, "x\r"},
    {"full self-test in full mode", "x", [](line_record* m) { m->settings.mode = MODE_SELFTEST_FULL; }, "x\n"},
    {"full self-test in compact mode has no line end", "x",
     [](line_record* m) {
       // Both settings together are the one case without a line end; compact mode alone gives a
       // carriage return, and the full self-test alone a newline.
       m->settings.mode = MODE_SELFTEST_FULL;
       m->settings.print_mode = 1;
     },
     "x"},
};

TEST(ProgressLine, ExpandsTemplatesExactly) {
  struct tm when = jan31_noon();
  for (const line_case& c : LINE_CASES) {
    SCOPED_TRACE(c.what);
    // A fresh record for each case keeps one case's adjustments out of the next.
    auto m = example_record();
    std::strcpy(m->settings.progress_format, c.format);
    c.adjust(m.get());
    EXPECT_EQ(joined(pieces_of(m.get(), &when)), c.expected);
  }
}

TEST(ProgressLine, DateAndTimeComeFromTheGivenLocalTime) {
  struct tm when {};
  when.tm_year = 126;
  // Month 1 is February. Day, hour and minute are single digits to show the leading zeros, and the
  // second %d shows that a placeholder may be repeated.
  when.tm_mon = 1;
  when.tm_mday = 5;
  when.tm_hour = 9;
  when.tm_min = 7;
  auto m = example_record();
  std::strcpy(m->settings.progress_format, "%d %T %d");
  EXPECT_EQ(joined(pieces_of(m.get(), &when)), "Feb 05 09:07 Feb 05\n");
}

TEST(ProgressLine, TakesTheLocalTimeWhenNoneIsGiven) {
  auto m = example_record();
  std::strcpy(m->settings.progress_format, "%T");
  // The minute may change while the line is made. Clock readings before and after bracket the
  // call, and the text of each second between them is accepted.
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
  // The formatter reads at most 250 template characters, so a longer template would be cut and
  // `expected` would not match. Here 62 * 3 = 186.
  ASSERT_LT(format.size(), 250u);
  std::strcpy(m->settings.progress_format, format.c_str());
  struct tm when = jan31_noon();
  std::vector<std::string> pieces = pieces_of(m.get(), &when);
  // The line has 62 * 11 + 1 = 683 characters; pieces below 256 cannot hold it in fewer than
  // three.
  ASSERT_GE(pieces.size(), 3u);
  // The last piece is left out, since it holds whatever remains and may be short.
  for (size_t i = 0; i + 1 < pieces.size(); i++) {
    EXPECT_GT(pieces[i].size(), 200u) << "piece " << i;
    EXPECT_LT(pieces[i].size(), 256u) << "piece " << i;
  }
  EXPECT_EQ(joined(pieces), expected + "\n");
}

TEST(ProgressLine, LooksAtNoMoreThan250TemplateCharacters) {
  auto m = example_record();
  // The letters use up the whole limit, so the %M behind them must neither be expanded nor copied.
  // The line end is still added.
  std::string format(250, 'a');
  std::strcpy(m->settings.progress_format, (format + "%M").c_str());
  struct tm when = jan31_noon();
  EXPECT_EQ(joined(pieces_of(m.get(), &when)), format + "\n");
}

// Runs print_progress_line() `lines` times (classes_done counting up) and returns what
// reached standard output; the log file must have received the same bytes.
std::string print_lines(line_record* m, int lines) {
  FILE* log = tmpfile();
  console_set_log_stream(log);
  testing::internal::CaptureStdout();
  for (int i = 0; i < lines; i++) {
    // Overwrites the caller's classes_done, starting at 1 in each call; "line %c" therefore
    // numbers the lines from 1.
    m->stage.classes_done = i + 1;
    print_progress_line(m->settings, m->stage, m->stats);
  }
  std::string console = testing::internal::GetCapturedStdout();
  // Detach the log before fclose() below, or later console output would go to a closed stream.
  console_set_log_stream(nullptr);
  std::string logged;
  // Needed between writing and reading the same stream, and to read from its first byte.
  rewind(log);
  // `c` is an int so that EOF stays distinct from a byte 0xFF.
  for (int c; (c = fgetc(log)) != EOF;) logged.push_back(static_cast<char>(c));
  fclose(log);
  EXPECT_EQ(logged, console);
  return console;
}

TEST(ProgressLine, FullModeRepeatsTheHeaderEvery20Lines) {
  auto m = example_record();
  std::strcpy(m->settings.progress_header, "HEAD");
  std::strcpy(m->settings.progress_format, "line %c");
  // The header count outlives a single call, so lines printed by an earlier test would shift the
  // schedule without this reset.
  reset_progress_header();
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
  std::strcpy(m->settings.progress_header, "HEAD");
  std::strcpy(m->settings.progress_format, "line %c");
  m->settings.print_mode = 1;
  reset_progress_header();
  // Even in compact mode the header ends in a newline, so the lines that return to the start of
  // their row don't overwrite it.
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
  // 40 * 5 = 200 template characters stay under the limit of 250, while the output is 40 * (23 + 1
  // + 10) characters plus the line end, 1361, and needs several pieces. Without a date or time in
  // the template, the formatted and the printed line can't differ by a clock tick.
  for (int i = 0; i < 40; i++) format += "%U|%M";
  std::strcpy(m->settings.v5_user_id, "a-rather-long-user-name");
  std::strcpy(m->settings.progress_format, format.c_str());
  reset_progress_header();
  print_lines(m.get(), 1);  // the header and a first line: the next line has no header
  // The same value print_lines() will set for its first line, so both lines come from equal
  // records.
  m->stage.classes_done = 1;
  std::string expected = joined(pieces_of(m.get(), nullptr));
  ASSERT_GT(expected.size(), 600u);
  EXPECT_EQ(print_lines(m.get(), 1), expected);
}

TEST(ProgressLine, ShortSelfTestPrintsNothing) {
  auto m = example_record();
  m->settings.mode = MODE_SELFTEST_SHORT;
  reset_progress_header();
  EXPECT_EQ(print_lines(m.get(), 3), "");
  // Nor does it count the lines: the header is still due for the next line of normal work.
  m->settings.mode = MODE_NORMAL;
  std::strcpy(m->settings.progress_header, "HEAD");
  std::strcpy(m->settings.progress_format, "line %c");
  EXPECT_EQ(print_lines(m.get(), 1), "HEAD\nline   1\n");
}

}  // namespace
