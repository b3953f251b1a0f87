// The settings table: values in effect, warnings and echo lines for whole settings files.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "settings_fixture.h"

namespace {

// Every key set to an accepted value different from its default.
const char* const FULL_FILE =
    "# zorfel settings\n"
    "SievePrimes=30000\n"
    "SievePrimesAdjust=0\n"
    "SievePrimesMin=5000\n"
    "SievePrimesMax=100000\n"
    "NumStreams=4\n"
    "CPUStreams=2\n"
    "GridSize=1\n"
    "SieveOnGPU=1\n"
    "GPUSievePrimes=100000\n"
    "GPUSieveSize=96\n"
    "GPUSieveProcessSize=24\n"
    "Checkpoints=0\n"
    "CheckpointDelay=120\n"
    "WorkFileAddDelay=0\n"
    "Stages=0\n"
    "StopAfterFactor=2\n"
    "PrintMode=1\n"
    "V5UserID=alice\n"
    "ComputerID=box1\n"
    "ProgressHeader=Pct | ETA\n"
    "ProgressFormat=%p | %e\n"
    "AllowSleep=1\n"
    "TimeStampInResults=1\n"
    "HostArithmetic=gpu\n";

// The outcome of one read: the values in effect and the text it printed, warnings and echo lines
// mixed in their printed order.
struct run_result {
  run_settings settings;
  std::string output;
};

// Reads `content` as the settings file at `verbosity`; nullptr means no file at all.
void read_settings_case(const char* content, int verbosity, run_result* result) {
  SettingsFolder folder;
  std::string path = content != nullptr ? folder.write(content) : folder.path("zorfel.ini");
  // Resetting first lets one run_result serve several reads, as in the verbosity 0 test below. The
  // verbosity has to be set after the reset, which would otherwise wipe it.
  result->settings = run_settings{};
  result->settings.verbosity = verbosity;
  // The capture spans just the read. GoogleTest allows one stdout capture at a time, so each start
  // needs its matching GetCapturedStdout() before the next one.
  testing::internal::CaptureStdout();
  int rc = read_settings_from(&result->settings, path.c_str());
  result->output = testing::internal::GetCapturedStdout();
  // Checked after the capture has ended, so that a failure message reaches the test log and not
  // the captured text. The result is 0 for a missing file and for out-of-range values too: bad
  // input shows up as a warning and a replaced value, not as an error code.
  EXPECT_EQ(rc, 0);
}

// Compares the entire output as one string, so a changed word, column width or key order fails the
// test. Where a key has both a warning and an echo line, the warning stands directly above.
// V5UserID, ComputerID and HostArithmetic have no warning when missing, and the two progress texts
// give a warning but no echo at verbosity 1.
TEST(ReadSettings, MissingFileGivesEveryDefaultAndWarning) {
  run_result r;
  read_settings_case(nullptr, 1, &r);
  EXPECT_EQ(r.output,
            "\nRuntime options\n"
            "WARNING: Cannot read SievePrimes from zorfel.ini, using default value (25000)\n"
            "  SievePrimes               25000\n"
            "WARNING: Cannot read SievePrimesAdjust from zorfel.ini, using default value (1)\n"
            "  SievePrimesAdjust         1\n"
            "WARNING: Cannot read SievePrimesMin from zorfel.ini, using min value (2000)\n"
            "  SievePrimesMin            2000\n"
            "WARNING: Cannot read SievePrimesMax from zorfel.ini, using max value (200000)\n"
            "  SievePrimesMax            200000\n"
            "WARNING: Cannot read NumStreams from zorfel.ini, using default value (3)\n"
            "  NumStreams                3\n"
            "WARNING: Cannot read CPUStreams from zorfel.ini, using default value (3)\n"
            "  CPUStreams                3\n"
            "WARNING: Cannot read GridSize from zorfel.ini, using default value (3)\n"
            "  GridSize                  3\n"
            "WARNING: Cannot read SieveOnGPU from zorfel.ini, enabled by default\n"
            "  GPU Sieving               enabled\n"
            "WARNING: Cannot read GPUSievePrimes from zorfel.ini, using default value (82486)\n"
            "  GPUSievePrimes            82486\n"
            "WARNING: Cannot read GPUSieveSize from zorfel.ini, using default value (64)\n"
            "  GPUSieveSize              64Mi bits\n"
            "WARNING: Cannot read GPUSieveProcessSize from zorfel.ini, using default value (16)\n"
            "  GPUSieveProcessSize       16Ki bits\n"
            "WARNING: Cannot read Checkpoints from zorfel.ini, enabled by default\n"
            "  Checkpoints               enabled\n"
            "WARNING: Cannot read CheckpointDelay from zorfel.ini, set to 30s by default\n"
            "  CheckpointDelay           30s\n"
            "WARNING: Cannot read WorkFileAddDelay from zorfel.ini, set to 600s by default\n"
            "  WorkFileAddDelay          600s\n"
            "WARNING: Cannot read Stages from zorfel.ini, enabled by default\n"
            "  Stages                    enabled\n"
            "WARNING: Cannot read StopAfterFactor from zorfel.ini, set to 1 by default\n"
            "  StopAfterFactor           bitlevel\n"
            "WARNING: Cannot read PrintMode from zorfel.ini, set to 0 by default\n"
            "  PrintMode                 full\n"
            "  V5UserID                  (none)\n"
            "  ComputerID                (none)\n"
            "WARNING, no ProgressHeader specified in zorfel.ini, using default\n"
            "WARNING, no ProgressFormat specified in zorfel.ini, using default\n"
            "WARNING: Cannot read AllowSleep from zorfel.ini, set to 0 by default\n"
            "  AllowSleep                no\n"
            "WARNING: Cannot read TimeStampInResults from zorfel.ini, set to 0 by default\n"
            "  TimeStampInResults        no\n"
            "  HostArithmetic            auto\n");
  const run_settings& m = r.settings;
  EXPECT_EQ(m.sieve_primes, 25000);
  EXPECT_EQ(m.sieve_primes_adjust, 1);
  EXPECT_EQ(m.sieve_primes_min, 2000);
  EXPECT_EQ(m.sieve_primes_max, 200000);
  EXPECT_EQ(m.num_streams, 3);
  EXPECT_EQ(m.cpu_streams, 3);
  // GridSize is stored as a thread count, not as the number in the file: 131072 doubled once per
  // step, so the default 3 gives 131072 * 8 = 1048576.
  EXPECT_EQ(m.threads_per_grid_max, 1048576);
  EXPECT_EQ(m.sieve_on_gpu, 1);
  EXPECT_EQ(m.gpu_sieve_primes, 82486);
  // The file counts in Mi bits and the field in bits: 64 becomes 64 * 1048576 = 67108864. The
  // largest accepted size, 128, gives 134217728 and still fits a 32-bit int.
  EXPECT_EQ(m.gpu_sieve_size, 64 << 20);
  EXPECT_EQ(m.gpu_sieve_process_size, 16 << 10);
  EXPECT_EQ(m.checkpoints, 1);
  EXPECT_EQ(m.checkpoint_delay, 30);
  EXPECT_EQ(m.work_file_add_delay, 600);
  EXPECT_EQ(m.stages, 1);
  EXPECT_EQ(m.stop_after_factor, 1);
  EXPECT_EQ(m.print_mode, 0);
  // A missing ID leaves an empty string in the field; the "(none)" in the echo is only how an
  // empty one is printed.
  EXPECT_STREQ(m.v5_user_id, "");
  EXPECT_STREQ(m.computer_id, "");
  EXPECT_STREQ(m.progress_header, "Date   Time     Pct    ETA | Exponent    Bits | GHz-d/day    Sieve     Wait");
  EXPECT_STREQ(m.progress_format, "%d %T  %p %e | %M %l-%u |   %g  %s  %W%%");
  EXPECT_EQ(m.allow_sleep, 0);
  EXPECT_EQ(m.time_stamp_in_results, 0);
  EXPECT_STREQ(m.host_arithmetic, "auto");
}

// The values have to fit each other as well as their own ranges, or a warning would appear: 5000
// <= 30000 <= 100000 for the SievePrimes keys, and 96 Mi bits is a multiple of 24 Ki bits. Texts
// are echoed in quotes at this verbosity, and the GPU Sieving line is absent although the setting
// is on.
TEST(ReadSettings, FullFileAtVerbosityTwoEchoesEveryValueWithoutWarnings) {
  run_result r;
  read_settings_case(FULL_FILE, 2, &r);
  EXPECT_EQ(r.output,
            "\nRuntime options\n"
            "  SievePrimes               30000\n"
            "  SievePrimesAdjust         0\n"
            "  SievePrimesMin            5000\n"
            "  SievePrimesMax            100000\n"
            "  NumStreams                4\n"
            "  CPUStreams                2\n"
            "  GridSize                  1\n"
            "  GPUSievePrimes            100000\n"
            "  GPUSieveSize              96Mi bits\n"
            "  GPUSieveProcessSize       24Ki bits\n"
            "  Checkpoints               disabled\n"
            "  CheckpointDelay           120s\n"
            "  WorkFileAddDelay          disabled\n"
            "  Stages                    disabled\n"
            "  StopAfterFactor           class\n"
            "  PrintMode                 compact\n"
            "  V5UserID                  alice\n"
            "  ComputerID                box1\n"
            "  ProgressHeader            \"Pct | ETA\"\n"
            "  ProgressFormat            \"%p | %e\"\n"
            "  AllowSleep                yes\n"
            "  TimeStampInResults        yes\n"
            "  HostArithmetic            gpu\n");
  const run_settings& m = r.settings;
  EXPECT_EQ(m.sieve_primes, 30000);
  EXPECT_EQ(m.sieve_primes_adjust, 0);
  EXPECT_EQ(m.sieve_primes_min, 5000);
  EXPECT_EQ(m.sieve_primes_max, 100000);
  EXPECT_EQ(m.num_streams, 4);
  EXPECT_EQ(m.cpu_streams, 2);
  EXPECT_EQ(m.threads_per_grid_max, 262144);
  EXPECT_EQ(m.sieve_on_gpu, 1);
  EXPECT_EQ(m.gpu_sieve_primes, 100000);
  EXPECT_EQ(m.gpu_sieve_size, 96 << 20);
  // 24 survives only because GPUSieveSize is 96 here; beside a size of 64 it would be replaced by
  // 16, as the case ProcessSize24With64 shows.
  EXPECT_EQ(m.gpu_sieve_process_size, 24 << 10);
  EXPECT_EQ(m.checkpoints, 0);
  EXPECT_EQ(m.checkpoint_delay, 120);
  // 0 lies below the minimum of 30 seconds but is accepted as a way to switch the delay off, hence
  // "disabled" in the echo.
  EXPECT_EQ(m.work_file_add_delay, 0);
  EXPECT_EQ(m.stages, 0);
  EXPECT_EQ(m.stop_after_factor, 2);
  EXPECT_EQ(m.print_mode, 1);
  EXPECT_STREQ(m.v5_user_id, "alice");
  EXPECT_STREQ(m.computer_id, "box1");
  EXPECT_STREQ(m.host_arithmetic, "gpu");
  EXPECT_STREQ(m.progress_header, "Pct | ETA");
  EXPECT_STREQ(m.progress_format, "%p | %e");
  EXPECT_EQ(m.allow_sleep, 1);
  EXPECT_EQ(m.time_stamp_in_results, 1);
}

TEST(ReadSettings, VerbosityZeroPrintsOnlyWarnings) {
  run_result r;
  // The appended 0 is below the minimum of 1. If the later line counted, a range warning would
  // break the empty output expected next. The temporary string lives until the call returns, which
  // keeps the c_str() pointer valid.
  read_settings_case((std::string(FULL_FILE) + "NumStreams=0\n").c_str(), 0, &r);
  EXPECT_EQ(r.output, "");  // the earlier NumStreams=4 wins, nothing to warn about
  read_settings_case("SievePrimes=1\nStages=7\n", 0, &r);
  // Only warning lines, among them the two range warnings; no heading, no echo.
  EXPECT_EQ(r.output.find("Runtime options"), std::string::npos);
  // Echo lines start with two blanks, so no double blank means no echo. This holds for the
  // warnings expected here; the second line of the "multiple of 8" warning is itself indented, so
  // an input that triggers it would not fit this check.
  EXPECT_EQ(r.output.find("  "), std::string::npos);
  EXPECT_NE(r.output.find("WARNING: Read SievePrimes=1 from zorfel.ini, using min value (2000)\n"), std::string::npos);
  EXPECT_NE(r.output.find("WARNING: Stages must be 0 or 1, enabled by default\n"), std::string::npos);
  // Two kinds of repair side by side: a number out of range moves to the limit it passed (1 to
  // 2000), while a bad switch value goes back to its default (7 to 1).
  EXPECT_EQ(r.settings.sieve_primes, 2000);
  EXPECT_EQ(r.settings.stages, 1);
}

// Verbosity 3 behaves as 2: the GPU Sieving line is only printed at exactly 1.
TEST(ReadSettings, GpuSievingLineOnlyAtVerbosityOne) {
  for (int verbosity : {0, 1, 2, 3}) {
    SCOPED_TRACE(verbosity);
    run_result r;
    read_settings_case(FULL_FILE, verbosity, &r);
    bool shown = r.output.find("  GPU Sieving               enabled\n") != std::string::npos;
    EXPECT_EQ(shown, verbosity == 1);
    bool texts = r.output.find("  ProgressHeader            \"Pct | ETA\"\n") != std::string::npos;
    EXPECT_EQ(texts, verbosity >= 2);
    EXPECT_EQ(r.settings.sieve_on_gpu, 1);
  }
}

// One settings file against the fields it must set and the lines that must (or must not) be printed.
struct table_case {
  // Becomes part of the GoogleTest test name, so it has to be unique in the table and made of
  // letters and digits, without blanks or dashes.
  const char* name;
  // Keys have to start the line and be followed directly by the equals sign: " SievePrimes=5000"
  // and "SievePrimes = 5000" both count as missing. Text after the number is ignored. A line
  // without a usable value is passed over, so abc, 7000, 9000 gives 7000, and an empty V5UserID
  // gives way to a later one. Numbers too large for an int saturate: 99999999999 is read as
  // 2147483647 and then cut to 200000.
  std::string content;
  // Fields to check, each as a pointer to an int member and the value expected in it. Values are
  // in the unit of the field, not of the file, so GPUSieveSize=3 expects 4 << 20. Text fields do
  // not fit this type; their cases leave the list empty and look at the echo.
  std::vector<std::pair<int run_settings::*, int>> fields;
  // Each entry is searched for anywhere in the output, so the order of entries does not matter.
  // Where order does matter, several lines are put in one entry: ProcessSize12 joins both warning
  // lines and the echo, which proves that they follow each other directly.
  std::vector<std::string> printed;
  // Fragments short enough to catch a whole kind of message: "read SievePrimes from" hits the
  // missing-key warning and "Read SievePrimes=" the range warning. The search is case-sensitive,
  // which keeps the two apart.
  std::vector<std::string> not_printed;
};

using F = int run_settings::*;

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const table_case& c, std::ostream* os) { *os << c.name; }

