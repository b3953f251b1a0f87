// A run killed at random moments and restarted again and again ends with the same
// result records as a run that was never interrupted.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <random>
#include <regex>
#include <sstream>

#include "zorfel_process.h"

using namespace blackbox;

namespace {

std::string without_timestamp(const std::string& json) {
  return std::regex_replace(json, std::regex("\"timestamp\":\"[0-9: -]+\""), "\"timestamp\":\"T\"");
}

TEST(Crash, KilledRunsResumeAndFinishWithTheSameRecords) {
  std::string dir = make_scratch_dir("crash");
  write_file(dir + "/zorfel.ini", quick_ini("Checkpoints=1\nCheckpointDelay=0\n"));
  const std::vector<std::string> args = {"-tf", "66362159", "32", "33"};
  std::mt19937 random(12345);
  int kills = 0;
  bool finished = false;
  std::string last_output;
  for (int attempt = 0; attempt < 4 && !finished; attempt++) {
    live_process p = start_zorfel(dir, args);
    // let it get into the class loop, then kill it somewhere inside
    if (wait_for_output(&p, " 66362159   32-33 |", 600)) {
      usleep(std::uniform_int_distribution<int>(0, 3000000)(random));
      kill(p.pid, SIGKILL);
    }
    run_result r = finish(&p);
    last_output = r.output;
    if (r.signal == SIGKILL) {
      kills++;
    } else {
      finished = true;  // a resumed run can reach the end before the kill
      ASSERT_EQ(r.exit_code, 0) << r.output;
    }
    // a killed run never leaves a damaged checkpoint: the next start resumes or starts afresh
    if (file_exists(dir + "/M66362159.ckp")) {
      std::string ckp = read_file(dir + "/M66362159.ckp");
      EXPECT_EQ(ckp.rfind("M66362159 32 33 4620 0.23-beta: ", 0), 0u) << ckp;
    }
  }
  EXPECT_GT(kills, 0);
  if (!finished) {
    run_result last = run_zorfel(dir, args);
    ASSERT_EQ(last.exit_code, 0) << last.output;
    last_output = last.output;
  }
  EXPECT_NE(last_output.find("found a valid checkpoint file!"), std::string::npos) << last_output;

  // A factor line may repeat when a kill fell between reporting it and saving the
  // checkpoint; the result record itself must be that of an uninterrupted run.
  std::istringstream lines(read_file(dir + "/results.txt"));
  std::string line, last_line;
  while (std::getline(lines, line)) {
    if (line.find("has a factor") != std::string::npos) {
      EXPECT_EQ(line, "M66362159 has a factor: 6901664537 [TF:32:33:zorfel 0.23-beta 75bit_mul32]");
    }
    last_line = line;
  }
  EXPECT_EQ(last_line, "found 1 factor for M66362159 from 2^32 to 2^33 [zorfel 0.23-beta 75bit_mul32]");
  EXPECT_EQ(without_timestamp(read_file(dir + "/results.json.txt")),
            "{\"exponent\":66362159, \"worktype\":\"TF\", \"status\":\"F\", \"bitlo\":32, \"bithi\":33, "
            "\"rangecomplete\":true, \"factors\":[\"6901664537\"], \"program\":{\"name\":\"zorfel\", "
            "\"version\":\"0.23-beta\", \"subversion\":\"75bit_mul32\"}, \"timestamp\":\"T\"}\n");
  EXPECT_FALSE(file_exists(dir + "/M66362159.ckp"));
}

}  // namespace
