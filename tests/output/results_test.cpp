// Factor lines, overflow lines, result lines and JSON records: the console text and the
// contents of "results.txt" and "results.json.txt" in a scratch folder.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "config/run_settings.h"
#include "output/console.h"
#include "output/results.h"
#include "pipeline/stage.h"
#include "support/scratch_folder.h"

namespace {

// Checks what reporting factors and results puts on the console and into the two results files, by
// running each step in a scratch folder and comparing the text. The fixture holds one pair of
// settings and stage; a test adjusts it, calls report() for factor lines, then records() for the
// closing records, and reads the files back. Factor lines pass through a queue, so they reach the
// file with the write that follows the report. Time stamps differ from run to run, so they are
// checked against the clock and masked before JSON text is compared with fixed text.
const char* const EXAMPLE_FACTOR = "6901664537";
// Occurrences of `needle` in `text`.
int count_lines(const std::string& text, const std::string& needle) {
  int n = 0;
  // The search resumes one character after the last hit, so it counts occurrences, not lines: two
  // hits on one line count twice.
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

const char* const FACTOR_LINE = "M66362159 has a factor: 6901664537 [TF:32:33:zorfel 0.23-beta barrett76_mul32_gs]\n";
// No newline at the end, unlike FACTOR_LINE, so each use adds its own.
const char* const FOUND_ONE = "found 1 factor for M66362159 from 2^32 to 2^33 [zorfel 0.23-beta barrett76_mul32_gs]";
// The "@" is what json_masked() puts in place of the time stamp; the rest is compared character by
// character, key order and spacing included.
const char* const JSON_WITH_FACTOR =
    "{\"exponent\":66362159, \"worktype\":\"TF\", \"status\":\"F\", \"bitlo\":32, \"bithi\":33, "
    "\"rangecomplete\":true, \"factors\":[\"6901664537\"], \"program\":{\"name\":\"zorfel\", "
    "\"version\":\"0.23-beta\", \"subversion\":\"barrett76_mul32_gs\"}, \"timestamp\":\"@\", \"user\":\"alice\", "
    "\"computer\":\"box1\"}\n";
// Without a factor the "factors" key is missing altogether; it does not appear as an empty array.
const char* const JSON_WITHOUT_FACTOR =
    "{\"exponent\":66362159, \"worktype\":\"TF\", \"status\":\"NF\", \"bitlo\":34, \"bithi\":35, "
    "\"rangecomplete\":true, \"program\":{\"name\":\"zorfel\", \"version\":\"0.23-beta\", "
    "\"subversion\":\"barrett76_mul32_gs\"}, \"timestamp\":\"@\", \"user\":\"alice\", \"computer\":\"box1\"}\n";

// The newlines are dropped and a final one adds no empty entry: "a\nb\n" gives 2 lines. An
// unterminated last line counts too.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Seconds since the epoch of a UTC text in `format`, or -1 when it does not parse.
time_t parse_utc(const std::string& text, const char* format) {
  // Zeroed first, because strptime() sets only the fields its format names.
  struct tm t {};
  const char* end = strptime(text.c_str(), format, &t);
  // Text left over after the format counts as a failure too, so a stamp with a suffix is not
  // accepted.
  if (end == nullptr || *end != '\0') return -1;
  // timegm() reads the fields as UTC; mktime() would apply the zone that the fixture sets.
  return timegm(&t);
}

// The settings and the stage the reports are about. Results that cannot be written are
// counted in the stage's results_unwritten by the fixture, as the driver counts them.
struct records_t {
  run_settings settings;
  stage_record stage;
};

// Each test starts from exponent 66362159, bits 32 to 33, with 960 classes done, which the reports
// treat as a complete range. File names without a folder are relative to the scratch folder. The
// time zone belongs to the whole process, so TearDown() must put it back.
class ResultsTest : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    // Local time far from UTC, so a record written in local time shows.
    const char* tz = getenv("TZ");
    had_tz_ = tz != nullptr;
    // Copied before setenv() below, which may invalidate the pointer getenv() returned.
    if (had_tz_) old_tz_ = tz;
    // POSIX zone texts count westward, so -05:30 means 5.5 hours ahead of UTC. A stamp in local
    // time would lie 19800 seconds in the future and fail the upper bound in the time checks.
    setenv("TZ", "ZZZ-05:30", 1);
    // Makes the C library take up the changed variable.
    tzset();
    m_ = std::make_unique<records_t>();
    m_->stage.exponent = 66362159;
    m_->stage.bit_min = 32;
    m_->stage.bit_max_current = 33;
    m_->stage.classes_done = 960;
    std::strcpy(m_->stage.kernel_name, "barrett76_mul32_gs");
    // The lower bound for all stamps of the test, in whole seconds like the stamps themselves.
    started_ = time(nullptr);
  }
  void TearDown() override {
    if (had_tz_)
      setenv("TZ", old_tz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    ScratchFolderTest::TearDown();
  }
  // Unchecked copies, so both texts must fit the arrays in the settings. The "UID: user/computer,
  // " prefix needs both names; with only one set the lines go without it. Empty texts take the
  // identities away again.
  void set_ids(const char* user, const char* computer) {
    std::strcpy(m_->settings.v5_user_id, user);
    std::strcpy(m_->settings.computer_id, computer);
  }
  // A factor reported and its line written, as at the end of a class.
  std::string report(int index, const char* text) {
    testing::internal::CaptureStdout();
    // The index counts from 0. Past the ten factors that get lines, a null text with the total as
    // index asks for the overflow line: 11 gives "1 additional".
    report_factor(m_->settings, view_of(m_->stage), index, text);
    // Still inside the capture, so the ERROR line of a failed write is part of the returned text.
    if (!write_queued_factor_lines(m_->settings, view_of(m_->stage))) m_->stage.results_unwritten++;
    return testing::internal::GetCapturedStdout();
  }
  std::string records(int factors) {
    testing::internal::CaptureStdout();
    if (!write_result_records(m_->settings, view_of(m_->stage), factors)) m_->stage.results_unwritten++;
    return testing::internal::GetCapturedStdout();
  }
  // The records of a stage resumed after all its classes.
  std::string records_again(int factors) {
    testing::internal::CaptureStdout();
    // The last argument marks a resumed stage: a file that already ends with this record does not
    // get it again.
    if (!write_result_records(m_->settings, view_of(m_->stage), factors, true)) m_->stage.results_unwritten++;
    return testing::internal::GetCapturedStdout();
  }
  // The JSON file with the timestamp value replaced by "@", after checking that it is
  // the UTC time of writing.
  std::string json_masked() {
    std::string text = read_file("results.json.txt");
    const std::string key = "\"timestamp\":\"";
    std::string out;
    size_t from = 0;
    // A stamp such as "2026-12-01 09:05:07" has 10 + 1 + 8 = 19 characters; the next search starts
    // behind it.
    for (size_t at; (at = text.find(key, from)) != std::string::npos; from = at + key.size() + 19) {
      std::string stamp = text.substr(at + key.size(), 19);
      time_t when = parse_utc(stamp, "%Y-%m-%d %H:%M:%S");
      // A stamp that does not parse comes back as -1 and fails here.
      EXPECT_GE(when, started_) << stamp;
      EXPECT_LE(when, time(nullptr)) << stamp;
      // strptime() also takes numbers without leading zeros, so the fixed width needs a check of
      // its own.
      EXPECT_TRUE(std::regex_match(stamp, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"))) << stamp;
      out += text.substr(from, at + key.size() - from) + "@";
    }
    // The rest after the last stamp, or the whole text when there was none.
    return out + text.substr(from);
  }
  // Checks that `line` is a time line of the moment of writing, in UTC.
  void expect_time_line(const std::string& line) {
    // 24 characters of time text and two brackets. A failed ASSERT leaves only this helper; the
    // calling test goes on.
    ASSERT_EQ(line.size(), 26u) << line;
    EXPECT_EQ(line.front(), '[');
    EXPECT_EQ(line.back(), ']');
    // %e accepts the space that pads a one-digit day.
    time_t when = parse_utc(line.substr(1, 24), "%a %b %e %H:%M:%S %Y");
    EXPECT_GE(when, started_) << line;
    EXPECT_LE(when, time(nullptr)) << line;
  }

  std::unique_ptr<records_t> m_;
  time_t started_ = 0;
  // Keeps an unset TZ apart from an empty one, so that TearDown() removes the variable instead of
  // setting it to "".
  bool had_tz_ = false;
  std::string old_tz_;
};

TEST_F(ResultsTest, ExampleRunWithOneFactor) {
  // The console line ends after the factor; the bracketed range, program and kernel go to the file
  // only.
  EXPECT_EQ(report(0, EXAMPLE_FACTOR), "M66362159 has a factor: 6901664537\n");
  EXPECT_EQ(read_file("results.txt"), FACTOR_LINE);
  EXPECT_EQ(records(1), std::string(FOUND_ONE) + "\n");
  EXPECT_EQ(read_file("results.txt"), std::string(FACTOR_LINE) + FOUND_ONE + "\n");
}

TEST_F(ResultsTest, ExampleRunsWithIdentitiesGiveTheExampleJsonLines) {
  set_ids("alice", "box1");
  // The list holds its own quotes and commas and goes between the JSON brackets as it stands.
  std::strcpy(m_->stage.factor_list, "\"6901664537\"");
  report(0, EXAMPLE_FACTOR);
  records(1);
  // A second range in the same files: its records must follow those of the first.
  m_->stage.bit_min = 34;
  m_->stage.bit_max_current = 35;
  // Emptied by hand, since the records take the factors from this list and not from the count
  // passed in.
  m_->stage.factor_list[0] = '\0';
  EXPECT_EQ(records(0), "no factor for M66362159 from 2^34 to 2^35 [zorfel 0.23-beta barrett76_mul32_gs]\n");
  EXPECT_EQ(read_file("results.txt"),
            std::string("UID: alice/box1, ") + FACTOR_LINE + "UID: alice/box1, " + FOUND_ONE + "\n" +
                "UID: alice/box1, no factor for M66362159 from 2^34 to 2^35 [zorfel 0.23-beta barrett76_mul32_gs]\n");
  EXPECT_EQ(json_masked(), std::string(JSON_WITH_FACTOR) + JSON_WITHOUT_FACTOR);
}

struct record_case {
  const char* what;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*adjust)(records_t*);
  int factors;
  const char* factor_line;  // results.txt line of report_factor(0, "6901664537")
  const char* result_line;  // results.txt line of write_result_records()
  const char* json_parts;   // "|"-separated texts the JSON line must contain
};

void no_change(records_t*) {}

// Each row changes a freshly reset stage, so rows do not build on each other and their order does
// not matter.
const record_case RECORD_CASES[] = {
    {"two factors say factors", no_change, 2, FACTOR_LINE,
     "found 2 factors for M66362159 from 2^32 to 2^33 [zorfel 0.23-beta barrett76_mul32_gs]\n",
     "\"status\":\"F\"|\"rangecomplete\":true, \"program\""},
    {"StopAfterFactor 2 ended the run early",
     [](records_t* m) {
       // The star behind the upper bit level needs both this setting and fewer classes than the
       // full number; the next two rows each take one of the two away.
       m->settings.stop_after_factor = 2;
       m->stage.classes_done = 500;
     },
     1, "M66362159 has a factor: 6901664537 [TF:32:33*:zorfel 0.23-beta barrett76_mul32_gs]\n",
     "found 1 factor for M66362159 from 2^32 to 2^33 (partially tested) [zorfel 0.23-beta barrett76_mul32_gs]\n",
     "\"rangecomplete\":false, \"program\""},
    {"StopAfterFactor 1 with fewer classes: partial without star",
     [](records_t* m) {
       m->settings.stop_after_factor = 1;
       m->stage.classes_done = 500;
     },
     1, FACTOR_LINE,
     "found 1 factor for M66362159 from 2^32 to 2^33 (partially tested) [zorfel 0.23-beta barrett76_mul32_gs]\n",
     "\"rangecomplete\":false"},
    {"StopAfterFactor 2 with all classes done: no star", [](records_t* m) { m->settings.stop_after_factor = 2; }, 1,
     FACTOR_LINE, "found 1 factor for M66362159 from 2^32 to 2^33 [zorfel 0.23-beta barrett76_mul32_gs]\n",
     "\"rangecomplete\":true"},
    {"one-digit bit levels with a factor",
     [](records_t* m) {
       // One-digit levels are padded to two places in the "found" line and in JSON, but not in the
       // factor line: "2^ 5", "\"bitlo\": 5" and "TF:5:6".
       m->stage.bit_min = 5;
       m->stage.bit_max_current = 6;
     },
     1, "M66362159 has a factor: 6901664537 [TF:5:6:zorfel 0.23-beta barrett76_mul32_gs]\n",
     "found 1 factor for M66362159 from 2^ 5 to 2^ 6 [zorfel 0.23-beta barrett76_mul32_gs]\n",
     "\"bitlo\": 5, \"bithi\": 6, "},
    {"one-digit bit levels without factor",
     [](records_t* m) {
       // The "no factor" line does not pad, while JSON still does: 9 gets a space there and 10
       // does not.
       m->stage.bit_min = 9;
       m->stage.bit_max_current = 10;
     },
     0, "M66362159 has a factor: 6901664537 [TF:9:10:zorfel 0.23-beta barrett76_mul32_gs]\n",
     "no factor for M66362159 from 2^9 to 2^10 [zorfel 0.23-beta barrett76_mul32_gs]\n",
     "\"status\":\"NF\", \"bitlo\": 9, \"bithi\":10, "},
    {"only the user set", [](records_t* m) { std::strcpy(m->settings.v5_user_id, "alice"); }, 0, FACTOR_LINE,
     "no factor for M66362159 from 2^32 to 2^33 [zorfel 0.23-beta barrett76_mul32_gs]\n",
     "\"timestamp\":\"@\", \"user\":\"alice\"}"},
    {"only the computer set", [](records_t* m) { std::strcpy(m->settings.computer_id, "box1"); }, 0, FACTOR_LINE,
     "no factor for M66362159 from 2^32 to 2^33 [zorfel 0.23-beta barrett76_mul32_gs]\n",
     "\"timestamp\":\"@\", \"computer\":\"box1\"}"},
    {"assignment key last",
     [](records_t* m) {
       std::strcpy(m->settings.v5_user_id, "alice");
       std::strcpy(m->settings.computer_id, "box1");
       // The key shows up in the JSON record, as its last member; the expected text lines are
       // without it.
       std::strcpy(m->stage.assignment_id, "0123456789ABCDEF0123456789ABCDEF");
     },
     0, "UID: alice/box1, M66362159 has a factor: 6901664537 [TF:32:33:zorfel 0.23-beta barrett76_mul32_gs]\n",
     "UID: alice/box1, no factor for M66362159 from 2^32 to 2^33 [zorfel 0.23-beta barrett76_mul32_gs]\n",
     "\"user\":\"alice\", \"computer\":\"box1\", \"aid\":\"0123456789ABCDEF0123456789ABCDEF\"}"},
    {"factor list of two", [](records_t* m) { std::strcpy(m->stage.factor_list, "\"123\",\"456\""); }, 2, FACTOR_LINE,
     "found 2 factors for M66362159 from 2^32 to 2^33 [zorfel 0.23-beta barrett76_mul32_gs]\n",
     "\"rangecomplete\":true, \"factors\":[\"123\",\"456\"], \"program\""},
    {"values with JSON specials",
     [](records_t* m) {
       std::strcpy(m->settings.v5_user_id, "al\"ice");
       std::strcpy(m->settings.computer_id, "C:\\box\t1");
       std::strcpy(m->stage.assignment_id, "key\x01\n");
     },
     0, "UID: al\"ice/C:\\box\t1, M66362159 has a factor: 6901664537 [TF:32:33:zorfel 0.23-beta barrett76_mul32_gs]\n",
     "UID: al\"ice/C:\\box\t1, no factor for M66362159 from 2^32 to 2^33 [zorfel 0.23-beta barrett76_mul32_gs]\n",
     "\"user\":\"al\\\"ice\", \"computer\":\"C:\\\\box\\t1\", \"aid\":\"key\\u0001\\n\"}"},
};

TEST_F(ResultsTest, RecordsFollowTheRunState) {
  for (const record_case& c : RECORD_CASES) {
    SCOPED_TRACE(c.what);
    // The rows share one scratch folder, and the writers append, so the files of the row before
    // must go first.
    std::remove("results.txt");
    std::remove("results.json.txt");
    *m_ = records_t{};
    m_->stage.exponent = 66362159;
    m_->stage.bit_min = 32;
    m_->stage.bit_max_current = 33;
    m_->stage.classes_done = 960;
    std::strcpy(m_->stage.kernel_name, "barrett76_mul32_gs");
    c.adjust(m_.get());
    report(0, EXAMPLE_FACTOR);
    records(c.factors);
    EXPECT_EQ(read_file("results.txt"), std::string(c.factor_line) + c.result_line);
    std::string json = json_masked();
    EXPECT_EQ(lines_of(json).size(), 1u) << json;
    EXPECT_EQ(json.back(), '\n');
    std::string parts = c.json_parts;
    // Takes the "|"-separated parts in turn. For "ab|c", of size 4, the bar is at 2, then the end
    // at 4 stands in for a bar, and from = 5 ends the loop.
    for (size_t from = 0; from <= parts.size();) {
      size_t bar = parts.find('|', from);
      if (bar == std::string::npos) bar = parts.size();
      EXPECT_NE(json.find(parts.substr(from, bar - from)), std::string::npos) << parts.substr(from, bar - from) << "\n"
                                                                              << json;
      from = bar + 1;
    }
  }
}

TEST_F(ResultsTest, ConsoleLinesCarryNoUidPrefix) {
  set_ids("alice", "box1");
  EXPECT_EQ(report(0, EXAMPLE_FACTOR), "M66362159 has a factor: 6901664537\n");
  EXPECT_EQ(records(1), std::string(FOUND_ONE) + "\n");
}

TEST_F(ResultsTest, TimeLinesBeforeTheFirstFactorAndBeforeTheResult) {
  m_->settings.time_stamp_in_results = 1;
  report(0, "11");
  report(1, "22");
  report(2, "33");
  records(3);
  std::vector<std::string> lines = lines_of(read_file("results.txt"));
  // An ASSERT, because the lines are indexed below. The six are a time line, three factor lines, a
  // time line and the result: factors after the first get no time line of their own.
  ASSERT_EQ(lines.size(), 6u);
  expect_time_line(lines[0]);
  EXPECT_EQ(lines[1], "M66362159 has a factor: 11 [TF:32:33:zorfel 0.23-beta barrett76_mul32_gs]");
  EXPECT_EQ(lines[2], "M66362159 has a factor: 22 [TF:32:33:zorfel 0.23-beta barrett76_mul32_gs]");
  EXPECT_EQ(lines[3], "M66362159 has a factor: 33 [TF:32:33:zorfel 0.23-beta barrett76_mul32_gs]");
  expect_time_line(lines[4]);
  EXPECT_EQ(lines[5], "found 3 factors for M66362159 from 2^32 to 2^33 [zorfel 0.23-beta barrett76_mul32_gs]");
}

TEST_F(ResultsTest, TimeLineFormat) {
  struct tm t {};
  // struct tm counts years from 1900 and months from 0, so 126 and 11 mean December 2026.
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 1;
  // The expected "Mon" comes from this 1 and is not worked out from the date, so a change of
  // tm_mday must set the weekday along with it, as below.
  t.tm_wday = 1;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  char text[32];
  result_time_text(&t, text);
  // The day is padded with a space here, but with a zero in the JSON form.
  EXPECT_STREQ(text, "Mon Dec  1 09:05:07 2026");
  json_time_text(&t, text);
  EXPECT_STREQ(text, "2026-12-01 09:05:07");
  t.tm_mday = 31;
  t.tm_wday = 4;
  result_time_text(&t, text);
  EXPECT_STREQ(text, "Thu Dec 31 09:05:07 2026");
}

TEST_F(ResultsTest, ElevenFactorsGiveTenLinesAndTheOverflowLine) {
  set_ids("alice", "box1");
  std::string console;
  for (int i = 0; i < 10; i++) console += report(i, std::to_string(1000 + i).c_str());
  // 11 found less 10 shown leaves the 1 in the message.
  console += report(11, nullptr);
  std::vector<std::string> shown = lines_of(console);
  ASSERT_EQ(shown.size(), 11u);
  EXPECT_EQ(shown[9], "M66362159 has a factor: 1009");
  EXPECT_EQ(shown[10], "M66362159: 1 additional factors not shown");
  std::vector<std::string> written = lines_of(read_file("results.txt"));
  ASSERT_EQ(written.size(), 11u);
  EXPECT_EQ(written[10], "UID: alice/box1, M66362159: 1 additional factors not shown");
}

TEST_F(ResultsTest, CompactModeStartsTheFirstFactorOnANewLine) {
  m_->settings.print_mode = 1;
  // The extra newline belongs to index 0 alone; the second factor follows without it.
  EXPECT_EQ(report(0, "11"), "\nM66362159 has a factor: 11\n");
  EXPECT_EQ(report(1, "22"), "M66362159 has a factor: 22\n");
}

TEST_F(ResultsTest, ShortSelfTestPrintsAndWritesNothing) {
  m_->settings.mode = MODE_SELFTEST_SHORT;
  m_->settings.time_stamp_in_results = 1;
  m_->stage.classes_done = 1;
  EXPECT_EQ(report(0, EXAMPLE_FACTOR), "");
  EXPECT_EQ(report(11, nullptr), "");
  EXPECT_EQ(records(1), "");
  // No entry at all: the files must not even be created empty.
  EXPECT_TRUE(entries().empty());
}

TEST_F(ResultsTest, FullSelfTestPrintsButWritesNoFile) {
  m_->settings.mode = MODE_SELFTEST_FULL;
  m_->settings.time_stamp_in_results = 1;
  m_->stage.classes_done = 1;  // a self-test runs one class; it is not a partial run
  EXPECT_EQ(report(0, EXAMPLE_FACTOR), "M66362159 has a factor: 6901664537\n");
  // 12 found less the 10 shown gives 2.
  EXPECT_EQ(report(12, nullptr), "M66362159: 2 additional factors not shown\n");
  EXPECT_EQ(records(1), std::string(FOUND_ONE) + "\n");
  EXPECT_TRUE(entries().empty());
}

// A results file that cannot be written (a folder in its place, a link to a full disk):
// the ERROR line, the failure counted, and the record in neither file, so a later retry
// doubles nothing.
TEST_F(ResultsTest, UnwritableResultsFileGivesTheErrorAndNeitherFileTakesTheRecord) {
  const char kFactorError[] = "ERROR: cannot write the result of M66362159 to \"results.txt\": Is a directory\n";
  // A folder in the file's place makes the open fail for root as well, which permission bits would
  // not.
  ASSERT_EQ(mkdir("results.txt", 0755), 0);
  EXPECT_EQ(report(0, EXAMPLE_FACTOR), std::string("M66362159 has a factor: 6901664537\n") + kFactorError);
  EXPECT_EQ(m_->stage.results_unwritten, 1);
  EXPECT_EQ(records(1), std::string(FOUND_ONE) + "\n" + kFactorError);
  EXPECT_EQ(m_->stage.results_unwritten, 2);
  // An empty JSON file may be left behind, but no record in it.
  EXPECT_FALSE(exists("results.json.txt") && !read_file("results.json.txt").empty());

  // The JSON file on a full disk: the text record already appended is cut off again.
  std::strcpy(m_->settings.results_file, "other.txt");
  // Earlier content shows that the cut goes back to the old length and not to zero.
  write_file("other.txt", "earlier line\n");
  // /dev/full opens normally and fails on writing with "No space left on device", so this reaches
  // the failure after the open.
  ASSERT_EQ(symlink("/dev/full", "full.json"), 0);
  std::strcpy(m_->settings.results_json_file, "full.json");
  m_->stage.results_unwritten = 0;
  EXPECT_EQ(records(0),
            "no factor for M66362159 from 2^32 to 2^33 [zorfel 0.23-beta barrett76_mul32_gs]\n"
            "ERROR: cannot write the result of M66362159 to \"full.json\": No space left on device\n");
  EXPECT_EQ(m_->stage.results_unwritten, 1);
  EXPECT_EQ(read_file("other.txt"), "earlier line\n");

  // The text file on a full disk: the JSON file is not touched.
  std::strcpy(m_->settings.results_file, "full.json");
  std::strcpy(m_->settings.results_json_file, "results.json");
  EXPECT_EQ(records(0),
            "no factor for M66362159 from 2^32 to 2^33 [zorfel 0.23-beta barrett76_mul32_gs]\n"
            "ERROR: cannot write the result of M66362159 to \"full.json\": No space left on device\n");
  EXPECT_EQ(read_file("results.json"), "");
  EXPECT_EQ(m_->stage.results_unwritten, 2);
}

TEST_F(ResultsTest, RecordsAreAppendedToEarlierContent) {
  write_file("results.txt", "earlier line\n");
  write_file("results.json.txt", "{}\n");
  records(0);
  EXPECT_EQ(read_file("results.txt"),
            "earlier line\nno factor for M66362159 from 2^32 to 2^33 [zorfel 0.23-beta barrett76_mul32_gs]\n");
  EXPECT_EQ(lines_of(read_file("results.json.txt")).size(), 2u);
  EXPECT_EQ(read_file("results.json.txt").substr(0, 3), "{}\n");
}

TEST(Results, DiscardMessageGoesToConsoleAndLog) {
  FILE* log = tmpfile();
  ASSERT_NE(log, nullptr);
  console_set_log_stream(log);
  // Pushes out what is still buffered, so that it does not end up in the captured text.
  fflush(stdout);
  testing::internal::CaptureStdout();
  print_discarded_factor("6901664539", 66362159);
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  const std::string expected = "ERROR: discarding incorrect factor 6901664539 reported by the GPU for M66362159\n";
  EXPECT_EQ(out, expected);
  // A stream needs repositioning between writing and reading; this also flushes what was written.
  rewind(log);
  char buffer[256] = {0};
  size_t n = fread(buffer, 1, sizeof(buffer) - 1, log);
  EXPECT_EQ(std::string(buffer, n), expected);
  // Detached before fclose(), or the console would keep a closed stream.
  console_set_log_stream(nullptr);
  fclose(log);
}

// The factor lines of a class reach the file only when the class's checkpoint holds them.
TEST_F(ResultsTest, FactorLinesWaitForTheirWrite) {
  testing::internal::CaptureStdout();
  // Called directly, since report() would write the queue at once.
  report_factor(m_->settings, view_of(m_->stage), 0, "6901664537");
  report_factor(m_->settings, view_of(m_->stage), 1, "9157977943");
  const std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_NE(shown.find("M66362159 has a factor: 6901664537\n"), std::string::npos) << shown;
  EXPECT_FALSE(exists("results.txt"));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(write_queued_factor_lines(m_->settings, view_of(m_->stage)));
  EXPECT_TRUE(write_queued_factor_lines(m_->settings, view_of(m_->stage)));  // the queue is empty now
  // The text is not needed, but the capture must end: GoogleTest allows only one at a time.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(read_file("results.txt"), std::string(FACTOR_LINE) +
                                          "M66362159 has a factor: 9157977943 [TF:32:33:zorfel 0.23-beta "
                                          "barrett76_mul32_gs]\n");
  // A stage that starts afresh drops what an ended one left queued.
  testing::internal::CaptureStdout();
  report_factor(m_->settings, view_of(m_->stage), 0, "6901664537");
  discard_queued_factor_lines();
  EXPECT_TRUE(write_queued_factor_lines(m_->settings, view_of(m_->stage)));
  testing::internal::GetCapturedStdout();
  // The one hit is from the first write; had the dropped line been written, there would be two.
  EXPECT_EQ(count_lines(read_file("results.txt"), "6901664537"), 1);
}

// Restored factors get their lines once: only those the file does not hold yet, with the
// identities' prefix or without it.
TEST_F(ResultsTest, MissingFactorLinesAreWrittenOnce) {
  for (bool with_ids : {false, true}) {
    SCOPED_TRACE(with_ids);
    std::remove("results.txt");
    // The first round runs without identities, as the fixture leaves them unset.
    if (with_ids) set_ids("alice", "box1");
    const std::string prefix = with_ids ? "UID: alice/box1, " : "";
    write_file("results.txt", "older line\n" + prefix + FACTOR_LINE);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(write_missing_factor_lines(m_->settings, view_of(m_->stage), "\"6901664537\",\"9157977943\""));
    // The second call finds both lines in the file and adds none; the empty list after it also
    // succeeds without writing.
    EXPECT_TRUE(write_missing_factor_lines(m_->settings, view_of(m_->stage), "\"6901664537\",\"9157977943\""));
    EXPECT_TRUE(write_missing_factor_lines(m_->settings, view_of(m_->stage), ""));
    testing::internal::GetCapturedStdout();
    const std::string text = read_file("results.txt");
    EXPECT_EQ(text, "older line\n" + prefix + FACTOR_LINE + prefix +
                        "M66362159 has a factor: 9157977943 [TF:32:33:zorfel 0.23-beta barrett76_mul32_gs]\n");
  }
  // The same factor of another range or exponent is not this stage's line.
  std::remove("results.txt");
  set_ids("", "");
  // Both lines name the same factor, one with other bit levels, the other with an exponent that
  // ends in the same digits. A search for the factor or those digits alone would take them for
  // this stage's line.
  write_file("results.txt",
             "M66362159 has a factor: 6901664537 [TF:31:33:zorfel 0.23-beta x]\n"
             "M166362159 has a factor: 6901664537 [TF:32:33:zorfel 0.23-beta x]\n");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(write_missing_factor_lines(m_->settings, view_of(m_->stage), "\"6901664537\""));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(count_lines(read_file("results.txt"), FACTOR_LINE), 1);
}

// A stage resumed after all its classes writes its record only to the files whose last
// line is not that record already (a kill came between the two files, or after both).
TEST_F(ResultsTest, ResumedRecordsAreNotWrittenTwice) {
  records(1);
  const std::string text = read_file("results.txt"), json = read_file("results.json.txt");
  // Stamps have whole seconds, so one second is enough to make them differ.
  sleep(1);  // another time stamp, which the comparison must not see
  records_again(1);
  EXPECT_EQ(read_file("results.txt"), text);
  EXPECT_EQ(read_file("results.json.txt"), json);

  // Only the text file took it: the JSON file gets it now, the text file not again.
  std::remove("results.json.txt");
  records_again(1);
  EXPECT_EQ(read_file("results.txt"), text);
  // The JSON file was removed, so its one record comes from this call.
  EXPECT_EQ(count_lines(read_file("results.json.txt"), "\"exponent\":66362159"), 1);
  // Another record at the end (a later stage): this one is written.
  records_again(2);
  // The needle fits the lines for 1 and for 2 factors, so 2 means one of each.
  EXPECT_EQ(count_lines(read_file("results.txt"), "M66362159 from 2^32 to 2^33"), 2);
  // A stage that ran classes in this run writes its record whatever the files end with.
  records(2);
  // The same record as the last line, yet written again, because records() does not mark the stage
  // as resumed.
  EXPECT_EQ(count_lines(read_file("results.txt"), "found 2 factors"), 2);
}

}  // namespace
