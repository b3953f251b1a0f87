// Whole runs of the binary: factors found end to end, result records, the work file
// rewritten stage by stage, stop requests and resumption from checkpoints.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <regex>

#include "zorfel_process.h"

using namespace blackbox;

namespace {

const char* kFactorLine = "M66362159 has a factor: 6901664537\n";

// The JSON record with its timestamp value blanked out.
std::string without_timestamp(std::string json) {
  // The pattern takes digits, colons, spaces and hyphens only, so a timestamp in another format
  // stays in place and makes an exact comparison fail.
  return std::regex_replace(json, std::regex("\"timestamp\":\"[0-9: -]+\""), "\"timestamp\":\"T\"");
}

// The name serves three purposes: suffix of the scratch folder, text expected in the program's
// message, and suffix of the test's name.
struct stop_signal {
  int number;
  const char* name;
};

class StopSignal : public testing::TestWithParam<stop_signal> {};

// Each stop signal (^C, kill, a closed terminal) lets the class finish and writes the
// checkpoint; the next start resumes from it.
TEST_P(StopSignal, InterruptedRunResumesFromItsCheckpointAndFindsTheFactor) {
  const stop_signal& sig = GetParam();
  std::string dir = make_scratch_dir(std::string("resume-") + sig.name);
  write_file(dir + "/zorfel.ini", quick_ini("Checkpoints=1\nPrintMode=0\n"));
  live_process first = start_zorfel(dir, {"-tf", "66362159", "32", "33"});
  ASSERT_TRUE(wait_for_output(&first, " 66362159   32-33 |", 600)) << first.output;
  // The progress line for 32-33 has been seen by now, so the signal meets a run that is already
  // sieving this stage.
  kill(first.pid, sig.number);
  run_result stopped = finish(&first);
  // Signal 0 together with exit code 0 shows that the program caught the signal and left by
  // itself; a process killed by it would give exit code -1.
  EXPECT_EQ(stopped.signal, 0) << stopped.output;
  EXPECT_EQ(stopped.exit_code, 0) << stopped.output;
  EXPECT_NE(stopped.output.find(std::string("received signal \"") + sig.name +
                                "\"\nzorfel will exit once the current class is finished.\n"
                                "press ^C again to exit immediately\n"),
            std::string::npos)
      << stopped.output;
  EXPECT_TRUE(file_exists(dir + "/M66362159.ckp"));
  // An interrupted stage must leave neither a result record nor a "no factor" verdict, because
  // part of the range is still untested.
  EXPECT_FALSE(file_exists(dir + "/results.txt"));
  EXPECT_EQ(stopped.output.find("no factor for"), std::string::npos);

  // The settings change between the two starts: compact progress output, plus a user and computer
  // name that must then show up in the records written by the resumed run.
  write_file(dir + "/zorfel.ini", quick_ini("Checkpoints=1\nPrintMode=1\nV5UserID=alice\nComputerID=box1\n"));
  run_result resumed = run_zorfel(dir, {"-tf", "66362159", "32", "33"});
  ASSERT_EQ(resumed.exit_code, 0) << resumed.output;
  EXPECT_NE(resumed.output.find("\nfound a valid checkpoint file!\n  last finished class was: "), std::string::npos);
  EXPECT_NE(resumed.output.find("tf(): time spent since restart:   "), std::string::npos);
  EXPECT_NE(resumed.output.find("      estimated total time spent: "), std::string::npos);
  // compact mode: progress lines end in carriage returns, a factor line starts on a new line
  EXPECT_NE(resumed.output.find("%\r"), std::string::npos);
  // The carriage return ends the last progress line; the newline after it keeps the factor line
  // from overwriting that progress text.
  EXPECT_NE(resumed.output.find(std::string("\r\n") + kFactorLine), std::string::npos) << resumed.output;
  EXPECT_NE(read_file(dir + "/zorfel.log").find("%\r"), std::string::npos);
  // A finished stage removes its checkpoint, otherwise a later start would find it again.
  EXPECT_FALSE(file_exists(dir + "/M66362159.ckp"));

  // Compared as a whole, so a factor or summary recorded twice across the stop and the restart
  // would fail here.
  EXPECT_EQ(read_file(dir + "/results.txt"),
            "UID: alice/box1, M66362159 has a factor: 6901664537 [TF:32:33:zorfel 0.23-beta 75bit_mul32]\n"
            "UID: alice/box1, found 1 factor for M66362159 from 2^32 to 2^33 [zorfel 0.23-beta 75bit_mul32]\n");
  EXPECT_EQ(without_timestamp(read_file(dir + "/results.json.txt")),
            "{\"exponent\":66362159, \"worktype\":\"TF\", \"status\":\"F\", \"bitlo\":32, \"bithi\":33, "
            "\"rangecomplete\":true, \"factors\":[\"6901664537\"], \"program\":{\"name\":\"zorfel\", "
            "\"version\":\"0.23-beta\", \"subversion\":\"75bit_mul32\"}, \"timestamp\":\"T\", \"user\":\"alice\", "
            "\"computer\":\"box1\"}\n");
  EXPECT_FALSE(file_exists(dir + "/worktodo.txt"));
}

// The last argument names each instance after its signal. GoogleTest accepts only letters, digits
// and underscores there, and the names have to differ.
INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         testing::Values(stop_signal{SIGINT, "SIGINT"}, stop_signal{SIGTERM, "SIGTERM"},
                                         stop_signal{SIGHUP, "SIGHUP"}),
                         [](const testing::TestParamInfo<stop_signal>& info) { return info.param.name; });

