// Whole runs where the results cannot be written, with checkpoints off, and with an
// exponent below the GPU sieve's limit: nothing lost, nothing doubled.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "zorfel_process.h"

using namespace blackbox;

namespace {

const char kWork[] = "Factor=66362159,32,33\n";

// Lines of `text` that contain `needle`.
int lines_with(const std::string& text, const std::string& needle) { return count_occurrences(text, needle); }

// A results file on a full disk (a link to /dev/full, which needs no root): the ERROR line,
// exit code 1, the assignment and the checkpoint kept; once the disk has room, the next start
// tests no class again and writes exactly one record.
TEST(Durable, FullDiskKeepsTheStageForTheNextStart) {
  for (const char* full_file : {"results.json.txt", "results.txt"}) {
    SCOPED_TRACE(full_file);
    std::string dir = make_scratch_dir(std::string("full-") + full_file);
    write_file(dir + "/zorfel.ini", quick_ini("Checkpoints=1\nCheckpointDelay=0\nPrintMode=0\n"));
    write_file(dir + "/worktodo.txt", kWork);
    ASSERT_EQ(symlink("/dev/full", (dir + "/" + full_file).c_str()), 0);

    run_result first = run_zorfel(dir, {});
    EXPECT_EQ(first.exit_code, 1) << first.output;
    EXPECT_GT(lines_with(first.output, " 66362159   32-33 |"), 100) << "the progress lines the restart must not show";
    EXPECT_NE(first.output.find(std::string("ERROR: cannot write the result of M66362159 to \"") + full_file +
                                "\": No space left on device\n"),
              std::string::npos)
        << first.output;
    EXPECT_NE(read_file(dir + "/zorfel.log").find("ERROR: cannot write the result of M66362159"), std::string::npos);
    EXPECT_EQ(read_file(dir + "/worktodo.txt"), kWork);
    ASSERT_TRUE(file_exists(dir + "/M66362159.ckp"));

    ASSERT_EQ(std::remove((dir + "/" + full_file).c_str()), 0);
    run_result second = run_zorfel(dir, {});
    EXPECT_EQ(second.exit_code, 0) << second.output;
    EXPECT_NE(second.output.find("found a valid checkpoint file!"), std::string::npos);
    EXPECT_EQ(lines_with(second.output, " 66362159   32-33 |"), 0) << "a class was tested again\n" << second.output;
    EXPECT_EQ(lines_with(read_file(dir + "/results.json.txt"), "\"exponent\":66362159"), 1);
    EXPECT_NE(read_file(dir + "/results.json.txt").find("\"status\":\"F\""), std::string::npos);
    EXPECT_NE(read_file(dir + "/results.json.txt").find("\"factors\":[\"6901664537\"]"), std::string::npos);
    EXPECT_EQ(lines_with(read_file(dir + "/results.txt"), "found 1 factor for M66362159 from 2^32 to 2^33"), 1);
    // The factor line that the full disk kept out comes before the record, once.
    const std::string text = read_file(dir + "/results.txt");
    EXPECT_EQ(lines_with(text, "M66362159 has a factor: 6901664537 [TF:32:33:"), 1) << text;
    EXPECT_LT(text.find("has a factor"), text.find("found 1 factor")) << text;
    EXPECT_FALSE(file_exists(dir + "/M66362159.ckp"));
    EXPECT_EQ(read_file(dir + "/worktodo.txt"), "");
  }
}

// With checkpoints off the JSON record of a stage with a factor still names the factor.
TEST(Durable, FactorsMemberWithCheckpointsOff) {
  std::string dir = make_scratch_dir("nockp");
  write_file(dir + "/zorfel.ini", quick_ini("Checkpoints=0\n"));
  run_result r = run_zorfel(dir, {"-tf", "66362159", "32", "33"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::string json = read_file(dir + "/results.json.txt");
  EXPECT_NE(json.find("\"status\":\"F\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"rangecomplete\":true, \"factors\":[\"6901664537\"], \"program\""), std::string::npos) << json;
}

// An exponent below what the GPU sieve allows runs with the CPU sieve, with the warning,
// and the queue goes on to the next assignment.
TEST(Durable, SmallExponentFallsBackToTheCpuSieve) {
  std::string dir = make_scratch_dir("smallexp");
  write_file(dir + "/zorfel.ini", quick_ini("SieveOnGPU=1\n"));
  write_file(dir + "/worktodo.txt", "Factor=1000003,40,41\nFactor=66362159,32,33\n");
  run_result r = run_zorfel(dir, {});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("WARNING: GPU sieve requested but current settings don't allow exponents below\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Using the CPU sieve for M1000003."), std::string::npos);
  std::string results = read_file(dir + "/results.txt");
  EXPECT_NE(results.find("for M1000003 from 2^40 to 2^41"), std::string::npos) << results;
  EXPECT_NE(results.find("found 1 factor for M66362159 from 2^32 to 2^33"), std::string::npos) << results;
  EXPECT_EQ(read_file(dir + "/worktodo.txt"), "");
}

// A failed rewrite of the assignment file ends the run with exit code 1.
TEST(Durable, FailedRewriteEndsWithExitCode1) {
  std::string dir = make_scratch_dir("rewritefail");
  write_file(dir + "/zorfel.ini", quick_ini());
  write_file(dir + "/worktodo.txt", kWork);
  // The rewrite's temporary file cannot be created: a folder has its name.
  ASSERT_EQ(system(("mkdir '" + dir + "/__worktodo__.tmp'").c_str()), 0);
  run_result r = run_zorfel(dir, {});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("ERROR: clear_assignment() / modify_assignment(): can't open \"__worktodo__.tmp\"\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(read_file(dir + "/worktodo.txt"), kWork);
}

}  // namespace
