// A kernel made to misreport: the self-test's verdicts turn into failures and the
// simple self-test ends the program; in normal work the host's own check discards
// every wrong factor, and the third one ends the run.
#include <gtest/gtest.h>

#include <cstdlib>

#include "zorfel_process.h"

using namespace blackbox;

namespace {

run_result run_with_fault(const std::string& dir, const char* kernel, const char* fault,
                          const std::vector<std::string>& args = {}) {
  setenv("ZORFEL_FAULT_KERNEL", kernel, 1);
  setenv("ZORFEL_FAULT", fault, 1);
  run_result r = run_program(ZORFEL_FAULTY_BINARY, dir, args);
  // Programs started later from this test process would otherwise inherit the fault.
  unsetenv("ZORFEL_FAULT_KERNEL");
  unsetenv("ZORFEL_FAULT");
  return r;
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
  // The failed self-test must stop the program before it asks for work, so this name may not
  // appear in the output.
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
  // The invent fault acts only in MODE_NORMAL, so it leaves the self-test alone. Its 1000003
  // cannot divide M66362159: a factor has the form 2kp + 1, which is at least 132724319 here.
  run_result r = run_with_fault(dir, "2", "invent", {"-tf", "66362159", "32", "33"});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  const std::string error = "ERROR: discarding incorrect factor 1000003 reported by the GPU for M66362159\n";
  // Exactly three: a fourth message would mean that the run went on after the limit.
  EXPECT_EQ(count_occurrences(r.output, error), 3) << r.output;
  EXPECT_EQ(count_occurrences(read_file(dir + "/zorfel.log"), error), 3);
  EXPECT_EQ(r.output.find("has a factor"), std::string::npos);
  EXPECT_EQ(read_file(dir + "/results.txt").find("1000003"), std::string::npos);
  EXPECT_EQ(read_file(dir + "/results.json.txt").find("1000003"), std::string::npos);
  EXPECT_EQ(r.output.find("found 1 factor"), std::string::npos);
}

}  // namespace
