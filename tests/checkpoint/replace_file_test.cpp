// Whole-file replacement: the target holds either its old or its new content.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/replace_file.h"
#include "support/scratch_folder.h"

namespace {

// These tests replace files in a scratch folder, make single steps of the replacement fail, and
// then check the target and look for leftovers. The new content goes to a temporary file beside
// the target and takes its place by a rename at the end. Tests that need to look in between, or to
// give up, call begin, write and then commit or abandon themselves; the others use the one-call
// form.
class ReplaceFileTest : public ScratchFolderTest {
 protected:
  static std::string temp_of(const char* path) {
    char temp[256];
    EXPECT_EQ(replace_file_temp_name(path, temp, sizeof(temp)), 0);
    return temp;
  }
};

TEST_F(ReplaceFileTest, WritesNewAndReplacesOldFiles) {
  EXPECT_EQ(replace_file_contents("target", "first", 5), REPLACE_OK);
  EXPECT_EQ(read_file("target"), "first");
  // The second text is shorter on purpose: writing over the old one in place would leave "2ndst".
  EXPECT_EQ(replace_file_contents("target", "2nd", 3), REPLACE_OK);
  EXPECT_EQ(read_file("target"), "2nd");
  EXPECT_EQ(entries(), std::vector<std::string>{"target"});
}

TEST_F(ReplaceFileTest, TemporaryBesideTheTarget) {
  std::string temp = temp_of("sub/target");
  // The temporary file has to be in the target's folder, since a rename works only within one file
  // system.
  EXPECT_EQ(temp.rfind("sub/", 0), 0u) << temp;
  EXPECT_NE(temp, "sub/target");
  char tiny[4];
  // A name that does not fit must be reported, not cut short.
  EXPECT_NE(replace_file_temp_name("sub/target", tiny, sizeof(tiny)), 0);
}

TEST_F(ReplaceFileTest, TemporaryThatCannotBeCreatedLeavesTheTarget) {
  write_file("target", "old");
  ASSERT_EQ(mkdir(temp_of("target").c_str(), 0755), 0);
  EXPECT_EQ(replace_file_contents("target", "new", 3), REPLACE_CANNOT_CREATE);
  EXPECT_EQ(read_file("target"), "old");
}

TEST_F(ReplaceFileTest, ReadOnlyFolderLeavesTheTarget) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  ASSERT_EQ(mkdir("ro", 0755), 0);
  write_file("ro/target", "old");
  ASSERT_EQ(chmod("ro", 0555), 0);
  EXPECT_EQ(replace_file_contents("ro/target", "new", 3), REPLACE_CANNOT_CREATE);
  // The write permission is given back so that the folder can be cleared afterwards.
  chmod("ro", 0755);
  EXPECT_EQ(read_file("ro/target"), "old");
}

TEST_F(ReplaceFileTest, FailedRenameRemovesTheTemporary) {
  // A file cannot be renamed onto a folder, so writing succeeds and only the last step fails.
  ASSERT_EQ(mkdir("target", 0755), 0);
  write_file("target/inside", "x");
  EXPECT_EQ(replace_file_contents("target", "new", 3), REPLACE_RENAME_FAILED);
  EXPECT_FALSE(exists(temp_of("target")));
  EXPECT_EQ(read_file("target/inside"), "x");
}

// A symbolic link is replaced at its target, with the temporary file in the target's folder.
TEST_F(ReplaceFileTest, SymbolicLinkStaysALink) {
  ASSERT_EQ(mkdir("real", 0755), 0);
  write_file("real/target", "old");
  ASSERT_EQ(symlink("real/target", "link"), 0);
  replace_file_t replace;
  ASSERT_EQ(replace_file_begin(&replace, "link", "__named__.tmp"), REPLACE_OK);
  EXPECT_TRUE(exists("real/__named__.tmp"));
  replace_file_write(&replace, "new", 3);
  EXPECT_EQ(replace_file_commit(&replace), REPLACE_OK);
  struct stat info;
  // lstat looks at the link itself, where stat would follow it.
  ASSERT_EQ(lstat("link", &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(read_file("link"), "new");
  EXPECT_FALSE(exists("real/__named__.tmp"));
  // The two entries are the folder "real" and the link.
  EXPECT_EQ(entries().size(), 2u);
}

TEST_F(ReplaceFileTest, KeepsThePermissionBits) {
  write_file("target", "old");
  // 0640 differs from the 0644 that new files commonly get, so lost permission bits would show.
  ASSERT_EQ(chmod("target", 0640), 0);
  EXPECT_EQ(replace_file_contents("target", "new", 3), REPLACE_OK);
  struct stat info;
  ASSERT_EQ(stat("target", &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// A write that fails part-way (file size limit, as on a full disk) and a replacement given
// up both leave the target and no temporary file.
TEST_F(ReplaceFileTest, FailedWriteAndAbandonLeaveNoTemporary) {
  write_file("target", "old");
  std::string big(20000, 'b');
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // Only the soft limit is lowered, because a process without privileges may raise it again up to
  // the hard limit.
  small.rlim_cur = 4096;
  // SIGXFSZ would end the test program by default. When it is ignored, the write beyond 4096 bytes
  // returns an error instead.
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int result = replace_file_contents("target", big.data(), big.size());
  // The limit holds for the whole process, so it is lifted before a check can write anything.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(result, REPLACE_WRITE_FAILED);
  EXPECT_EQ(read_file("target"), "old");
  EXPECT_EQ(entries(), std::vector<std::string>{"target"});

  replace_file_t replace;
  ASSERT_EQ(replace_file_begin(&replace, "target", "__named__.tmp"), REPLACE_OK);
  replace_file_write(&replace, "new", 3);
  replace_file_abandon(&replace);
  EXPECT_EQ(read_file("target"), "old");
  EXPECT_EQ(entries(), std::vector<std::string>{"target"});
}

}  // namespace