// Holds no state of its own. Each row runs as a separate test with its own run_result, so one row
// cannot influence another.
class SettingsTable : public testing::TestWithParam<table_case> {};

// Some rows depend on more than one key. SievePrimesMin is accepted from 2000 to 199999 and only
// up to SievePrimes; otherwise it drops to 2000, even when it was too large: 5000 beside
// SievePrimes=3000 becomes 2000, not 3000. SievePrimesMax is the mirror image, accepted from 2001
// up and not below SievePrimes, with 200000 as its fallback. With SieveOnGPU=0 the other GPU keys
// have no effect: GPUSievePrimes=5000000 gives no warning and the field holds its default 82486.
TEST_P(SettingsTable, ValuesAndMessages) {
  const table_case& c = GetParam();
  run_result r;
  read_settings_case(c.content.c_str(), 1, &r);
  for (const auto& field : c.fields) EXPECT_EQ(r.settings.*(field.first), field.second) << r.output;
  for (const std::string& line : c.printed)
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
  for (const std::string& line : c.not_printed) EXPECT_EQ(r.output.find(line), std::string::npos) << line;
}

// The GPUSieveProcessSize rows fix the order of three checks. First, a value that is not a
// multiple of 8 is changed: 12 to 8, 20 to 16, 44 to 32 (not 40), -5 to -16. Then the range 8 to
// 32 applies: -16 becomes 8 with a second warning, and 40, which passes the first check, is cut to
// 32. Last, GPUSieveSize has to be a multiple of it in bits: 64 Mi / 24 Ki leaves a remainder,
// giving 16, while 4 Mi / 32 Ki = 128 is accepted.
const table_case TABLE_CASES[] = {
    {"LeadingBlank",
     " SievePrimes=5000\n",
     {{F(&run_settings::sieve_primes), 25000}},
     {"WARNING: Cannot read SievePrimes from zorfel.ini, using default value (25000)\n"},
     {}},
    {"BlanksAroundEquals",
     "SievePrimes = 5000\n",
     {{F(&run_settings::sieve_primes), 25000}},
     {"WARNING: Cannot read SievePrimes from zorfel.ini"},
     {}},
    {"TrailingText",
     "SievePrimes=5000 # more\n",
     {{F(&run_settings::sieve_primes), 5000}},
     {"  SievePrimes               5000\n"},
     {"read SievePrimes from", "Read SievePrimes="}},
    {"FirstUsableLineWins",
     "SievePrimes=abc\nSievePrimes=7000\nSievePrimes=9000\n",
     {{F(&run_settings::sieve_primes), 7000}},
     {"  SievePrimes               7000\n"},
     {"read SievePrimes from", "Read SievePrimes="}},
    {"SievePrimesAboveMax",
     "SievePrimes=250000\n",
     {{F(&run_settings::sieve_primes), 200000}},
     {"WARNING: Read SievePrimes=250000 from zorfel.ini, using max value (200000)\n",
      "  SievePrimes               200000\n"},
     {}},
    {"SievePrimesHugeSaturates",
     "SievePrimes=99999999999\n",
     {{F(&run_settings::sieve_primes), 200000}},
     {"WARNING: Read SievePrimes=2147483647 from zorfel.ini, using max value (200000)\n"},
     {}},
    {"MinAboveSievePrimes",
     "SievePrimes=3000\nSievePrimesMin=5000\nSievePrimesMax=150000\n",
     {{F(&run_settings::sieve_primes), 3000},
      {F(&run_settings::sieve_primes_min), 2000},
      {F(&run_settings::sieve_primes_max), 150000}},
     {"WARNING: Read SievePrimesMin=5000 from zorfel.ini, using min value (2000)\n",
      "  SievePrimesMin            2000\n"},
     {"SievePrimesMax="}},
    {"MinEqualToSievePrimes",
     "SievePrimes=3000\nSievePrimesMin=3000\n",
     {{F(&run_settings::sieve_primes_min), 3000}},
     {},
     {"SievePrimesMin="}},
    {"MinAtUpperLimit",
     "SievePrimes=200000\nSievePrimesMin=199999\nSievePrimesMax=200000\n",
     {{F(&run_settings::sieve_primes_min), 199999}, {F(&run_settings::sieve_primes_max), 200000}},
     {},
     {"SievePrimesMin=", "SievePrimesMax="}},
    {"MinTooLargeAndTooSmall",
     "SievePrimes=200000\nSievePrimesMin=200000\n",
     {{F(&run_settings::sieve_primes_min), 2000}},
     {"WARNING: Read SievePrimesMin=200000 from zorfel.ini, using min value (2000)\n"},
     {}},
    {"MinBelowLimit",
     "SievePrimesMin=1999\n",
     {{F(&run_settings::sieve_primes_min), 2000}},
     {"WARNING: Read SievePrimesMin=1999 from zorfel.ini, using min value (2000)\n"},
     {}},
    {"MaxBelowSievePrimes",
     "SievePrimes=50000\nSievePrimesMax=40000\n",
     {{F(&run_settings::sieve_primes_max), 200000}},
     {"WARNING: Read SievePrimesMax=40000 from zorfel.ini, using max value (200000)\n",
      "  SievePrimesMax            200000\n"},
     {}},
    {"MaxAtLowerLimit",
     "SievePrimes=2000\nSievePrimesMax=2000\n",
     {{F(&run_settings::sieve_primes_max), 200000}},
     {"WARNING: Read SievePrimesMax=2000 from zorfel.ini, using max value (200000)\n"},
     {}},
    {"MaxJustAboveLimit",
     "SievePrimes=2000\nSievePrimesMax=2001\n",
     {{F(&run_settings::sieve_primes_max), 2001}},
     {},
     {"SievePrimesMax="}},
    {"NumStreamsZero",
     "NumStreams=0\n",
     {{F(&run_settings::num_streams), 1}},
     {"WARNING: Read NumStreams=0 from zorfel.ini, using min value (1)\n", "  NumStreams                1\n"},
     {}},
    {"NumStreamsEleven",
     "NumStreams=11\n",
     {{F(&run_settings::num_streams), 10}},
     {"WARNING: Read NumStreams=11 from zorfel.ini, using max value (10)\n", "  NumStreams                10\n"},
     {}},
    {"CpuStreamsBounds",
     "CPUStreams=6\n",
     {{F(&run_settings::cpu_streams), 5}},
     {"WARNING: Read CPUStreams=6 from zorfel.ini, using max value (5)\n"},
     {}},
    {"CpuStreamsNegative",
     "CPUStreams=-2\n",
     {{F(&run_settings::cpu_streams), 1}},
     {"WARNING: Read CPUStreams=-2 from zorfel.ini, using min value (1)\n"},
     {}},
    {"GridSizeZero",
     "GridSize=0\n",
     {{F(&run_settings::threads_per_grid_max), 131072}},
     {"  GridSize                  0\n"},
     {"GridSize from"}},
    {"GridSizeTwo",
     "GridSize=2\n",
     {{F(&run_settings::threads_per_grid_max), 524288}},
     {"  GridSize                  2\n"},
     {}},
    {"GridSizeFour",
     "GridSize=4\n",
     {{F(&run_settings::threads_per_grid_max), 1048576}},
     {"WARNING: Read GridSize=4 from zorfel.ini, using max value (3)\n", "  GridSize                  3\n"},
     {}},
    {"GridSizeNegative",
     "GridSize=-1\n",
     {{F(&run_settings::threads_per_grid_max), 131072}},
     {"WARNING: Read GridSize=-1 from zorfel.ini, using min value (0)\n", "  GridSize                  0\n"},
     {}},
    {"SieveOnGpuOff",
     "SieveOnGPU=0\nGPUSievePrimes=5000000\nGPUSieveSize=1\nGPUSieveProcessSize=12\n",
     {{F(&run_settings::sieve_on_gpu), 0},
      {F(&run_settings::gpu_sieve_primes), 82486},
      {F(&run_settings::gpu_sieve_size), 64 << 20},
      {F(&run_settings::gpu_sieve_process_size), 16 << 10}},
     {},
     {"GPU Sieving", "GPUSieve"}},
    {"SieveOnGpuTwo",
     "SieveOnGPU=2\n",
     {{F(&run_settings::sieve_on_gpu), 1}},
     {"WARNING: Read SieveOnGPU=2 from zorfel.ini, enabled by default\n", "  GPU Sieving               enabled\n"},
     {}},
    {"SieveOnGpuNegative",
     "SieveOnGPU=-1\n",
     {{F(&run_settings::sieve_on_gpu), 1}},
     {"WARNING: Read SieveOnGPU=-1 from zorfel.ini, enabled by default\n"},
     {}},
    {"GpuSievePrimesBounds",
     "GPUSievePrimes=1075001\n",
     {{F(&run_settings::gpu_sieve_primes), 1075000}},
     {"WARNING: Read GPUSievePrimes=1075001 from zorfel.ini, using max value (1075000)\n"},
     {}},
    {"GpuSievePrimesNegative",
     "GPUSievePrimes=-1\n",
     {{F(&run_settings::gpu_sieve_primes), 0}},
     {"WARNING: Read GPUSievePrimes=-1 from zorfel.ini, using min value (0)\n", "  GPUSievePrimes            0\n"},
     {}},
    {"GpuSieveSizeBounds",
     "GPUSieveSize=129\n",
     {{F(&run_settings::gpu_sieve_size), 128 << 20}},
     {"WARNING: Read GPUSieveSize=129 from zorfel.ini, using max value (128)\n",
      "  GPUSieveSize              128Mi bits\n"},
     {}},
    {"GpuSieveSizeSmall",
     "GPUSieveSize=3\n",
     {{F(&run_settings::gpu_sieve_size), 4 << 20}},
     {"WARNING: Read GPUSieveSize=3 from zorfel.ini, using min value (4)\n"},
     {}},
    {"ProcessSize12",
     "GPUSieveProcessSize=12\n",
     {{F(&run_settings::gpu_sieve_process_size), 8 << 10}},
     {"WARNING: GPUSieveProcessSize must be a multiple of 8\n"
      "         --> changed GPUSieveProcessSize to 8\n"
      "  GPUSieveProcessSize       8Ki bits\n"},
     {}},
    {"ProcessSize20",
     "GPUSieveProcessSize=20\n",
     {{F(&run_settings::gpu_sieve_process_size), 16 << 10}},
     {"WARNING: GPUSieveProcessSize must be a multiple of 8\n"
      "         --> changed GPUSieveProcessSize to 16\n"
      "  GPUSieveProcessSize       16Ki bits\n"},
     {}},
    {"ProcessSize40",
     "GPUSieveProcessSize=40\n",
     {{F(&run_settings::gpu_sieve_process_size), 32 << 10}},
     {"WARNING: Read GPUSieveProcessSize=40 from zorfel.ini, using max value (32)\n"
      "  GPUSieveProcessSize       32Ki bits\n"},
     {"multiple of 8"}},
    {"ProcessSize44",
     "GPUSieveProcessSize=44\n",
     {{F(&run_settings::gpu_sieve_process_size), 32 << 10}},
     {"         --> changed GPUSieveProcessSize to 32\n", "  GPUSieveProcessSize       32Ki bits\n"},
     {"Read GPUSieveProcessSize="}},
    {"ProcessSize0",
     "GPUSieveProcessSize=0\n",
     {{F(&run_settings::gpu_sieve_process_size), 8 << 10}},
     {"WARNING: Read GPUSieveProcessSize=0 from zorfel.ini, using min value (8)\n"},
     {"multiple of 8"}},
    {"ProcessSizeNegative",
     "GPUSieveProcessSize=-5\n",
     {{F(&run_settings::gpu_sieve_process_size), 8 << 10}},
     {"         --> changed GPUSieveProcessSize to -16\n"
      "WARNING: Read GPUSieveProcessSize=-16 from zorfel.ini, using min value (8)\n"},
     {}},
    {"ProcessSize24With64",
     "GPUSieveSize=64\nGPUSieveProcessSize=24\n",
     {{F(&run_settings::gpu_sieve_process_size), 16 << 10}},
     {"WARNING: GPUSieveSize must be a multiple of GPUSieveProcessSize, using default value (16)!\n"
      "  GPUSieveProcessSize       16Ki bits\n"},
     {}},
    {"ProcessSize24With96",
     "GPUSieveSize=96\nGPUSieveProcessSize=24\n",
     {{F(&run_settings::gpu_sieve_process_size), 24 << 10}},
     {"  GPUSieveProcessSize       24Ki bits\n"},
     {"GPUSieveProcessSize from", "multiple"}},
    {"ProcessSize32With4",
     "GPUSieveSize=4\nGPUSieveProcessSize=32\n",
     {{F(&run_settings::gpu_sieve_size), 4 << 20}, {F(&run_settings::gpu_sieve_process_size), 32 << 10}},
     {},
     {"multiple"}},
    {"CheckpointDelayMinusOne",
     "CheckpointDelay=-1\n",
     {{F(&run_settings::checkpoint_delay), 0}},
     {"WARNING: Minimum value for CheckpointDelay is 0s\n", "  CheckpointDelay           0s\n"},
     {}},
    {"CheckpointDelayAbove",
     "CheckpointDelay=901\n",
     {{F(&run_settings::checkpoint_delay), 900}},
     {"WARNING: Maximum value for CheckpointDelay is 900s\n", "  CheckpointDelay           900s\n"},
     {}},
    {"WorkFileAddDelayZero",
     "WorkFileAddDelay=0\n",
     {{F(&run_settings::work_file_add_delay), 0}},
     {"  WorkFileAddDelay          disabled\n"},
     {"WorkFileAddDelay is"}},
    {"WorkFileAddDelayTen",
     "WorkFileAddDelay=10\n",
     {{F(&run_settings::work_file_add_delay), 30}},
     {"WARNING: Minimum value for WorkFileAddDelay is 30s\n", "  WorkFileAddDelay          30s\n"},
     {}},
    {"WorkFileAddDelayNegative",
     "WorkFileAddDelay=-5\n",
     {{F(&run_settings::work_file_add_delay), 30}},
     {"WARNING: Minimum value for WorkFileAddDelay is 30s\n", "  WorkFileAddDelay          30s\n"},
     {}},
    {"WorkFileAddDelayAbove",
     "WorkFileAddDelay=3601\n",
     {{F(&run_settings::work_file_add_delay), 3600}},
     {"WARNING: Maximum value for WorkFileAddDelay is 3600s\n", "  WorkFileAddDelay          3600s\n"},
     {}},
    {"StagesMinusOne",
     "Stages=-1\n",
     {{F(&run_settings::stages), 1}},
     {"WARNING: Stages must be 0 or 1, enabled by default\n", "  Stages                    enabled\n"},
     {}},
    {"PrintModeTwo",
     "PrintMode=2\n",
     {{F(&run_settings::print_mode), 0}},
     {"WARNING: PrintMode must be 0 or 1, set to 0 by default\n", "  PrintMode                 full\n"},
     {}},
    {"SievePrimesAdjustTwo",
     "SievePrimesAdjust=2\n",
     {{F(&run_settings::sieve_primes_adjust), 1}},
     {"WARNING: SievePrimesAdjust must be 0 or 1, using default value (1)\n", "  SievePrimesAdjust         1\n"},
     {}},
    {"CheckpointsTwo",
     "Checkpoints=2\n",
     {{F(&run_settings::checkpoints), 1}},
     {"WARNING: Checkpoints must be 0 or 1, enabled by default\n", "  Checkpoints               enabled\n"},
     {}},
    {"StopAfterFactorThree",
     "StopAfterFactor=3\n",
     {{F(&run_settings::stop_after_factor), 1}},
     {"WARNING: StopAfterFactor must be 0, 1 or 2, set to 1 by default\n", "  StopAfterFactor           bitlevel\n"},
     {}},
    {"StopAfterFactorZero",
     "StopAfterFactor=0\n",
     {{F(&run_settings::stop_after_factor), 0}},
     {"  StopAfterFactor           disabled\n"},
     {"StopAfterFactor must"}},
    {"AllowSleepMinusOne",
     "AllowSleep=-1\n",
     {{F(&run_settings::allow_sleep), 0}},
     {"WARNING: AllowSleep must be 0 or 1, set to 0 by default\n", "  AllowSleep                no\n"},
     {}},
    {"TimeStampTwo",
     "TimeStampInResults=2\n",
     {{F(&run_settings::time_stamp_in_results), 0}},
     {"WARNING: TimeStampInResults must be 0 or 1, set to 0 by default\n", "  TimeStampInResults        no\n"},
     {}},
    // HostThreads: optional (no warning when missing), 0 = every hardware thread, no echo.
    {"HostThreadsMissingIsQuiet", "SievePrimes=5000\n", {{F(&run_settings::host_threads), 0}}, {}, {"HostThreads"}},
    {"HostThreadsSet", "HostThreads=4\n", {{F(&run_settings::host_threads), 4}}, {}, {"HostThreads"}},
    {"HostThreadsNegative",
     "HostThreads=-1\n",
     {{F(&run_settings::host_threads), 0}},
     {"WARNING: Read HostThreads=-1 from zorfel.ini, using min value (0)\n"},
     {}},
    {"HostThreadsAboveMax",
     "HostThreads=5000\n",
     {{F(&run_settings::host_threads), 1024}},
     {"WARNING: Read HostThreads=5000 from zorfel.ini, using max value (1024)\n"},
     {}},
    {"UserIdEmptyThenSet", "V5UserID=\nV5UserID=alice\n", {}, {"  V5UserID                  alice\n"}, {}},
    {"ComputerIdLastLineWithoutEnd", "V5UserID=bob\nComputerID=box1", {}, {"  ComputerID                box1\n"}, {}},
};

