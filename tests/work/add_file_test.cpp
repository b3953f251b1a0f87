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
  add_file_result check(int verbosity = 1) {
    add_file_result result = add_file_result::read_failed;  // until the call returns
    output_ = captured_stdout([&] { result = process_add_file("worktodo.txt", "worktodo.add", &state_, verbosity); });
    EXPECT_FALSE(exists("worktodo.txt.lck")) << "the lock outlived the check";
    return result;
  }
  int state_ = 0;
  std::string output_;
};

TEST_F(AddFile, SeenOnceThenMerged) {
  write_file("worktodo.txt", "Factor=66362159,70,71\n");
  write_file("worktodo.add", "Factor=66362161,60,61\n// new\n");

  EXPECT_EQ(check(), add_file_result::ok);
  EXPECT_EQ(state_, 1);
  EXPECT_EQ(read_file("worktodo.txt"), "Factor=66362159,70,71\n");
  EXPECT_TRUE(exists("worktodo.add"));

  EXPECT_EQ(check(), add_file_result::ok);
  EXPECT_EQ(state_, 0);
  EXPECT_EQ(read_file("worktodo.txt"), "Factor=66362159,70,71\nFactor=66362161,60,61\n// new\n");
  EXPECT_FALSE(exists("worktodo.add"));

  EXPECT_EQ(check(), add_file_result::ok);
  EXPECT_EQ(state_, 0);
  EXPECT_EQ(output_, "");
}

TEST_F(AddFile, DeletedBetweenChecksIsNeverAppended) {
  write_file("worktodo.txt", "Factor=66362159,70,71\n");
  write_file("worktodo.add", "Factor=66362161,60,61\n");
  EXPECT_EQ(check(), add_file_result::ok);
  EXPECT_EQ(state_, 1);
  std::filesystem::remove("worktodo.add");
  EXPECT_EQ(check(), add_file_result::ok);
  EXPECT_EQ(state_, 0);
  // Written again: the two checks start over.
  write_file("worktodo.add", "Factor=66362161,60,61\n");
  EXPECT_EQ(check(), add_file_result::ok);
  EXPECT_EQ(state_, 1);
  EXPECT_EQ(read_file("worktodo.txt"), "Factor=66362159,70,71\n");
}

// A line end goes between a last line without one and the added lines, so both stay
// assignments; the merged file is what the table says, and the add file is gone.
TEST_F(AddFile, MergedContent) {
  const struct {
    const char* what;
    std::string worktodo, add, merged;
  } cases[] = {
      {"last line without line end", "Factor=66362159,70,71", "Factor=66362161,60,61\n",
       "Factor=66362159,70,71\nFactor=66362161,60,61\n"},
      {"CR LF file without a final line end", "Factor=66362159,70,71\r\n// x", "Factor=66362161,60,61",
       "Factor=66362159,70,71\r\n// x\nFactor=66362161,60,61"},
      {"empty assignment file", "", "Factor=66362161,60,61", "Factor=66362161,60,61"},
      {"empty add file", "Factor=66362159,70,71", "", "Factor=66362159,70,71"},
      // A merge cut off after its rename: the lines are there once already.
      {"already merged", "Factor=66362159,70,71\nFactor=66362161,60,61\n", "Factor=66362161,60,61\n",
       "Factor=66362159,70,71\nFactor=66362161,60,61\n"},
      {"already merged after an inserted line end", "Factor=66362159,70,71\nFactor=66362161,60,61",
       "Factor=66362161,60,61", "Factor=66362159,70,71\nFactor=66362161,60,61"},
      // Only whole lines count as merged: a line that merely ends the same way is not.
      {"ends with the same text inside a line", "Factor=66362159,70,71 // Factor=66362161,60,61\n",
       "Factor=66362161,60,61\n", "Factor=66362159,70,71 // Factor=66362161,60,61\nFactor=66362161,60,61\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("worktodo.txt", c.worktodo);
    write_file("worktodo.add", c.add);
    state_ = 1;
    EXPECT_EQ(check(), add_file_result::ok);
    EXPECT_EQ(read_file("worktodo.txt"), c.merged);
    EXPECT_FALSE(exists("worktodo.add"));
    EXPECT_EQ(entries(), std::vector<std::string>{"worktodo.txt"}) << "a temporary file stayed behind";
  }
}

// More than one 512-byte block, with bytes of every value, and a missing assignment file.
TEST_F(AddFile, CopiesByteForByte) {
  std::string content;
  for (int i = 0; i < 1500; ++i) content.push_back(static_cast<char>((i * 37 + 11) & 0xff));
  write_file("worktodo.add", content);
  check();
  EXPECT_EQ(check(), add_file_result::ok);
  EXPECT_EQ(read_file("worktodo.txt"), content);
  EXPECT_FALSE(exists("worktodo.add"));
}

// The run loop's state at the start must not turn a first sighting into a deletion.
TEST_F(AddFile, StartStateCountsAsNotSeen) {
  write_file("worktodo.txt", "");
  write_file("worktodo.add", "Factor=66362161,60,61\n");
  const add_file_watch watch;
  state_ = watch.state;
  EXPECT_EQ(check(), add_file_result::ok);
  EXPECT_EQ(state_, 1);
  EXPECT_TRUE(exists("worktodo.add"));
  EXPECT_EQ(check(), add_file_result::ok);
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
  EXPECT_EQ(check(), add_file_result::ok);
  EXPECT_EQ(check(0), add_file_result::cannot_open);
  EXPECT_EQ(output_, std::string("WARNING: process_add_file() could not open \"worktodo.txt\"") + kDisabled);
  EXPECT_EQ(read_file("worktodo.add"), "Factor=66362161,60,61\n");
}

TEST_F(AddFile, ReadOnlyAssignmentFile) {
  if (!permission_bits_apply()) GTEST_SKIP() << "running as root: permission bits do not stop the write";
  write_file("worktodo.txt", "Factor=66362159,70,71\n");
  chmod("worktodo.txt", 0444);
  write_file("worktodo.add", "Factor=66362161,60,61\n");
  check();
  EXPECT_EQ(check(), add_file_result::cannot_open);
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
  const add_file_result result = check();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(result, add_file_result::write_failed);
  EXPECT_EQ(output_, std::string("WARNING: process_add_file() could not write to \"worktodo.txt\"") + kDisabled);
  EXPECT_EQ(read_file("worktodo.add"), content);
  EXPECT_FALSE(exists("worktodo.txt")) << "the assignment file is left as it was (missing)";
  EXPECT_EQ(entries(), std::vector<std::string>{"worktodo.add"}) << "a temporary file stayed behind";
}

// A folder or a FIFO named like the add file is no add file: nothing is seen, read or
// deleted (and the FIFO does not block the check).
TEST_F(AddFile, OnlyRegularFilesAreSeen) {
  write_file("worktodo.txt", "Factor=66362159,70,71\n");
  std::filesystem::create_directory("worktodo.add");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(check(2), add_file_result::ok);
    EXPECT_EQ(state_, 0);
    EXPECT_EQ(output_, "checking for \"worktodo.add\"... not found\n");
  }
  std::filesystem::remove("worktodo.add");
  ASSERT_EQ(mkfifo("worktodo.add", 0644), 0);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(check(), add_file_result::ok);
  EXPECT_EQ(state_, 0);
  EXPECT_TRUE(exists("worktodo.add"));
  EXPECT_EQ(read_file("worktodo.txt"), "Factor=66362159,70,71\n");
}

