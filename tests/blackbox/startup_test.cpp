// The program's start: report, settings, device, simple self-test, the end without work.
#include <gtest/gtest.h>
#include <sched.h>

#include <string>

#include "zorfel_process.h"

using namespace blackbox;

namespace {

// Checks what the program prints and writes between its start and the point where it finds no
// work. Each case runs the binary in a scratch folder without a worktodo.txt, so a normal start
// goes through report and self-test and ends with exit code 0 after the message about the missing
// file. Other cases stop earlier, through an option that ends the program, a bad value or a wrong
// device number, and expect the matching exit code and text. Console output and zorfel.log are
// checked separately because they do not hold the same lines.
TEST(Startup, EmptyFolderReportsAndEndsWithoutWork) {
  std::string dir = make_scratch_dir("empty");
  run_result r = run_zorfel(dir, {});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const std::string& out = r.output;
  // No zorfel.ini exists here, so this is the report with default settings, including a warning
  // for a key that could not be read.
  const char* in_order[] = {
      "zorfel v0.23-beta (64bit built)\n\n",
      "Compiletime options\n  THREADS_PER_BLOCK         256\n  SIEVE_SIZE_LIMIT          32kiB\n"
      "  SIEVE_SIZE                193154bits\n  SIEVE_SPLIT               250\n  MORE_CLASSES              enabled\n",
      "\nRuntime options\n",
      "WARNING: Cannot read SievePrimes from zorfel.ini, using default value (25000)\n",
      "\nCUDA version info\n  binary compiled for CUDA  12.50\n  CUDA runtime version      12.50\n"
      "  CUDA driver version       12.50\n",
      "\nCUDA device info\n  name                      host CPU (",
      "  compute capability        8.9\n  max threads per block     1024\n"
      "  max shared memory per MP  102400 byte\n  number of multiprocessors ",
      "\nAutomatic parameters\n  threads per grid          ",
      "running a simple selftest...\n",
      "Selftest statistics\n  number of tests           107\n  successfull tests         107\n",
      "selftest PASSED!\n",
      "ERROR: get_next_assignment(): can't open \"worktodo.txt\"\n",
  };
  size_t pos = 0;
  for (const char* part : in_order) {
    size_t at = out.find(part, pos);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << part << "\n--- output:\n" << out;
    // The next search starts one character after the start of this match, not after its end. Parts
    // must therefore begin in this order but may overlap, as when one ends with the newline the
    // next begins with.
    pos = at + 1;
  }
  EXPECT_EQ(out.find("  CUDA cores per MP"), std::string::npos);
  EXPECT_EQ(out.find("  CUDA cores - total"), std::string::npos);

  // The log holds the same except what goes to the console only (settings echo and warnings).
  std::string log = read_file(dir + "/zorfel.log");
  EXPECT_NE(log.find("zorfel v0.23-beta (64bit built)"), std::string::npos);
  EXPECT_NE(log.find("CUDA device info"), std::string::npos);
  EXPECT_NE(log.find("ERROR: get_next_assignment(): can't open \"worktodo.txt\""), std::string::npos);
  // Searching for the heading is enough to show that the settings echo stayed out of the log.
  EXPECT_EQ(log.find("Runtime options"), std::string::npos);
  EXPECT_EQ(log.find("WARNING: Cannot read"), std::string::npos);
}

TEST(Startup, LogIsAppendedAndNologWritesNone) {
  std::string dir = make_scratch_dir("log");
  write_file(dir + "/zorfel.ini", quick_ini());
  run_result cpu_sieve_only = run_zorfel(dir, {"-v", "0"});
  ASSERT_EQ(cpu_sieve_only.exit_code, 0);
  // With quick_ini, which sets SieveOnGPU=0, the self-test counts 55 cases, against 107 in the
  // folder without settings.
  EXPECT_NE(cpu_sieve_only.output.find("  number of tests           55\n  successfull tests         55\n"),
            std::string::npos)
      << cpu_sieve_only.output;
  std::string first = read_file(dir + "/zorfel.log");
  ASSERT_EQ(run_zorfel(dir, {"-v", "0"}).exit_code, 0);
  std::string both = read_file(dir + "/zorfel.log");
  // The second run must add exactly the same bytes, so at this verbosity the log may hold nothing
  // that varies between runs, such as a time or a duration.
  EXPECT_EQ(both, first + first);

  std::string quiet = make_scratch_dir("nolog");
  write_file(quiet + "/zorfel.ini", quick_ini());
  run_result r = run_zorfel(quiet, {"-nolog"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.output.find("zorfel v0.23-beta"), std::string::npos);
  EXPECT_FALSE(file_exists(quiet + "/zorfel.log"));
}

TEST(Startup, OptionsThatEndTheProgram) {
  std::string dir = make_scratch_dir("options");
  // Both spellings print the whole help text and start no work (no log, no banner).
  for (const char* option : {"-h", "--help"}) {
    SCOPED_TRACE(option);
    // The invalid value "2x" behind the help option must go unnoticed: arguments are handled from
    // left to right and help ends the program at once.
    run_result help = run_zorfel(dir, {option, "-v", "2x"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.output.find("Usage: "), 0u) << help.output;
    EXPECT_NE(help.output.find("\n  --version              display the version and build of this binary and exit\n"),
              std::string::npos)
        << help.output;
    EXPECT_NE(help.output.find("  --sleeptest            run test of sleep functions and exit\n"), std::string::npos);
    EXPECT_EQ(help.output.find("zorfel v"), std::string::npos) << help.output;
    EXPECT_FALSE(file_exists(dir + "/zorfel.log"));
  }

  // The same arguments in reverse order: now the bad value comes first and ends the run with an
  // error before -h is reached.
  run_result bad = run_zorfel(dir, {"-v", "2x", "-h"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.output, "ERROR: can't parse verbosity level for option \"-v\"\n");

  // The -tf without its three values is not reported, as --version has ended the program before
  // it.
  run_result version = run_zorfel(dir, {"--version", "-tf"});
  EXPECT_EQ(version.exit_code, 0);
  // The lane backend names the instruction set Highway picked on this CPU.
  const std::string head =
      "zorfel v0.23-beta\n"
      "  build                     host build (the kernels run on the CPU cores)\n"
      "  lane backend              Highway, ";
  EXPECT_EQ(version.output.substr(0, head.size()), head) << version.output;
  // Four lines in all: version, build, lane backend and host arithmetic.
  EXPECT_EQ(count_occurrences(version.output, "\n"), 4) << version.output;
  // and the host arithmetic that HostArithmetic=auto runs here
  EXPECT_TRUE(version.output.find("\n  host arithmetic           residue engine (AVX-512 IFMA)\n") !=
                  std::string::npos ||
              version.output.find("\n  host arithmetic           residue engine (32-bit multiplies, AVX2)\n") !=
                  std::string::npos ||
              version.output.find("\n  host arithmetic           residue engine (32-bit multiplies, AVX-512)\n") !=
                  std::string::npos ||
              version.output.find("\n  host arithmetic           GPU arithmetic in SIMD lanes\n") != std::string::npos)
      << version.output;
  EXPECT_GT(version.output.size(), head.size() + 1) << version.output;

  // Factors have the form 2 * k * p + 1, so k_max is about 2^82 / (2 * 100003), or 2^64.4, which
  // is above the limit of 2^63.9. Up to 2^81 it would be about 2^63.4.
  run_result rejected = run_zorfel(dir, {"-tf", "100003", "81", "82"});
  EXPECT_EQ(rejected.exit_code, 1);
  EXPECT_EQ(rejected.output,
            "WARNING: k_max > 2^63.9 is not supported!\n         Ignoring TF M100003 from 2^81 to 2^82!\n");
  // The runs above share one folder, so this shows that the rejected range, too, ends the program
  // before a log is created.
  EXPECT_FALSE(file_exists(dir + "/zorfel.log"));
}

// HostThreads sets the worker threads of the host device; 0 or no key gives every
// hardware thread the process may use. The device report shows the count in effect.
TEST(Startup, HostThreadsSetsTheWorkersOfTheHostDevice) {
  // The child inherits the CPU affinity of the test, so the count taken here is what the program
  // may use, even where a container or taskset allows fewer CPUs than the machine has.
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const int usable = CPU_COUNT(&set);
  struct thread_case {
    const char* settings;
    int workers;
  };
  // The count 3 is expected as given, whatever the number of usable CPUs; 0 and the missing key
  // both fall back to that number.
  const thread_case cases[] = {
      {"HostThreads=1\n", 1},
      {"HostThreads=3\n", 3},
      {"HostThreads=0\n", usable},
      {"", usable},
  };
  for (const thread_case& c : cases) {
    SCOPED_TRACE(c.settings);
    std::string dir = make_scratch_dir("threads");
    write_file(dir + "/zorfel.ini", quick_ini(c.settings));
    run_result r = run_zorfel(dir, {});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::string n = std::to_string(c.workers);
    // The worker count appears twice in the report, in the device name and as the number of
    // multiprocessors, and both must agree.
    EXPECT_NE(r.output.find("  name                      host CPU (" + n + " threads)\n"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("  number of multiprocessors " + n + "\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("selftest PASSED!\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("HostThreads"), std::string::npos) << "no warning for an accepted or missing key";
  }
}

// An unknown argument is named before the banner and the run goes on as without it.
TEST(Startup, UnknownOptionIsNamedAndTheRunGoesOn) {
  std::string dir = make_scratch_dir("unknown");
  write_file(dir + "/zorfel.ini", quick_ini());
  run_result r = run_zorfel(dir, {"--bogus", "-v", "0"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  // rfind with position 0 can match only at the start of the text, so the warning has to be the
  // very first output, directly followed by the banner.
  EXPECT_EQ(r.output.rfind("WARNING: ignoring unknown option \"--bogus\"\nzorfel v0.23-beta (64bit built)\n", 0), 0u)
      << r.output;
  EXPECT_NE(r.output.find("ERROR: get_next_assignment(): can't open \"worktodo.txt\"\n"), std::string::npos)
      << r.output;
}

// The failure comes from selecting the device, so the program ends with exit code 1 and does not
// fall back to the host device.
TEST(Startup, WrongDeviceNumberEndsWithTheRuntimeError) {
  std::string dir = make_scratch_dir("device");
  write_file(dir + "/zorfel.ini", quick_ini());
  run_result r = run_zorfel(dir, {"-d", "1"});
  EXPECT_EQ(r.exit_code, 1);
  // The pattern ends after the error number and leaves the wording of the runtime's message open.
  EXPECT_NE(r.output.find("cudaSetDevice(1) failed\n  cudaGetLastError() returned 101: "), std::string::npos)
      << r.output;
}

}  // namespace
