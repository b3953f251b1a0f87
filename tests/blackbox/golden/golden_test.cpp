// Golden outputs of whole runs of the binary: for each run of a fixed table, the exit
// code, the console, every file the run leaves in its folder and the folder's listing,
// with the volatile fields masked (masking.cpp), compared byte for byte with the files
// under tests/blackbox/golden/expected/<run>/. Any change of a message, record, file format, exit
// code or setting shows up here.
//
// ZORFEL_WRITE_GOLDEN=1 writes the expected files from the current binary instead.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "blackbox/zorfel_process.h"
#include "blackbox/golden/masking.h"
#include "support/client_pattern.h"

using namespace blackbox;

namespace {

const std::string kExpectedRoot = std::string(ZORFEL_SOURCE_DIR) + "/tests/blackbox/golden/expected";

// Settings that make a run repeatable: a fixed sieve depth and worker count, no adjusting,
// full progress lines. Extra settings come first (the first line of a key wins).
std::string settings(const std::string& extra = "") {
  return extra +
         "GridSize=0\nSieveOnGPU=0\nHostThreads=2\nSievePrimesAdjust=0\nPrintMode=0\nNumStreams=3\nCPUStreams=3\n"
         "CheckpointDelay=30\n";
}
std::string gpu_sieve_settings(const std::string& extra = "") { return settings(extra + "SieveOnGPU=1\n"); }

// Checkpoint lines a run of `-tf 66362159 32 33` left when stopped with SIGINT: after
// class 144 with the factor 6901664537 (CPU sieve, current form with 114 ms elapsed) and
// after class 24 without a factor (GPU sieve; the elapsed field taken out and the checksum
// made again, as the older form was written).
const char kCheckpointAfterFactor[] = "M66362159 32 33 4620 0.23-beta: 144 1 \"6901664537\" 114 18416368";
const char kOlderFormCheckpoint[] = "M66362159 32 33 4620 0.23-beta: 24 0 0 AAA3C20E";
// The first line with one digit of the class changed: the checksum no longer fits.
const char kDamagedCheckpoint[] = "M66362159 32 33 4620 0.23-beta: 145 1 \"6901664537\" 114 18416368";

// The form of every checkpoint line a run leaves, as assignment clients read it.
const std::regex& kCheckpointForm = client_checkpoint_pattern();

void results_on_a_full_disk(const std::string& dir) {
  ASSERT_EQ(symlink("/dev/full", (dir + "/results.json.txt").c_str()), 0);
}

// worktodo.add an hour old: it counts as settled at once, whatever the machine's speed.
void settled_add_file(const std::string& dir) {
  const std::string path = dir + "/worktodo.add";
  timeval old[2];
  gettimeofday(&old[0], nullptr);
  old[0].tv_sec -= 3600;
  old[1] = old[0];
  ASSERT_EQ(utimes(path.c_str(), old), 0);
}

struct golden_run {
  std::string name;
  std::vector<std::string> args;
  std::map<std::string, std::string> files;  // written into the folder before the start
  void (*prepare)(const std::string& dir);   // more preparation, or nullptr
};

// GoogleTest names a failing run by this.
void PrintTo(const golden_run& run, std::ostream* os) { *os << run.name; }

const std::vector<golden_run>& golden_runs() {
  static const std::vector<golden_run> runs = {
      // Stages with factors on both sieve paths.
      {"cpu_sieve_factor", {"-tf", "66362159", "32", "33"}, {{"zorfel.ini", settings()}}, nullptr},
      {"gpu_sieve_factor", {"-tf", "66362159", "32", "33"}, {{"zorfel.ini", gpu_sieve_settings()}}, nullptr},
      // An assignment with a key, user and computer names, time lines in results.txt, two
      // factors in one stage, then a stage without factor; comments around them.
      {"worktodo_key_user_two_factors",
       {},
       {{"zorfel.ini",
         gpu_sieve_settings("StopAfterFactor=0\nV5UserID=alice\nComputerID=box1\nTimeStampInResults=1\n")},
        {"worktodo.txt",
         "// first the key\n"
         "Factor=0123456789ABCDEF0123456789ABCDEF,66362159,32,34\n"
         "\n"
         "Factor=60000359,40,41 // no factor\n"
         "// the end\n"}},
       nullptr},
      // A stage that ends with its class that has a factor.
      {"stop_after_factor_class",
       {"-tf", "66362159", "32", "34"},
       {{"zorfel.ini", settings("StopAfterFactor=2\nStages=0\n")}},
       nullptr},
      // Resumed from checkpoints: the current form with a factor (compact progress lines),
      // the older form, and a damaged one that is not believed.
      {"resume_checkpoint",
       {"-tf", "66362159", "32", "33"},
       {{"zorfel.ini", settings("PrintMode=1\nV5UserID=alice\nComputerID=box1\n")},
        {"M66362159.ckp", kCheckpointAfterFactor}},
       nullptr},
      {"resume_older_checkpoint",
       {},
       {{"zorfel.ini", gpu_sieve_settings()},
        {"worktodo.txt", "Factor=66362159,32,33\n"},
        {"M66362159.ckp", kOlderFormCheckpoint}},
       nullptr},
      {"damaged_checkpoint",
       {"-tf", "66362159", "32", "33"},
       {{"zorfel.ini", gpu_sieve_settings()}, {"M66362159.ckp", kDamagedCheckpoint}},
       nullptr},
      // The JSON results cannot be written: the error, exit code 1, the assignment and a
      // checkpoint of the whole stage kept.
      {"results_full_disk",
       {},
       {{"zorfel.ini", gpu_sieve_settings("CheckpointDelay=0\n")}, {"worktodo.txt", "Factor=66362159,32,33\n"}},
       results_on_a_full_disk},
      // Bad assignment lines, each with its reason, around a good one.
      {"worktodo_bad_lines",
       {},
       {{"zorfel.ini", gpu_sieve_settings()},
        {"worktodo.txt",
         "Factor=66362157,32,33\n"
         "Factor=66362159,32,33 // " +
             std::string(90, 'x') +
             "\n"
             "Test=66362159,32,33\n"
             "Factor=66362159,32\n"
             "Factor=66362159,33,32\n"
             "Factor=66362159,32,33\n"
             "Factor=" +
             std::string(300, '1') + "\n"}},
       nullptr},
      // Verbosity 2, an exponent below the GPU sieve's limit, worktodo.add merged when the
      // queue runs dry.
      {"verbose_small_exponent_add_file",
       {"-v", "2"},
       {{"zorfel.ini", gpu_sieve_settings()},
        {"worktodo.txt", "Factor=1000003,36,37\n"},
        {"worktodo.add", "Factor=66362159,32,33\n"}},
       settled_add_file},
      // A progress line of every placeholder whose value does not depend on timing.
      {"custom_progress_format",
       {"-tf", "66362159", "32", "33"},
       {{"zorfel.ini",
         gpu_sieve_settings("V5UserID=alice\nComputerID=box1\nProgressHeader=class done pct | exp lo-hi | "
                            "sieve cand | who\nProgressFormat=%C %c %p | %M %l-%u | %s %n | %U@%H %w %x "
                            "%%\n")}},
       nullptr},
      // Settings: out-of-range and unreadable values on both sieve paths, and none at all.
      {"bad_settings",
       {},
       {{"zorfel.ini",
         "SievePrimes=25000x\nSievePrimesAdjust=7\nSievePrimesMin=abc\nSievePrimesMax=99999999\nNumStreams=0\n"
         "CPUStreams=x\nGridSize=7\nSieveOnGPU=2\nCheckpoints=5\nCheckpointDelay=-1\nWorkFileAddDelay=10\n"
         "Stages=no\nStopAfterFactor=3\nPrintMode=9\nV5UserID=" +
             std::string(60, 'u') + "\nComputerID=\nAllowSleep=2\nTimeStampInResults=x\nHostThreads=2\n"}},
       nullptr},
      {"bad_gpu_sieve_settings",
       {},
       {{"zorfel.ini",
         "SieveOnGPU=1\nGPUSievePrimes=2000000\nGPUSieveSize=100\nGPUSieveProcessSize=12\nSievePrimes=1\n"
         "SievePrimesMin=30000\nSievePrimesMax=2000\nCheckpointDelay=1000\nWorkFileAddDelay=0\nHostThreads=2\n"}},
       nullptr},
      {"no_settings_no_work", {}, {{"zorfel.ini", "HostThreads=2\n"}}, nullptr},
      // The end of a run whose work file holds no valid assignment.
      {"no_valid_assignment",
       {},
       {{"zorfel.ini", settings()}, {"worktodo.txt", "// nothing to do\n\nFactor=66362159,32\n"}},
       nullptr},
      // The command line.
      {"help", {"-h"}, {}, nullptr},
      {"version", {"--version"}, {}, nullptr},
      {"unknown_option_nolog", {"--bogus", "-nolog"}, {{"zorfel.ini", settings()}}, nullptr},
      {"bad_verbosity", {"-v", "2x"}, {}, nullptr},
      {"tf_k_max_too_large", {"-tf", "100003", "81", "82"}, {}, nullptr},
      {"tf_exponent_not_prime", {"-tf", "66362157", "32", "33"}, {}, nullptr},
      {"tf_bit_min_above_max", {"-tf", "66362159", "34", "33"}, {}, nullptr},
      {"tf_missing_parameters", {"-tf", "66362159", "32"}, {}, nullptr},
      {"tf_bad_exponent", {"-tf", "66362159x", "32", "33"}, {}, nullptr},
      {"bad_device", {"-d", "1"}, {{"zorfel.ini", settings()}}, nullptr},
  };
  return runs;
}

// What a run showed and left, by golden file name: "exit_code", "console", "listing" and
// the content of every regular file the run left except zorfel.ini (its input) and
// zorfel.pid (its process id).
using run_record = std::map<std::string, std::string>;

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::vector<std::string> folder_entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Checks done on the raw files, before masking.
std::vector<std::string> raw_file_problems(const std::string& name, const std::string& content) {
  std::vector<std::string> problems;
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ckp") == 0 && !std::regex_match(content, kCheckpointForm))
    problems.push_back("checkpoint line " + name + " is not of the form clients read: " + content);
  return problems;
}

struct finished_run {
  run_record record;
  std::vector<std::string> problems;
};

finished_run collect(const std::string& dir, const run_result& r) {
  finished_run out;
  out.record["exit_code"] = std::to_string(r.exit_code) + (r.signal != 0 ? " signal " + std::to_string(r.signal) : "") +
                            "\n";
  out.record["console"] = golden::mask_volatile(replace_all(r.output, ZORFEL_BINARY, "zorfel"));
  std::string listing;
  for (const std::string& name : folder_entries(dir)) {
    const std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char target[256] = {0};
      ssize_t n = readlink(path.c_str(), target, sizeof(target) - 1);
      listing += name + " -> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0) + "\n";
    } else if (S_ISDIR(st.st_mode)) {
      listing += name + "/\n";
    } else {
      listing += name + "\n";
      if (name == "zorfel.ini" || name == "zorfel.pid") continue;
      std::string content = read_file(path);
      for (std::string& p : raw_file_problems(name, content)) out.problems.push_back(p);
      out.record[name] = golden::mask_volatile(content);
    }
  }
  out.record["listing"] = listing;
  return out;
}