// The second request need not be the same signal as the first: one pair mixes SIGINT with SIGTERM,
// the other repeats SIGHUP. The range 33-34 starts above the known factor.
TEST(Run, SecondSignalEndsAtOnce) {
  const struct {
    int first;
    int second;
  } cases[] = {{SIGINT, SIGTERM}, {SIGHUP, SIGHUP}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    std::string dir = make_scratch_dir("twosignals" + std::to_string(c.first));
    write_file(dir + "/zorfel.ini", quick_ini());
    live_process p = start_zorfel(dir, {"-tf", "66362159", "33", "34"});
    ASSERT_TRUE(wait_for_output(&p, " 66362159   33-34 |", 600)) << p.output;
    kill(p.pid, c.first);
    // The first signal must have been handled before the second is sent. Two pending SIGHUPs would
    // merge into one, and of two different signals either might be delivered first.
    ASSERT_TRUE(wait_for_output(&p, "press ^C again to exit immediately\n", 60));
    kill(p.pid, c.second);
    run_result r = finish(&p);
    // Exit code 1 rather than -1: even the immediate end is an exit by the program, not a death by
    // the signal.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("zorfel will exit NOW!\n"), std::string::npos);
    EXPECT_FALSE(file_exists(dir + "/results.txt"));
  }
}