// ValuesIn takes the array with its size, so a new row needs no other change. The lambda turns the
// row name into the test name, for example Cases/SettingsTable.ValuesAndMessages/LeadingBlank, so
// a single row can be picked with a filter; without it rows would be numbered by position.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsTable, testing::ValuesIn(TABLE_CASES),
                         [](const testing::TestParamInfo<table_case>& info) { return std::string(info.param.name); });

// One settings file and the four texts expected after it. Every row gives all four, so it also
// checks the defaults of the keys it leaves out.
struct text_case {
  const char* name;
  std::string content;
  std::string user_id;
  std::string computer_id;
  std::string header;
  std::string format;
};

// Runs at verbosity 2 because the progress texts are echoed from that level on. IDs and progress
// texts treat an empty value differently: an ID stays empty, a progress text falls back to its
// default with a warning.
TEST(ReadSettings, TextKeys) {
  // 26 + 26 + 8 = 60 characters, all different, so the result shows where it was cut: the first 49
  // end at the capital W.
  const std::string sixty = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01234567";
  const std::string default_header = "Date   Time     Pct    ETA | Exponent    Bits | GHz-d/day    Sieve     Wait";
  const std::string default_format = "%d %T  %p %e | %M %l-%u |   %g  %s  %W%%";
  // The crlf row expects the carriage return to be removed along with the line feed; a leftover
  // one would make the value "Pct" plus an invisible character. The row without a final line end
  // shows that the last line is still read whole.
  const text_case cases[] = {
      {"empty then set", "V5UserID=\nV5UserID=alice\n", "alice", "", default_header, default_format},
      {"sixty characters cut to 49", "V5UserID=" + sixty + "\nComputerID=" + sixty + "\n", sixty.substr(0, 49),
       sixty.substr(0, 49), default_header, default_format},
      {"last line without line end", "ProgressFormat=%p\nComputerID=box1", "", "box1", default_header, "%p"},
      {"crlf", "ProgressHeader=Pct\r\nV5UserID=carol\r\n", "carol", "", "Pct", default_format},
      {"empty progress texts use the defaults", "ProgressHeader=\nProgressFormat=\n", "", "", default_header,
       default_format},
  };
  for (const text_case& c : cases) {
    SCOPED_TRACE(c.name);
    run_result r;
    read_settings_case(c.content.c_str(), 2, &r);
    EXPECT_EQ(std::string(r.settings.v5_user_id), c.user_id);
    EXPECT_EQ(std::string(r.settings.computer_id), c.computer_id);
    EXPECT_EQ(std::string(r.settings.progress_header), c.header);
    EXPECT_EQ(std::string(r.settings.progress_format), c.format);
    EXPECT_NE(r.output.find("  V5UserID                  " + (c.user_id.empty() ? "(none)" : c.user_id) + "\n"),
              std::string::npos);
    EXPECT_NE(r.output.find("  ProgressFormat            \"" + c.format + "\"\n"), std::string::npos);
    bool header_warning = r.output.find("WARNING, no ProgressHeader specified in zorfel.ini, using default\n") !=
                          std::string::npos;
    // The warning has to appear exactly when the default came into effect. A row that set the
    // default text explicitly would not fit, since that is a value like any other and gives no
    // warning.
    EXPECT_EQ(header_warning, c.header == default_header);
  }
}

