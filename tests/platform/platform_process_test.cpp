// The platform seam's process calls: whether a pid still runs, the host name, and the
// instance lock, which only another process can find taken. The other processes are this
// program started again with a task ("--task ..."), so the test runs the same on POSIX and
// under Wine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform_scratch.h"

namespace {

std::string own_program;

// Runs this program again as `task` with `argument`; its report (one line) comes back.
std::string run_child(const std::string& task, const std::string& argument) {
  const std::string report = "child-report.txt";
  std::remove(report.c_str());
  std::string command = "\"" + own_program + "\" --task " + task + " " + argument + " " + report;
  if (kWindows) command = "\"" + command + "\"";  // cmd.exe takes off the outer quotes
  std::system(command.c_str());
  std::ifstream in(report, std::ios::binary);
  std::string line;
  std::getline(in, line);
  return line;
}

// What a child does: "pid" reports its pid; "claim NAME" claims the instance lock on NAME
// and reports "<result> <holder pid> <own pid>".
int run_task(int argc, char** argv) {
  const std::string task = argv[2];
  FILE* report = std::fopen(argv[argc - 1], "wb");
  if (report == nullptr) return 2;
  if (task == "pid") {
    std::fprintf(report, "%d\n", platform_current_pid());
  } else if (task == "claim" && argc == 5) {
    int holder = -1;
    instance_lock_result result = platform_claim_instance_lock(argv[3], &holder);
    const char* text = result == instance_lock_result::claimed ? "claimed"
                       : result == instance_lock_result::taken ? "taken"
                                                               : "unchecked";
    std::fprintf(report, "%s %d %d\n", text, holder, platform_current_pid());
  }
  std::fclose(report);
  return 0;
}

using PlatformProcess = PlatformScratchTest;

TEST_F(PlatformProcess, ThisProcessRunsAnEndedChildIsGone) {
  EXPECT_EQ(platform_process_state(platform_current_pid()), process_state::running);
  const std::string child = run_child("pid", "");
  const int child_pid = std::atoi(child.c_str());
  ASSERT_GT(child_pid, 0) << "child report: " << child;
  EXPECT_NE(child_pid, platform_current_pid());
  EXPECT_EQ(platform_process_state(child_pid), process_state::gone);
  EXPECT_EQ(platform_process_state(0), process_state::unknown);
  EXPECT_EQ(platform_process_state(-5), process_state::unknown);
}

TEST_F(PlatformProcess, HostNameIsOneWordAndStable) {
  char name[256];
  ASSERT_TRUE(platform_host_name(name, sizeof(name)));
  ASSERT_GT(std::strlen(name), 0u);
  EXPECT_EQ(std::strcspn(name, " \t\r\n"), std::strlen(name));
  char again[256];
  ASSERT_TRUE(platform_host_name(again, sizeof(again)));
  EXPECT_STREQ(name, again);
  char cut[4];
  platform_host_name(cut, sizeof(cut));  // always terminated, a prefix of the name
  EXPECT_EQ(std::string(name).compare(0, std::strlen(cut), cut), 0);
  EXPECT_LT(std::strlen(cut), sizeof(cut));
}

// A pid file left by an ended process is no obstacle; a live holder is named to a second
// claimer, and the file tells its pid to whoever reads it.
TEST_F(PlatformProcess, InstanceLockBelongsToOneLiveProcess) {
  write_file("zorfel.pid", "999999\n");
  const std::string first = run_child("claim", "zorfel.pid");
  char result[16] = {0};
  int holder = -1, first_pid = 0;
  ASSERT_EQ(std::sscanf(first.c_str(), "%15s %d %d", result, &holder, &first_pid), 3) << first;
  EXPECT_STREQ(result, "claimed");
  EXPECT_EQ(holder, 0);
  EXPECT_EQ(read_file("zorfel.pid"), std::to_string(first_pid) + "\n");

  // That child has ended: its lock went with it.
  int own_holder = -1;
  ASSERT_EQ(platform_claim_instance_lock("zorfel.pid", &own_holder), instance_lock_result::claimed);
  EXPECT_EQ(own_holder, 0);
  // No reading of the file here from now on: on POSIX closing any descriptor of it would
  // drop this process's lock. The second claimer reads whose it is.
  EXPECT_EQ(platform_claim_instance_lock("zorfel.pid", &own_holder), instance_lock_result::claimed);

  const std::string second = run_child("claim", "zorfel.pid");
  ASSERT_EQ(std::sscanf(second.c_str(), "%15s %d %d", result, &holder, &first_pid), 3) << second;
  EXPECT_STREQ(result, "taken");
  EXPECT_EQ(holder, platform_current_pid());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--task") == 0) return run_task(argc, argv);
  own_program = std::filesystem::absolute(argv[0]).string();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
