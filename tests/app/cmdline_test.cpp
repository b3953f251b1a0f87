// Command-line parsing: argument lists against the printed text, the exit code and
// the settings in effect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cmdline.h"
#include "config/run_settings.h"

namespace {

constexpr cmdline_result kGoOn = cmdline_result::go_on;
constexpr cmdline_result kExit0 = cmdline_result::end_success;
constexpr cmdline_result kExit1 = cmdline_result::end_failure;

struct cmdline_case {
  std::vector<std::string> args;
  cmdline_result result;
  std::string output_starts;  // what the console shows first ("" for nothing)
  int verbosity;              // in effect afterwards (when the parse went on)
};

// The help text's first lines: both spellings of the option, then --version.
const std::string kHelpHead =
    "Usage: zorfel [options]\n"
    "  -h, --help             display this help and exit\n"
    "  --version              display the version and build of this binary and exit\n";

class CommandLine : public testing::TestWithParam<cmdline_case> {};

TEST_P(CommandLine, ParsesLeftToRight) {
  const cmdline_case& c = GetParam();
  std::vector<std::string> storage = c.args;
  storage.insert(storage.begin(), "zorfel");
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(&s[0]);
  static run_settings settings;
  settings = run_settings{};
  cmdline_options options;
  testing::internal::CaptureStdout();
  const cmdline_result r = parse_command_line(static_cast<int>(argv.size()), argv.data(), &settings, &options);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r, c.result);
  EXPECT_EQ(out.substr(0, c.output_starts.size()), c.output_starts);
  if (c.output_starts.empty()) {
    EXPECT_EQ(out, "");
  }
  if (r == kGoOn) {
    EXPECT_EQ(settings.verbosity, c.verbosity);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    testing::Values(
        cmdline_case{{}, kGoOn, "", 1}, cmdline_case{{"-h"}, kExit0, kHelpHead, 1},
        cmdline_case{{"--help"}, kExit0, kHelpHead, 1},
        cmdline_case{{"--help", "-v", "2x"}, kExit0, "Usage: zorfel", 1},
        cmdline_case{{"-h", "-v", "2x"}, kExit0, "Usage: zorfel", 1},
        cmdline_case{{"-v", "2x", "-h"}, kExit1, "ERROR: can't parse verbosity level for option \"-v\"\n", 1},
        cmdline_case{{"-v", "7"}, kGoOn, "WARNING: maximum verbosity level is 3\n", 3},
        cmdline_case{{"-v", "-1"}, kGoOn, "WARNING: minumum verbosity level is 0\n", 0},
        cmdline_case{{"-v", "2", "-v", "0"}, kGoOn, "", 0},
        cmdline_case{{"-v"}, kExit1, "ERROR: no verbosity level specified for option \"-v\"\n", 1},
        cmdline_case{{"-v", ""}, kExit1, "ERROR: can't parse verbosity level for option \"-v\"\n", 1},
        cmdline_case{{"-v", "99999999999"}, kExit1, "ERROR: can't parse verbosity level for option \"-v\"\n", 1},
        cmdline_case{{"-d"}, kExit1, "ERROR: no device number specified for option \"-d\"\n", 1},
        cmdline_case{{"-d", "one"}, kExit1, "ERROR: can't parse <device number> for option \"-d\"\n", 1},
        cmdline_case{{"-x", "--bogus"},
                     kGoOn,
                     "WARNING: ignoring unknown option \"-x\"\nWARNING: ignoring unknown option \"--bogus\"\n",
                     1},
        // Options of other programs and mistyped ones are named, and the run goes on.
        cmdline_case{{"-TF", "66362159", "-v", "2"},
                     kGoOn,
                     "WARNING: ignoring unknown option \"-TF\"\nWARNING: ignoring unknown option \"66362159\"\n",
                     2},
        cmdline_case{{"-help"}, kGoOn, "WARNING: ignoring unknown option \"-help\"\n", 1},
        cmdline_case{{"-v", "0", "-st3"}, kGoOn, "WARNING: ignoring unknown option \"-st3\"\n", 0},
        cmdline_case{{"-x", "-v", "2x"},
                     kExit1,
                     "WARNING: ignoring unknown option \"-x\"\nERROR: can't parse verbosity level for option \"-v\"\n",
                     1},
        // --version ends the program when it is reached, like -h.
        cmdline_case{{"--version"}, kExit0, "zorfel v0.23-beta\n  build                     host build", 1},
        cmdline_case{{"--version", "-v", "2x"}, kExit0, "zorfel v0.23-beta\n", 1},
        cmdline_case{{"-v", "2x", "--version"}, kExit1, "ERROR: can't parse verbosity level for option \"-v\"\n", 1},
        cmdline_case{{"-tf", "66362159", "64"}, kExit1, "ERROR: missing parameters for option \"-tf\"\n", 1},
        cmdline_case{{"-tf", "x", "64", "65"}, kExit1, "ERROR: can't parse parameter <exp> for option \"-tf\"\n", 1},
        cmdline_case{{"-tf", "-5", "64", "65"}, kExit1, "ERROR: can't parse parameter <exp> for option \"-tf\"\n", 1},
        cmdline_case{
            {"-tf", "4294967296", "64", "65"}, kExit1, "ERROR: can't parse parameter <exp> for option \"-tf\"\n", 1},
        cmdline_case{
            {"-tf", "66362159", "6 4", "65"}, kExit1, "ERROR: can't parse parameter <min> for option \"-tf\"\n", 1},
        cmdline_case{
            {"-tf", "66362159", "64", "65x"}, kExit1, "ERROR: can't parse parameter <max> for option \"-tf\"\n", 1},
        cmdline_case{{"-tf", "99991", "1", "2"}, kExit1, "WARNING: exponents < 100000 are not supported!\n", 1},
        cmdline_case{{"-tf", "100002", "1", "2"}, kExit1, "WARNING: exponent is not prime!\n", 1},
        cmdline_case{{"-tf", "100003", "81", "82"}, kExit1, "WARNING: k_max > 2^63.9 is not supported!\n", 1},
        cmdline_case{{"-v", "0", "-tf", "99991", "1", "2"}, kExit1, "", 0},
        cmdline_case{{"-tf", "66362159", "64", "65"}, kGoOn, "", 1}));

TEST(CommandLine, LaterOptionsReplaceEarlierOnes) {
  const char* args[] = {"zorfel", "-d", "3",   "-tf",    "66362159", "64", "65",   "-st",
                        "-d",     "0",  "-tf", "100003", "70",       "71", "-st2", "-nolog"};
  static run_settings settings;
  settings = run_settings{};
  cmdline_options options;
  std::vector<char*> argv;
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  ASSERT_EQ(parse_command_line(static_cast<int>(argv.size()), argv.data(), &settings, &options), kGoOn);
  EXPECT_EQ(options.device, 0);
  EXPECT_FALSE(options.from_work_file);
  EXPECT_EQ(options.tf_exponent, 100003u);
  EXPECT_EQ(options.tf_bit_min, 70);
  EXPECT_EQ(options.tf_bit_max, 71);
  EXPECT_EQ(settings.mode, MODE_SELFTEST_FULL);
  EXPECT_EQ(settings.selftest_variant, 2);
  EXPECT_STREQ(settings.log_file, "");
}

TEST(CommandLine, WithoutTfWorkComesFromTheFile) {
  const char* args[] = {"zorfel", "-v", "2"};
  static run_settings settings;
  settings = run_settings{};
  cmdline_options options;
  std::vector<char*> argv;
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  ASSERT_EQ(parse_command_line(3, argv.data(), &settings, &options), kGoOn);
  EXPECT_TRUE(options.from_work_file);
  EXPECT_EQ(settings.mode, MODE_NORMAL);
  EXPECT_STREQ(settings.log_file, "zorfel.log");
}

}  // namespace
