// Whole-file replacement: the target holds either its old or its new content.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "checkpoint/replace_file.h"
#include "support/scratch_folder.h"

namespace {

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
  EXPECT_EQ(replace_file_contents("target", "2nd", 3), REPLACE_OK);
  EXPECT_EQ(read_file("target"), "2nd");
  EXPECT_EQ(entries(), std::vector<std::string>{"target"});
}

TEST_F(ReplaceFileTest, TemporaryBesideTheTarget) {
  std::string temp = temp_of("sub/target");
  EXPECT_EQ(temp.rfind("sub/", 0), 0u) << temp;
  EXPECT_NE(temp, "sub/target");
  char tiny[4];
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
  chmod("ro", 0755);
  EXPECT_EQ(read_file("ro/target"), "old");
}

TEST_F(ReplaceFileTest, FailedRenameRemovesTheTemporary) {
  ASSERT_EQ(mkdir("target", 0755), 0);
  write_file("target/inside", "x");
  EXPECT_EQ(replace_file_contents("target", "new", 3), REPLACE_RENAME_FAILED);
  EXPECT_FALSE(exists(temp_of("target")));
  EXPECT_EQ(read_file("target/inside"), "x");
}

}  // namespace
