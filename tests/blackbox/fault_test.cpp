// A kernel made to misreport: the self-test's verdicts turn into failures and the
// simple self-test ends the program; in normal work the host's own check discards
// every wrong factor, and the third one ends the run. A wrong first hit in the CPU
// sieve: its check ends the class with an error, and the stage stays to be done. Wrong
// residues (a witness that does not verify): the class is tested again; a fault that
// stays, or one in three classes, ends the stage with the ERROR and nothing recorded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <utility>

#include "zorfel_process.h"

using namespace blackbox;

namespace {

using fault_env = std::vector<std::pair<const char*, const char*>>;

run_result run_faulty(const std::string& dir, const fault_env& env, const std::vector<std::string>& args = {}) {
  for (const auto& [name, value] : env) setenv(name, value, 1);
  run_result r = run_program(ZORFEL_FAULTY_BINARY, dir, args);
  for (const auto& [name, value] : env) unsetenv(name);
  return r;
}

run_result run_with_fault(const std::string& dir, const char* kernel, const char* fault,
                          const std::vector<std::string>& args = {}) {
  return run_faulty(dir, {{"ZORFEL_FAULT_KERNEL", kernel}, {"ZORFEL_FAULT", fault}}, args);
}

TEST(SelftestFault, WrongFactorFailsTheSimpleSelftest) {
  std::string dir = make_scratch_dir("fault-wrong");
  write_file(dir + "/zorfel.ini", quick_ini());
  run_result r = run_with_fault(dir, "2", "wrong");
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("ERROR: selftest failed for M49635893!\n  expected result: "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\n  reported result: "), std::string::npos);
  EXPECT_NE(r.output.find("  wrong factor reported     6\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("selftest FAILED!\n  random selftest offset was: "), std::string::npos);
  EXPECT_EQ(r.output.find("get_next_assignment"), std::string::npos);
}

TEST(SelftestFault, MissingFactorFailsTheSimpleSelftest) {
  std::string dir = make_scratch_dir("fault-none");
  write_file(dir + "/zorfel.ini", quick_ini());
  run_result r = run_with_fault(dir, "4", "none");
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("ERROR: selftest failed for M49635893\n  no factor found\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("  no factor found           6\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("selftest FAILED!\n"), std::string::npos);
}

TEST(FactorCheckFault, WrongFactorsAreDiscardedAndTheThirdEndsTheRun) {
  std::string dir = make_scratch_dir("fault-invent");
  write_file(dir + "/zorfel.ini", quick_ini());
  run_result r = run_with_fault(dir, "2", "invent", {"-tf", "66362159", "32", "33"});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  const std::string error = "ERROR: discarding incorrect factor 1000003 reported by the GPU for M66362159\n";
  EXPECT_EQ(count_occurrences(r.output, error), 3) << r.output;
  EXPECT_EQ(count_occurrences(read_file(dir + "/zorfel.log"), error), 3);
  EXPECT_EQ(r.output.find("has a factor"), std::string::npos);
  EXPECT_EQ(read_file(dir + "/results.txt").find("1000003"), std::string::npos);
  EXPECT_EQ(read_file(dir + "/results.json.txt").find("1000003"), std::string::npos);
  EXPECT_EQ(r.output.find("found 1 factor"), std::string::npos);
}

// Class 52 holds the factor 6901664537 (k = 52). With 13's first hit moved, the class
// ends with an error before it is sieved: no result, the assignment and the checkpoint
// of the classes before stay, and a run without the fault resumes there and finds it.
TEST(FirstHitFault, FailedCheckEndsTheStageUndoneAndARunWithoutTheFaultFinishesIt) {
  std::string dir = make_scratch_dir("fault-firsthit");
  write_file(dir + "/zorfel.ini", quick_ini("Checkpoints=1\nCheckpointDelay=0\n"));
  const std::string worktodo = "Factor=66362159,32,33\n";
  write_file(dir + "/worktodo.txt", worktodo);
  run_result r = run_faulty(dir, {{"ZORFEL_FAULT", "firsthit"},
                                  {"ZORFEL_FAULT_EXPONENT", "66362159"},
                                  {"ZORFEL_FAULT_CLASS", "52"}});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("selftest PASSED!\n"), std::string::npos) << r.output;
  const size_t check_lines = r.output.find("calculation of k_init[4] failed!\n  k_start= 52\n  exp= 66362159\n");
  ASSERT_NE(check_lines, std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\n  p= 13\n  check= ", check_lines), std::string::npos);
  const std::string error = "ERROR: the CPU sieve's first-hit check failed for class 52 of M66362159\n";
  EXPECT_GT(r.output.find(error), check_lines) << r.output;
  EXPECT_EQ(count_occurrences(read_file(dir + "/zorfel.log"), error), 1);
  EXPECT_EQ(r.output.find("has a factor"), std::string::npos);
  EXPECT_FALSE(file_exists(dir + "/results.txt"));
  EXPECT_FALSE(file_exists(dir + "/results.json.txt"));
  EXPECT_EQ(read_file(dir + "/worktodo.txt"), worktodo);
  EXPECT_TRUE(file_exists(dir + "/M66362159.ckp"));

  run_result again = run_faulty(dir, {});
  ASSERT_EQ(again.exit_code, 0) << again.output;
  EXPECT_NE(again.output.find("\nfound a valid checkpoint file!\n  last finished class was: "), std::string::npos);
  EXPECT_EQ(again.output.find("calculation of k_init"), std::string::npos);
  EXPECT_NE(again.output.find("M66362159 has a factor: 6901664537\n"), std::string::npos) << again.output;
  EXPECT_NE(read_file(dir + "/results.txt").find("found 1 factor for M66362159 from 2^32 to 2^33"), std::string::npos);
  EXPECT_NE(read_file(dir + "/results.json.txt").find("\"exponent\":66362159, \"worktype\":\"TF\", \"status\":\"F\""),
            std::string::npos);
  EXPECT_EQ(read_file(dir + "/worktodo.txt"), "");
  EXPECT_FALSE(file_exists(dir + "/M66362159.ckp"));
}

// The fault on the exponent of the simple self-test's first case: the self-test ends
// the program with the class's error, before any work.
TEST(FirstHitFault, FailedCheckInTheSelftestEndsTheProgram) {
  std::string dir = make_scratch_dir("fault-firsthit-selftest");
  write_file(dir + "/zorfel.ini", quick_ini());
  write_file(dir + "/worktodo.txt", "Factor=66362159,32,33\n");
  run_result r = run_faulty(dir, {{"ZORFEL_FAULT", "firsthit"}, {"ZORFEL_FAULT_EXPONENT", "49635893"}});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("calculation of k_init[4] failed!\n"), std::string::npos) << r.output;
  EXPECT_TRUE(
      std::regex_search(r.output,
                        std::regex("\nERROR: the CPU sieve's first-hit check failed for class [0-9]+ of M49635893\n")))
      << r.output;
  EXPECT_EQ(r.output.find("selftest PASSED!"), std::string::npos);
  EXPECT_EQ(r.output.find("got assignment"), std::string::npos);
  EXPECT_EQ(read_file(dir + "/worktodo.txt"), "Factor=66362159,32,33\n");
}

// The device check, in worktodo mode: the fault comes at the fourth read-back (class
// 12; CheckpointDelay 0 has saved the classes before it).
struct residue_fault_case {
  const char* fault;
  int exit_code;
  int warnings;  // "WARNING: the device computed a wrong residue"
};

TEST(ResidueFault, AWrongWitnessIsTestedAgainAndAFaultThatStaysEndsTheStage) {
  const residue_fault_case cases[] = {{"residue-first", 0, 1}, {"residue", 1, 2}, {"residue-once", 1, 3}};
  for (const residue_fault_case& c : cases) {
    SCOPED_TRACE(c.fault);
    std::string dir = make_scratch_dir(std::string("fault-") + c.fault);
    write_file(dir + "/zorfel.ini", quick_ini("CheckpointDelay=0\n"));
    const std::string worktodo = "Factor=66362159,32,33\n";
    write_file(dir + "/worktodo.txt", worktodo);
    run_result r = run_faulty(dir,
                              {{"ZORFEL_FAULT_KERNEL", "2"}, {"ZORFEL_FAULT", c.fault}, {"ZORFEL_FAULT_AFTER", "3"}});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
    const std::string warning = "WARNING: the device computed a wrong residue for M66362159 in class ";
    EXPECT_EQ(count_occurrences(r.output, warning), c.warnings) << r.output;
    EXPECT_NE(r.output.find(warning + "12 (q = "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("         testing class 12 again\n"), std::string::npos) << r.output;
    const std::string error = "ERROR: the device computes wrong residues; results of this device cannot be trusted\n";
    if (c.exit_code == 0) {
      EXPECT_EQ(r.output.find(error), std::string::npos);
      EXPECT_NE(read_file(dir + "/results.txt").find("found 1 factor for M66362159 from 2^32 to 2^33"),
                std::string::npos);
      EXPECT_TRUE(file_exists(dir + "/proof.json.txt"));
      EXPECT_EQ(read_file(dir + "/worktodo.txt"), "");
      EXPECT_FALSE(file_exists(dir + "/M66362159.ckp"));
      // The retest's class is in the proof like every other: it verifies.
      run_result verify = run_zorfel(dir, {"--verify-proof", "proof.json.txt"});
      EXPECT_EQ(verify.exit_code, 0) << verify.output;
    } else {
      EXPECT_EQ(count_occurrences(r.output, error), 1) << r.output;
      EXPECT_EQ(count_occurrences(read_file(dir + "/zorfel.log"), error), 1);
      EXPECT_FALSE(file_exists(dir + "/results.txt"));
      EXPECT_FALSE(file_exists(dir + "/results.json.txt"));
      EXPECT_FALSE(file_exists(dir + "/proof.json.txt"));
      EXPECT_EQ(read_file(dir + "/worktodo.txt"), worktodo);
      EXPECT_NE(read_file(dir + "/M66362159.ckp").find("M66362159 32 33 4620 0.23-beta: "), std::string::npos);
    }
  }
}

}  // namespace