// Every run of the table, each in its own folder, several at a time. The folders and
// their files are made before the threads start; each thread only starts a process and
// waits for it (the command lines are built before the fork).
const std::map<std::string, finished_run>& finished_runs() {
  static std::map<std::string, finished_run> finished;
  static std::once_flag once;
  std::call_once(once, [] {
    const std::vector<golden_run>& runs = golden_runs();
    std::vector<std::string> dirs;
    for (const golden_run& run : runs) {
      std::string dir = make_scratch_dir("golden-" + run.name);
      for (const auto& [name, content] : run.files) write_file(dir + "/" + name, content);
      if (run.prepare != nullptr) run.prepare(dir);
      dirs.push_back(dir);
    }
    std::vector<run_result> results(runs.size(), run_result{-1, 0, ""});
    std::atomic<size_t> next{0};
    auto worker = [&] {
      for (size_t i = next++; i < runs.size(); i = next++) results[i] = run_zorfel(dirs[i], runs[i].args);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) threads.emplace_back(worker);
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < runs.size(); i++) {
      finished[runs[i].name] = collect(dirs[i], results[i]);
      std::string cleanup = "rm -rf '" + dirs[i] + "'";
      if (system(cleanup.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dirs[i];
    }
  });
  return finished;
}

bool writing_goldens() {
  const char* w = getenv("ZORFEL_WRITE_GOLDEN");
  return w != nullptr && std::string(w) == "1";
}

// "line N" and both versions of the first line where the texts part.
std::string first_difference(const std::string& expected, const std::string& actual) {
  size_t line = 1, begin = 0;
  for (;;) {
    size_t e_end = expected.find('\n', begin), a_end = actual.find('\n', begin);
    std::string e = expected.substr(begin, e_end == std::string::npos ? std::string::npos : e_end - begin + 1);
    std::string a = actual.substr(begin, a_end == std::string::npos ? std::string::npos : a_end - begin + 1);
    if (e != a) {
      return "first difference in line " + std::to_string(line) + "\n  expected: " + testing::PrintToString(e) +
             "\n  actual:   " + testing::PrintToString(a);
    }
    if (e_end == std::string::npos) return "no difference";
    begin = e_end + 1;
    line++;
  }
}

class Golden : public testing::TestWithParam<golden_run> {};

TEST_P(Golden, RunShowsAndLeavesWhatItDidBefore) {
  const golden_run& run = GetParam();
  const finished_run& done = finished_runs().at(run.name);
  for (const std::string& p : done.problems) ADD_FAILURE() << p;
  const std::string dir = kExpectedRoot + "/" + run.name;

  if (writing_goldens()) {
    ASSERT_EQ(system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
    for (const auto& [name, content] : done.record) write_file(dir + "/" + name, content);
    std::printf("wrote %s\n", dir.c_str());
    return;
  }

  std::vector<std::string> expected_names = folder_entries(dir);
  ASSERT_FALSE(expected_names.empty()) << "no golden files in " << dir << " (write them with ZORFEL_WRITE_GOLDEN=1)";
  for (const std::string& name : expected_names) {
    if (done.record.count(name) == 0) ADD_FAILURE() << name << ": expected, but the run left none";
  }
  for (const auto& [name, content] : done.record) {
    SCOPED_TRACE(run.name + "/" + name);
    if (!file_exists(dir + "/" + name)) {
      ADD_FAILURE() << name << ": not expected, the run left:\n" << content;
      continue;
    }
    const std::string expected = read_file(dir + "/" + name);
    if (expected != content) ADD_FAILURE() << name << " changed, " << first_difference(expected, content);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, Golden, testing::ValuesIn(golden_runs()),
                         [](const testing::TestParamInfo<golden_run>& info) { return info.param.name; });

// Every folder of goldens belongs to a run of the table, so none is left unchecked.
TEST(GoldenFiles, EveryExpectedFolderHasItsRun) {
  std::vector<std::string> names;
  for (const golden_run& run : golden_runs()) names.push_back(run.name);
  for (const std::string& folder : folder_entries(kExpectedRoot))
    EXPECT_NE(std::find(names.begin(), names.end(), folder), names.end()) << "no run for expected/" << folder;
}

// The rules hide exactly the volatile fields: a table of lines as the program prints them.
TEST(GoldenMasks, HideTheVolatileFieldsAndNothingElse) {
  struct mask_case {
    const char* line;
    const char* masked;
  };
  const mask_case cases[] = {
      {"Jan 02 19:17    1.2   n.a. | 66362159   32-33 |      0.00    25000    n.a.%\n",
       "~~~~~~ ~~~~~    1.2 ~~~~~~ | 66362159   32-33 |   ~~~~~~~    25000  ~~~~~~%\n"},
      {"Dec 31 23:59  100.0  1h05m | 1000003    36-37 |   1234.56    82485   12.34%\r",
       "~~~~~~ ~~~~~  100.0 ~~~~~~ | 1000003    36-37 |   ~~~~~~~    82485  ~~~~~~%\r"},
      {"tf(): total time spent:  1m 2.130s\n", "tf(): total time spent: <duration>\n"},
      {"tf(): time spent since restart:    2.130s\n      estimated total time spent:  4.000s\n",
       "tf(): time spent since restart:   <duration>\n      estimated total time spent: <duration>\n"},
      {"[Mon Dec  1 09:05:07 2026]\n", "[~~~~~~~~~~~~~~~~~~~~~~~~]\n"},
      {"{\"exponent\":1, \"timestamp\":\"2027-01-02 19:25:56\", \"user\":\"a\"}\n",
       "{\"exponent\":1, \"timestamp\":\"~~~~~~~~~~~~~~~~~~~\", \"user\":\"a\"}\n"},
      {"  clock rate (CUDA cores)   2596MHz\n", "  clock rate (CUDA cores)   <clock>MHz\n"},
      {"  random selftest offset    24911197\n", "  random selftest offset    <random>\n"},
      {"  lane backend              Highway, AVX3\n", "  lane backend              Highway, <instruction set>\n"},
      {"  host arithmetic           residue engine (AVX-512 IFMA)\n",
       "  host arithmetic           <host arithmetic>\n"},
      {"  host arithmetic           GPU arithmetic in SIMD lanes\n", "  host arithmetic           <host arithmetic>\n"},
      {"M66362159 32 33 4620 0.23-beta: 144 1 \"6901664537\" 114 18416368",
       "M66362159 32 33 4620 0.23-beta: 144 1 \"6901664537\" <elapsed ms> ~~~~~~~~"},
      // Left alone: the older checkpoint form, messages, records and lines of another form.
      {"M66362159 32 33 4620 0.23-beta: 24 0 0 AAA3C20E", "M66362159 32 33 4620 0.23-beta: 24 0 0 AAA3C20E"},
      {"M66362159 has a factor: 6901664537 [TF:32:33:zorfel 0.23-beta 75bit_mul32]\n",
       "M66362159 has a factor: 6901664537 [TF:32:33:zorfel 0.23-beta 75bit_mul32]\n"},
      {"Jan 02 19:17 0.1 n.a. | 66362159 32-33 | 0.00 25000 n.a.%\n",
       "Jan 02 19:17 0.1 n.a. | 66362159 32-33 | 0.00 25000 n.a.%\n"},
      {"  number of multiprocessors 2\n  memory clock rate:        1600MHz\n",
       "  number of multiprocessors 2\n  memory clock rate:        1600MHz\n"},
  };
  for (const mask_case& c : cases) EXPECT_EQ(golden::mask_volatile(c.line), c.masked) << c.line;
}

}  // namespace
