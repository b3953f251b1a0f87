// Command-line parsing: argument lists against the printed text, the exit code and
// the settings in effect.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "app/cmdline.h"
#include "config/run_settings.h"
#include "proof/proof_line.h"
#include "proof/witness_bits.h"
#include "platform/platform_scratch.h"

namespace {

constexpr cmdline_result kGoOn = cmdline_result::go_on;
constexpr cmdline_result kExit0 = cmdline_result::end_success;
constexpr cmdline_result kExit1 = cmdline_result::end_failure;
constexpr cmdline_result kExit2 = cmdline_result::end_unreadable_input;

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

// The "Cases" prefix makes this suite run as "Cases/CommandLine", which keeps it apart from the
// plain TEST(CommandLine, ...) cases further down.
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

// --- Cases checked through one parse: its result, the whole console text, the records ---

struct parse_outcome {
  cmdline_result result;
  std::string output;
  run_settings settings;
  cmdline_options options;
};

// Parses `args` after the program name, with the options holding leftovers that the
// parse must overwrite.
parse_outcome parse(const std::vector<std::string>& args) {
  std::vector<std::string> storage = args;
  storage.insert(storage.begin(), "zorfel");
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(&s[0]);
  parse_outcome outcome{};
  outcome.options = cmdline_options{77, false, 5, 6, 7};
  testing::internal::CaptureStdout();
  outcome.result = parse_command_line(static_cast<int>(argv.size()), argv.data(), &outcome.settings, &outcome.options);
  outcome.output = testing::internal::GetCapturedStdout();
  return outcome;
}

struct message_case {
  std::vector<std::string> args;
  cmdline_result result;
  std::string output;  // the whole console text
};

// The argument list in a failure message.
void print_args(const std::vector<std::string>& args, std::ostream* os) {
  for (const std::string& a : args) *os << " \"" << a << "\"";
}

void PrintTo(const message_case& c, std::ostream* os) { print_args(c.args, os); }

class CommandLineMessages : public testing::TestWithParam<message_case> {};

TEST_P(CommandLineMessages, PrintsExactlyThis) {
  const message_case& c = GetParam();
  const parse_outcome parsed = parse(c.args);
  EXPECT_EQ(parsed.result, c.result);
  EXPECT_EQ(parsed.output, c.output);
}

const std::string kNoDevice = "ERROR: no device number specified for option \"-d\"\n";
const std::string kBadDevice = "ERROR: can't parse <device number> for option \"-d\"\n";
const std::string kNoVerbosity = "ERROR: no verbosity level specified for option \"-v\"\n";
const std::string kBadVerbosity = "ERROR: can't parse verbosity level for option \"-v\"\n";
const std::string kTfMissing = "ERROR: missing parameters for option \"-tf\"\n";
const std::string kTfBadMin = "ERROR: can't parse parameter <min> for option \"-tf\"\n";
const std::string kTfBadMax = "ERROR: can't parse parameter <max> for option \"-tf\"\n";

INSTANTIATE_TEST_SUITE_P(
    Errors, CommandLineMessages,
    testing::Values(
        // Each option that takes arguments, at the end of the line without them.
        message_case{{"-d"}, kExit1, kNoDevice}, message_case{{"-v"}, kExit1, kNoVerbosity},
        message_case{{"-tf"}, kExit1, kTfMissing}, message_case{{"-tf", "66362159"}, kExit1, kTfMissing},
        message_case{{"--verify-proof"}, kExit1, "ERROR: no file specified for option \"--verify-proof\"\n"},
        // Missing arguments are named before the ones present are read.
        message_case{{"-tf", "x", "y"}, kExit1, kTfMissing},
        // The first error ends the parse: nothing after it is looked at.
        message_case{{"-d", "x", "-v", "2x", "-bogus"}, kExit1, kBadDevice},
        message_case{{"-v", "1", "-bogus", "-d"}, kExit1, "WARNING: ignoring unknown option \"-bogus\"\n" + kNoDevice},
        // An option takes its arguments as they come, even when they look like options.
        message_case{{"-v", "-h"}, kExit1, kBadVerbosity}, message_case{{"-d", "--version"}, kExit1, kBadDevice},
        message_case{{"-tf", "66362159", "64", "-h"}, kExit1, kTfBadMax},
        // -tf reads its numbers in order and names the first bad one; the range is judged
        // only when all three are numbers, with the verbosity in effect at that point.
        message_case{{"-tf", "x", "y", "z"}, kExit1, "ERROR: can't parse parameter <exp> for option \"-tf\"\n"},
        message_case{{"-tf", "66362159", "y", "z"}, kExit1, kTfBadMin},
        message_case{{"-tf", "66362159", "2147483648", "65"}, kExit1, kTfBadMin},
        message_case{{"-tf", "66362159", "64", "-2147483649"}, kExit1, kTfBadMax},
        message_case{{"-tf", "99991", "1", "z"}, kExit1, kTfBadMax},
        message_case{{"-tf", "99991", "1", "2", "-v", "0"},
                     kExit1,
                     "WARNING: exponents < 100000 are not supported!\n         Ignoring TF M99991 from 2^1 to 2^2!\n"},
        // The device number is an int.
        message_case{{"-d", "2147483648"}, kExit1, kBadDevice}, message_case{{"-d", "-2147483649"}, kExit1, kBadDevice},
        // Verbosity outside 0..3 is brought back each time it is given.
        message_case{{"-v", "4", "-v", "-3"},
                     kGoOn,
                     "WARNING: maximum verbosity level is 3\nWARNING: minumum verbosity level is 0\n"},
        message_case{{"-v", "3", "-v", "0"}, kGoOn, ""},
        // Unknown arguments: the empty one too, and one that is an option without its dash.
        message_case{{"", "-nolog", "nolog"},
                     kGoOn,
                     "WARNING: ignoring unknown option \"\"\nWARNING: ignoring unknown option \"nolog\"\n"}));

// Options that end the program act when they are reached, after the options before them
// had their effect, and leave the rest of the line unread.
INSTANTIATE_TEST_SUITE_P(
    EndingOptions, CommandLine,
    testing::Values(cmdline_case{{"-v", "5", "-h"}, kExit0, "WARNING: maximum verbosity level is 3\n" + kHelpHead, 1},
                    cmdline_case{{"-d", "1", "--help", "-d"}, kExit0, kHelpHead, 1},
                    cmdline_case{{"--timertest", "-v", "2x"}, kExit0, "checking timer functions\n", 1},
                    cmdline_case{{"--sleeptest", "-d"}, kExit0, "my_usleep(  1000): t_min = ", 1}));

struct state_case {
  std::vector<std::string> args;
  int device;
  bool from_work_file;
  unsigned int tf_exponent;
  int tf_bit_min, tf_bit_max;
  int mode;
  int selftest_variant;
  const char* log_file;
  int verbosity;
};

void PrintTo(const state_case& c, std::ostream* os) { print_args(c.args, os); }

class CommandLineState : public testing::TestWithParam<state_case> {};

TEST_P(CommandLineState, LeavesTheseSettings) {
  const state_case& c = GetParam();
  const parse_outcome parsed = parse(c.args);
  ASSERT_EQ(parsed.result, kGoOn) << parsed.output;
  EXPECT_EQ(parsed.options.device, c.device);
  EXPECT_EQ(parsed.options.from_work_file, c.from_work_file);
  EXPECT_EQ(parsed.options.tf_exponent, c.tf_exponent);
  EXPECT_EQ(parsed.options.tf_bit_min, c.tf_bit_min);
  EXPECT_EQ(parsed.options.tf_bit_max, c.tf_bit_max);
  EXPECT_EQ(parsed.settings.mode, c.mode);
  EXPECT_EQ(parsed.settings.selftest_variant, c.selftest_variant);
  EXPECT_STREQ(parsed.settings.log_file, c.log_file);
  EXPECT_EQ(parsed.settings.verbosity, c.verbosity);
}

constexpr int kNormal = MODE_NORMAL;
constexpr int kSelftest = MODE_SELFTEST_FULL;

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineState,
    testing::Values(
        // Nothing given: every option's start value, whatever the records held before.
        state_case{{}, 0, true, 0, 0, 0, kNormal, 0, "zorfel.log", 1},
        state_case{{"-d", "-2147483648"}, INT_MIN, true, 0, 0, 0, kNormal, 0, "zorfel.log", 1},
        state_case{{"-d", "2147483647", "-v", "0"}, INT_MAX, true, 0, 0, 0, kNormal, 0, "zorfel.log", 0},
        // An unknown argument takes no argument of its own.
        state_case{{"-x", "-d", "5"}, 5, true, 0, 0, 0, kNormal, 0, "zorfel.log", 1},
        state_case{{"-st"}, 0, true, 0, 0, 0, kSelftest, 1, "zorfel.log", 1},
        state_case{{"-st2"}, 0, true, 0, 0, 0, kSelftest, 2, "zorfel.log", 1},
        state_case{{"-st2", "-st"}, 0, true, 0, 0, 0, kSelftest, 1, "zorfel.log", 1},
        state_case{{"-nolog", "-nolog"}, 0, true, 0, 0, 0, kNormal, 0, "", 1},
        state_case{
            {"-tf", "66362159", "64", "65", "-v", "3"}, 0, false, 66362159u, 64, 65, kNormal, 0, "zorfel.log", 3},
        state_case{{"-tf", "4294967291", "64", "65"}, 0, false, 4294967291u, 64, 65, kNormal, 0, "zorfel.log", 1}));

