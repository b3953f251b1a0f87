// The merge of worktodo.add as a sequence of checks: the two-check rule, the byte-for-byte
// append, and the failures that switch the feature off.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "work/add_file.h"
#include "support/scratch_folder.h"

namespace {

const char kDisabled[] = "         Disabled worktodo.add feature until restart of zorfel!\n";

class AddFile : public ScratchFolderTest {
 protected:
  // One check with the program's file names; keeps the output.
  int check(int verbosity = 1) {
    int result = -1;
    output_ = captured_stdout(
        [&] { result = process_add_file("worktodo.txt", "worktodo.add", &state_, verbosity); });
    EXPECT_FALSE(exists("worktodo.txt.lck")) << "the lock outlived the check";
    return result;
  }
  int state_ = 0;
  std::string output_;
};

TEST_F(AddFile, SeenOnceThenMerged) {
  write_file("worktodo.txt", "Factor=66362159,70,71\n");
  write_file("worktodo.add", "Factor=66362161,60,61\n// new\n");

  EXPECT_EQ(check(), ADD_FILE_OK);
  EXPECT_EQ(state_, 1);
  EXPECT_EQ(read_file("worktodo.txt"), "Factor=66362159,70,71\n");
  EXPECT_TRUE(exists("worktodo.add"));

  EXPECT_EQ(check(), ADD_FILE_OK);
  EXPECT_EQ(state_, 0);
  EXPECT_EQ(read_file("worktodo.txt"), "Factor=66362159,70,71\nFactor=66362161,60,61\n// new\n");
  EXPECT_FALSE(exists("worktodo.add"));

  EXPECT_EQ(check(), ADD_FILE_OK);
  EXPECT_EQ(state_, 0);
  EXPECT_EQ(output_, "");
}

TEST_F(AddFile, DeletedBetweenChecksIsNeverAppended) {
  write_file("worktodo.txt", "Factor=66362159,70,71\n");
  write_file("worktodo.add", "Factor=66362161,60,61\n");
  EXPECT_EQ(check(), ADD_FILE_OK);
  EXPECT_EQ(state_, 1);
  std::filesystem::remove("worktodo.add");
  EXPECT_EQ(check(), ADD_FILE_OK);
  EXPECT_EQ(state_, 0);
  // Written again: the two checks start over.
  write_file("worktodo.add", "Factor=66362161,60,61\n");
  EXPECT_EQ(check(), ADD_FILE_OK);
  EXPECT_EQ(state_, 1);
  EXPECT_EQ(read_file("worktodo.txt"), "Factor=66362159,70,71\n");
}

TEST_F(AddFile, LastLineWithoutLineEndIsJoined) {
  write_file("worktodo.txt", "Factor=66362159,70,71");
  write_file("worktodo.add", "Factor=66362161,60,61\n");
  check();
  EXPECT_EQ(check(), ADD_FILE_OK);
  EXPECT_EQ(read_file("worktodo.txt"), "Factor=66362159,70,71Factor=66362161,60,61\n");
}

// More than one 512-byte block, with bytes of every value, and a missing assignment file.
TEST_F(AddFile, CopiesByteForByte) {
  std::string content;
  for (int i = 0; i < 1500; ++i) content.push_back(static_cast<char>((i * 37 + 11) & 0xff));
  write_file("worktodo.add", content);
  check();
  EXPECT_EQ(check(), ADD_FILE_OK);
  EXPECT_EQ(read_file("worktodo.txt"), content);
  EXPECT_FALSE(exists("worktodo.add"));
}

// The state before the first timer start (-1) must not turn a first sighting into a deletion.
TEST_F(AddFile, NegativeStateCountsAsNotSeen) {
  write_file("worktodo.txt", "");
  write_file("worktodo.add", "Factor=66362161,60,61\n");
  state_ = -1;
  EXPECT_EQ(check(), ADD_FILE_OK);
  EXPECT_EQ(state_, 1);
  EXPECT_TRUE(exists("worktodo.add"));
  EXPECT_EQ(check(), ADD_FILE_OK);
  EXPECT_EQ(read_file("worktodo.txt"), "Factor=66362161,60,61\n");
}

TEST_F(AddFile, ProgressLinesAtVerbosity2) {
  write_file("worktodo.add", "Factor=66362161,60,61\n");
  check(2);
  EXPECT_EQ(output_,
            "checking for \"worktodo.add\"... found!\n"
            "  -> will wait until next check of \"worktodo.add\"\n");
  check(2);
  EXPECT_EQ(output_,
            "checking for \"worktodo.add\"... found!\n"
            "  -> adding \"worktodo.add\" to \"worktodo.txt\" now\n");
  check(2);
  EXPECT_EQ(output_, "checking for \"worktodo.add\"... not found\n");
  write_file("worktodo.add", "x");
  check(1);
  EXPECT_EQ(output_, "");
}

// An assignment file that cannot be opened for appending (a folder of that name stops root too).
TEST_F(AddFile, UnwritableAssignmentFileDisablesTheFeature) {
  std::filesystem::create_directory("worktodo.txt");
  write_file("worktodo.add", "Factor=66362161,60,61\n");
  EXPECT_EQ(check(), ADD_FILE_OK);
  EXPECT_EQ(check(0), ADD_FILE_CANNOT_OPEN);
  EXPECT_EQ(output_, std::string("WARNING: process_add_file() could not open \"worktodo.txt\"") + kDisabled);
  EXPECT_EQ(read_file("worktodo.add"), "Factor=66362161,60,61\n");
}

TEST_F(AddFile, ReadOnlyAssignmentFile) {
  if (!permission_bits_apply()) GTEST_SKIP() << "running as root: permission bits do not stop the write";
  write_file("worktodo.txt", "Factor=66362159,70,71\n");
  chmod("worktodo.txt", 0444);
  write_file("worktodo.add", "Factor=66362161,60,61\n");
  check();
  EXPECT_EQ(check(), ADD_FILE_CANNOT_OPEN);
  EXPECT_EQ(output_, std::string("WARNING: process_add_file() could not open \"worktodo.txt\"") + kDisabled);
  EXPECT_EQ(read_file("worktodo.txt"), "Factor=66362159,70,71\n");
  EXPECT_TRUE(exists("worktodo.add"));
}

// A failed write (file size limit, as on a full disk) keeps the add file.
TEST_F(AddFile, WriteFailureKeepsTheAddFile) {
  std::string content(6000, 'w');
  write_file("worktodo.add", content);
  check();
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 1024;
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int result = check();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(result, ADD_FILE_WRITE_FAILED);
  EXPECT_EQ(output_, std::string("WARNING: process_add_file() could not write to \"worktodo.txt\"") + kDisabled);
  EXPECT_EQ(read_file("worktodo.add"), content);
}

// An add file that opens but cannot be read (a folder).
TEST_F(AddFile, ReadFailure) {
  std::filesystem::create_directory("worktodo.add");
  write_file("worktodo.txt", "Factor=66362159,70,71\n");
  check();
  EXPECT_EQ(check(), ADD_FILE_READ_FAILED);
  EXPECT_EQ(output_, std::string("WARNING: process_add_file() could not read from \"worktodo.add\"") + kDisabled);
  EXPECT_TRUE(exists("worktodo.add"));
}

TEST_F(AddFile, AddFileThatCannotBeDeleted) {
  if (!permission_bits_apply()) GTEST_SKIP() << "running as root: permission bits do not stop the deletion";
  std::filesystem::create_directory("drop");
  write_file("drop/worktodo.add", "Factor=66362161,60,61\n");
  chmod("drop", 0555);
  int result = -1;
  std::string out;
  for (int i = 0; i < 2; ++i) {
    out = captured_stdout([&] { result = process_add_file("worktodo.txt", "drop/worktodo.add", &state_, 1); });
  }
  chmod("drop", 0755);
  EXPECT_EQ(result, ADD_FILE_CANNOT_DELETE);
  EXPECT_EQ(out, std::string("WARNING: process_add_file() could delete \"drop/worktodo.add\"") + kDisabled);
  EXPECT_EQ(read_file("worktodo.txt"), "Factor=66362161,60,61\n");
}

}  // namespace