// Started with SIGHUP ignored (nohup), zorfel keeps ignoring it: the SIGINT that follows
// is the first stop request, not the second.
TEST(Run, HangUpIgnoredAtStartStaysIgnored) {
  std::string dir = make_scratch_dir("nohup");
  write_file(dir + "/zorfel.ini", quick_ini());
  // An ignored signal stays ignored across fork and exec, so setting this in the test process just
  // before the start has the effect of nohup on the child.
  void (*previous)(int) = signal(SIGHUP, SIG_IGN);
  live_process p = start_zorfel(dir, {"-tf", "66362159", "33", "34"});
  // Restored right after the start; the child already has its own copy of the setting.
  signal(SIGHUP, previous);
  ASSERT_TRUE(wait_for_output(&p, " 66362159   33-34 |", 600)) << p.output;
  kill(p.pid, SIGHUP);
  // Sent without waiting in between. If SIGHUP counted as a request, the output would hold two
  // "received signal" lines or the "exit NOW!" message, which the checks below rule out.
  kill(p.pid, SIGINT);
  run_result r = finish(&p);
  EXPECT_EQ(r.signal, 0) << r.output;
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(count_occurrences(r.output, "received signal \""), 1) << r.output;
  EXPECT_NE(r.output.find("received signal \"SIGINT\"\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("zorfel will exit NOW!"), std::string::npos) << r.output;
}

TEST(Run, StopAfterFactorInTheClassEndsTheStageEarly) {
  std::string dir = make_scratch_dir("stopafter");
  // Stages=0 keeps 2^32 to 2^34 as one stage, so the records name 32 to 34 instead of two
  // single-bit steps.
  write_file(dir + "/zorfel.ini", quick_ini("StopAfterFactor=2\nStages=0\n"));
  run_result r = run_zorfel(dir, {"-tf", "66362159", "32", "34"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find(kFactorLine), std::string::npos);
  // The asterisk after the upper limit and "(partially tested)" mark a range left early; the JSON
  // record says the same with rangecomplete false.
  EXPECT_EQ(read_file(dir + "/results.txt"),
            "M66362159 has a factor: 6901664537 [TF:32:34*:zorfel 0.23-beta 75bit_mul32]\n"
            "found 1 factor for M66362159 from 2^32 to 2^34 (partially tested) [zorfel 0.23-beta 75bit_mul32]\n");
  EXPECT_NE(read_file(dir + "/results.json.txt").find("\"rangecomplete\":false, \"factors\":[\"6901664537\"]"),
            std::string::npos);
}

TEST(Run, WorkFileAssignmentsAreClearedUntilNothingIsLeft) {
  std::string dir = make_scratch_dir("worktodo");
  write_file(dir + "/zorfel.ini", quick_ini("StopAfterFactor=0\n"));
  // Covers an assignment with a key, one without a key but with a trailing comment, and a line
  // that is no assignment at all.
  write_file(dir + "/worktodo.txt",
             "// keep this comment\n"
             "\n"
             "// goes with the first assignment\n"
             "Factor=KEY123,66362159,32,33\n"
             "Factor=60000359,40,41 // second\n"
             "not an assignment\n");
  // Without -tf the program takes its work from worktodo.txt, one assignment after the other.
  run_result r = run_zorfel(dir, {});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("got assignment: exp=66362159 bit_min=32 bit_max=33 (0.00 GHz-days)\n"), std::string::npos);
  EXPECT_NE(r.output.find("got assignment: exp=60000359 bit_min=40 bit_max=41"), std::string::npos);
  // Running out of assignments is the normal end of such a run: the message says ERROR, yet the
  // exit code checked above is 0.
  EXPECT_NE(r.output.find("ERROR: get_next_assignment(): no valid assignment found in \"worktodo.txt\"\n"),
            std::string::npos);
  // the cut takes the comment above the first assignment back to the blank line; the
  // invalid line below the last one stays
  EXPECT_EQ(read_file(dir + "/worktodo.txt"), "// keep this comment\n\nnot an assignment\n");
  EXPECT_NE(read_file(dir + "/results.txt").find("found 1 factor for M66362159 from 2^32 to 2^33"), std::string::npos);
  std::string json = read_file(dir + "/results.json.txt");
  // The closing brace in the pattern pins the key as the last field of the record.
  EXPECT_NE(json.find("\"aid\":\"KEY123\"}"), std::string::npos);
  EXPECT_NE(json.find("\"exponent\":60000359, \"worktype\":\"TF\", \"status\":\"NF\", \"bitlo\":40, \"bithi\":41"),
            std::string::npos);
}

}  // namespace

namespace {

// Console text is kept apart from the records because it names the arithmetic in use and may
// differ between runs whose records must be equal.
struct arithmetic_run {
  std::string console;
  std::string results;
  std::string json;
};

arithmetic_run run_with_arithmetic(const std::string& name, const std::string& settings) {
  std::string dir = make_scratch_dir(name);
  write_file(dir + "/zorfel.ini", quick_ini(settings));
  run_result r = run_zorfel(dir, {"-tf", "66362159", "32", "33"});
  // EXPECT instead of ASSERT, since a fatal assertion returns without a value and cannot be used
  // in a function that returns one.
  EXPECT_EQ(r.exit_code, 0) << r.output;
  return {r.output, read_file(dir + "/results.txt"), without_timestamp(read_file(dir + "/results.json.txt"))};
}

// HostArithmetic=gpu and auto (the residue engine where the CPU has it), on both sieve
// paths: the same factor, the same records under the same kernel name, and the device
// report names the arithmetic that ran.
TEST(Run, BothHostArithmeticsFindTheFactorAndWriteTheSameRecords) {
  // These lines end up ahead of the SieveOnGPU=0 in quick_ini, and the first line of a key wins,
  // so SieveOnGPU=1 takes effect.
  for (const char* sieve : {"SieveOnGPU=0\n", "SieveOnGPU=1\n"}) {
    // The folder names repeat in the second round; make_scratch_dir empties the folder, so no
    // records carry over.
    const arithmetic_run gpu = run_with_arithmetic("arith_gpu", std::string("HostArithmetic=gpu\n") + sieve);
    const arithmetic_run automatic = run_with_arithmetic("arith_auto", std::string("HostArithmetic=auto\n") + sieve);
    EXPECT_NE(gpu.console.find(kFactorLine), std::string::npos) << gpu.console;
    EXPECT_NE(automatic.console.find(kFactorLine), std::string::npos) << automatic.console;
    EXPECT_NE(gpu.console.find("  host arithmetic           GPU arithmetic in SIMD lanes\n"), std::string::npos)
        << gpu.console;
    // Only the label is checked for auto, as the arithmetic chosen depends on the CPU running the
    // test.
    EXPECT_NE(automatic.console.find("  host arithmetic           "), std::string::npos) << automatic.console;
    // The pattern stops before the kernel name; the comparison with the auto run below then covers
    // the name too.
    EXPECT_NE(gpu.results.find("M66362159 has a factor: 6901664537 [TF:32:33:zorfel 0.23-beta "), std::string::npos)
        << sieve << gpu.results;
    EXPECT_EQ(automatic.results, gpu.results) << sieve;
    EXPECT_EQ(automatic.json, gpu.json) << sieve;
  }
}

// ZORFEL_HOST_ARITHMETIC overrides HostArithmetic=auto (the tests' switch): gpu the GPU
// arithmetic, engine32 the engine with 32-bit multiplies even on a CPU with IFMA (the GPU
// arithmetic on one without AVX2), both sieve paths writing the same records.
TEST(Run, TheEnvironmentOverridesHostArithmetic) {
  for (const char* sieve : {"SieveOnGPU=0\n", "SieveOnGPU=1\n"}) {
    // Slot 0 holds the records of gpu, slot 1 those of engine32, in the order of the inner loop.
    std::string results[2];
    int i = 0;
    for (const char* arithmetic : {"gpu", "engine32"}) {
      std::string dir = make_scratch_dir(std::string("arith_env_") + arithmetic);
      write_file(dir + "/zorfel.ini", quick_ini(std::string("HostArithmetic=auto\n") + sieve));
      // Started through start_program because run_zorfel has no parameter for environment
      // variables.
      live_process p = start_program(ZORFEL_BINARY, dir, {"-tf", "66362159", "32", "33"},
                                     {std::string("ZORFEL_HOST_ARITHMETIC=") + arithmetic});
      run_result r = finish(&p);
      ASSERT_EQ(r.exit_code, 0) << r.output;
      EXPECT_NE(r.output.find(kFactorLine), std::string::npos) << r.output;
      const bool gpu_line = r.output.find("  host arithmetic           GPU arithmetic in SIMD lanes\n") !=
                            std::string::npos;
      const bool engine32_line = r.output.find("  host arithmetic           residue engine (32-bit multiplies, ") !=
                                 std::string::npos;
      // gpu must give exactly its own report line, while engine32 may also report the GPU
      // arithmetic, its fallback on a CPU without AVX2.
      if (std::string(arithmetic) == "gpu")
        EXPECT_TRUE(gpu_line) << r.output;
      else
        EXPECT_TRUE(engine32_line || gpu_line) << r.output;
      results[i++] = read_file(dir + "/results.txt");
    }
    EXPECT_EQ(results[1], results[0]) << sieve;
  }
}

}  // namespace