// --verify-proof ends the program with the verdict on the file it names, the word after
// it whatever that word looks like.
// (The scratch folder of the platform tests: this test also runs as a Windows program.)
class VerifyProofOption : public PlatformScratchTest {};

TEST_F(VerifyProofOption, EndsWithTheVerdictOnTheFile) {
  proof_record empty_stage{};
  empty_stage.exponent = 1000003u;
  empty_stage.bit_lo = 38;
  empty_stage.bit_hi = 39;
  empty_stage.witness_bits = stage_witness_bits(empty_stage.exponent, empty_stage.bit_lo, empty_stage.bit_hi);
  empty_stage.kernel_name = "barrett76_mul32_gs";
  proof_record wrong_bits = empty_stage;
  wrong_bits.witness_bits += 1;
  write_file("ok.txt", proof_line_text(empty_stage) + "\n");
  write_file("invalid.txt", proof_line_text(wrong_bits) + "\n");
  write_file("empty.txt", "");
  const cmdline_case cases[] = {
      {{"--verify-proof", "ok.txt", "-v", "2x"}, kExit0, "line 1: M1000003 from 2^38 to 2^39, 0 of 960 classes", 1},
      {{"--verify-proof", "invalid.txt"}, kExit1, "line 1: M1000003 from 2^38 to 2^39", 1},
      {{"--verify-proof", "empty.txt"}, kExit2, "ERROR: \"empty.txt\" holds no proof line\n", 1},
      {{"--verify-proof", "missing.txt", "-d"}, kExit2, "ERROR: cannot read the proof file \"missing.txt\"", 1},
      {{"--verify-proof", "-h"}, kExit2, "ERROR: cannot read the proof file \"-h\"", 1},
      {{"-v", "2x", "--verify-proof", "ok.txt"}, kExit1, kBadVerbosity, 1},
  };
  for (const cmdline_case& c : cases) {
    const parse_outcome parsed = parse(c.args);
    EXPECT_EQ(parsed.result, c.result) << c.args[1];
    EXPECT_EQ(parsed.output.substr(0, c.output_starts.size()), c.output_starts) << c.args[1];
  }
  EXPECT_NE(parse({"--verify-proof", "invalid.txt"}).output.find(": invalid (witness bits"), std::string::npos);
}

}  // namespace