// A long progress text fills the field up to the line piece; old contents are cleared.
TEST(ReadSettings, LongProgressHeaderIsCutAndFieldCleared) {
  // Calls the reader directly, because read_settings_case() resets the settings and would remove
  // the filler bytes this test depends on.
  SettingsFolder folder;
  // "ProgressHeader=" takes 15 characters, and 234 of the 300 letters are kept: 15 + 234 = 249
  // characters of the line are used and the other 66 dropped.
  std::string path = folder.write("ProgressHeader=" + std::string(300, 'h') + "\n");
  run_settings m;
  // Fills the whole array, leaving no zero byte at all, so anything the reader does not write
  // itself stays visible as an x.
  std::memset(m.progress_header, 'x', sizeof(m.progress_header));
  m.verbosity = 0;
  testing::internal::CaptureStdout();
  read_settings_from(&m, path.c_str());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::string(m.progress_header), std::string(234, 'h'));
  // One zero byte would be enough to end the text; checking up to the end of the array shows that
  // the rest of the field is cleared too.
  for (size_t i = 234; i < sizeof(m.progress_header); i++) EXPECT_EQ(m.progress_header[i], '\0') << i;
}

// read_settings() itself reads "zorfel.ini" from the current directory.
TEST(ReadSettings, PublicReaderUsesZorfelIniInCurrentDirectory) {
  SettingsFolder folder;
  // The name is not passed to read_settings(), so this test works only if the folder writes its
  // file as zorfel.ini.
  std::string path = folder.write("SievePrimes=12345\n");
  // The current directory belongs to the whole process. It is saved here and put back before the
  // value checks, so later tests with relative paths are not affected.
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(path).parent_path());
  run_settings m;
  testing::internal::CaptureStdout();
  // EXPECT and not ASSERT: an ASSERT would leave the function on failure, with the capture still
  // running and the directory still changed.
  EXPECT_EQ(read_settings(&m), 0);
  std::string output = testing::internal::GetCapturedStdout();
  std::filesystem::current_path(before);
  EXPECT_EQ(m.sieve_primes, 12345);
  // The verbosity is not set in this test, so the echo also shows that a fresh run_settings starts
  // at 1 or higher.
  EXPECT_NE(output.find("  SievePrimes               12345\n"), std::string::npos);
}

}  // namespace