// A symbolic link as the assignment file stays a link; its target gets the lines.
TEST_F(AddFile, SymbolicLinkedAssignmentFileStaysALink) {
  std::filesystem::create_directory("real");
  write_file("real/work.txt", "Factor=66362159,70,71\n");
  ASSERT_EQ(symlink("real/work.txt", "worktodo.txt"), 0);
  write_file("worktodo.add", "Factor=66362161,60,61\n");
  state_ = 1;
  EXPECT_EQ(check(), add_file_result::ok);
  EXPECT_TRUE(std::filesystem::is_symlink("worktodo.txt"));
  EXPECT_EQ(read_file("real/work.txt"), "Factor=66362159,70,71\nFactor=66362161,60,61\n");
}

TEST_F(AddFile, AddFileThatCannotBeDeleted) {
  if (!permission_bits_apply()) GTEST_SKIP() << "running as root: permission bits do not stop the deletion";
  std::filesystem::create_directory("drop");
  write_file("drop/worktodo.add", "Factor=66362161,60,61\n");
  chmod("drop", 0555);
  add_file_result result = add_file_result::read_failed;  // until the call returns
  std::string out;
  for (int i = 0; i < 2; ++i) {
    out = captured_stdout([&] { result = process_add_file("worktodo.txt", "drop/worktodo.add", &state_, 1); });
  }
  chmod("drop", 0755);
  EXPECT_EQ(result, add_file_result::cannot_delete);
  EXPECT_EQ(out, std::string("WARNING: process_add_file() could delete \"drop/worktodo.add\"") + kDisabled);
  EXPECT_EQ(read_file("worktodo.txt"), "Factor=66362161,60,61\n");
}

// A merge cut off by a kill after it appended the lines leaves the add file under its
// merging name; the next check finishes it: lines that stand in the assignment file as whole
// lines (even after the work above them was done, or a tool appended below) are not added
// again, others are. A new add file beside it waits for its own two checks.
TEST_F(AddFile, MergeCutOffByAKillIsFinishedOnce) {
  struct cut_off_case {
    const char* what;
    const char* worktodo;
    const char* expected;
  };
  const cut_off_case cases[] = {
      {"merged, nothing since", "Factor=66362159,70,71\nFactor=66362161,60,61\n",
       "Factor=66362159,70,71\nFactor=66362161,60,61\n"},
      {"merged, the line above done", "Factor=66362161,60,61\n", "Factor=66362161,60,61\n"},
      {"merged, a tool appended", "Factor=66362161,60,61\nFactor=66362171,60,61\n",
       "Factor=66362161,60,61\nFactor=66362171,60,61\n"},
      {"not merged yet", "Factor=66362159,70,71\n", "Factor=66362159,70,71\nFactor=66362161,60,61\n"},
      {"only a longer line holds the text", "Factor=66362161,60,610\n",
       "Factor=66362161,60,610\nFactor=66362161,60,61\n"},
  };
  for (const cut_off_case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("worktodo.txt", c.worktodo);
    write_file("worktodo.add.merging", "Factor=66362161,60,61\n");
    write_file("worktodo.add", "Factor=66362181,60,61\n");
    state_ = 0;
    EXPECT_EQ(check(), add_file_result::ok);
    EXPECT_EQ(read_file("worktodo.txt"), c.expected);
    EXPECT_FALSE(exists("worktodo.add.merging"));
    EXPECT_EQ(state_, 1);
    EXPECT_EQ(check(), add_file_result::ok);
    EXPECT_EQ(read_file("worktodo.txt"), std::string(c.expected) + "Factor=66362181,60,61\n");
    EXPECT_FALSE(exists("worktodo.add"));
  }
}

}  // namespace
