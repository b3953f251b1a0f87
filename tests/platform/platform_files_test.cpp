// The platform seam's file calls: durable replace (also over a file another program
// holds open), moves that never replace, removal, exclusive creation, the regular-file
// open in binary mode, and what a look at a file tells.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform_scratch.h"

namespace {

// Bytes that text mode would change or stop at: CRLF, a lone CR, 0x1A, a NUL.
const std::string kAwkwardBytes = std::string("line one\r\nline two\n\x1a after the SUB\r\n\0tail\r", 38);

using PlatformFiles = PlatformScratchTest;

TEST_F(PlatformFiles, ReplaceTakesTheSourcesPlaceWhetherOrNotTheTargetExists) {
  for (bool target_exists : {false, true}) {
    SCOPED_TRACE(target_exists ? "over an existing target" : "no target yet");
    write_file("new.tmp", "new content\n");
    if (target_exists) write_file("target.txt", "old content, longer than the new one\n");
    ASSERT_EQ(platform_replace_file("new.tmp", "target.txt"), file_result::ok);
    EXPECT_EQ(read_file("target.txt"), "new content\n");
    EXPECT_FALSE(exists("new.tmp"));
    std::remove("target.txt");
  }
  write_file("target.txt", "kept\n");
  EXPECT_EQ(platform_replace_file("missing.tmp", "target.txt"), file_result::not_found);
  EXPECT_EQ(read_file("target.txt"), "kept\n");
}

// An editor or a scanner reading the target for a moment: on Windows the first tries fail,
// the retry gets through once the reader lets go.
TEST_F(PlatformFiles, ReplaceGetsThroughAReaderThatClosesSoon) {
  write_file("target.txt", "old\n");
  write_file("new.tmp", "new\n");
  FILE* reader = std::fopen("target.txt", "rb");
  ASSERT_NE(reader, nullptr);
  std::thread closer([reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::fclose(reader);
  });
  file_result replaced = platform_replace_file("new.tmp", "target.txt");
  closer.join();
  ASSERT_EQ(replaced, file_result::ok);
  EXPECT_EQ(read_file("target.txt"), "new\n");
  EXPECT_FALSE(exists("new.tmp"));
}

// On Windows a reader that keeps the file open past the retries is reported, and the
// target stays as it was; POSIX replaces the name under the open reader.
TEST_F(PlatformFiles, ReplaceUnderAReaderThatStaysOpen) {
  write_file("target.txt", "old\n");
  write_file("new.tmp", "new\n");
  FILE* reader = std::fopen("target.txt", "rb");
  ASSERT_NE(reader, nullptr);
  file_result replaced = platform_replace_file("new.tmp", "target.txt");
  char first[8] = {0};
  EXPECT_EQ(std::fread(first, 1, 4, reader), 4u);
  EXPECT_STREQ(first, "old\n");  // the reader reads the file it opened either way
  std::fclose(reader);
  if (kWindows) {
    EXPECT_EQ(replaced, file_result::busy);
    EXPECT_EQ(read_file("target.txt"), "old\n");
    EXPECT_TRUE(exists("new.tmp"));
  } else {
    EXPECT_EQ(replaced, file_result::ok);
    EXPECT_EQ(read_file("target.txt"), "new\n");
  }
}

TEST_F(PlatformFiles, MoveWithoutReplacingNeverTakesAnExistingName) {
  write_file("a.txt", "a\n");
  ASSERT_EQ(platform_move_file_without_replacing("a.txt", "b.txt"), file_result::ok);
  EXPECT_FALSE(exists("a.txt"));
  EXPECT_EQ(read_file("b.txt"), "a\n");

  write_file("c.txt", "c\n");
  EXPECT_EQ(platform_move_file_without_replacing("c.txt", "b.txt"), file_result::already_exists);
  EXPECT_EQ(read_file("b.txt"), "a\n");
  EXPECT_EQ(read_file("c.txt"), "c\n");
  EXPECT_EQ(platform_move_file_without_replacing("missing.txt", "d.txt"), file_result::not_found);
}

TEST_F(PlatformFiles, RemoveThenNothingToRemove) {
  write_file("gone.txt", "x");
  EXPECT_EQ(platform_remove_file("gone.txt"), file_result::ok);
  EXPECT_FALSE(exists("gone.txt"));
  EXPECT_EQ(platform_remove_file("gone.txt"), file_result::not_found);
}

TEST_F(PlatformFiles, ExclusiveCreateOnlyOnceAndWithItsContent) {
  const char holder[] = "4242 host\n";
  ASSERT_EQ(platform_create_exclusive_file("work.lck", holder, std::strlen(holder)), file_result::ok);
  EXPECT_EQ(read_file("work.lck"), holder);
  EXPECT_EQ(platform_create_exclusive_file("work.lck", "other\n", 6), file_result::already_exists);
  EXPECT_EQ(read_file("work.lck"), holder);
  EXPECT_EQ(platform_create_exclusive_file("no-such-folder/work.lck", "x", 1), file_result::not_found);
  // Once removed, the next holder can create it at once.
  ASSERT_EQ(platform_remove_file("work.lck"), file_result::ok);
  EXPECT_EQ(platform_create_exclusive_file("work.lck", "next\n", 5), file_result::ok);
}

// Every mode is binary: what is written is read back byte for byte, 0x1A and CRLF too.
TEST_F(PlatformFiles, RegularFileOpenKeepsEveryByte) {
  file_result result = file_result::failed;
  FILE* out = platform_open_regular_file("data.txt", file_open_mode::truncate, &result);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(result, file_result::ok);
  ASSERT_EQ(std::fwrite(kAwkwardBytes.data(), 1, kAwkwardBytes.size(), out), kAwkwardBytes.size());
  std::fclose(out);
  out = platform_open_regular_file("data.txt", file_open_mode::append, nullptr);
  ASSERT_NE(out, nullptr);
  std::fputs("appended\n", out);
  std::fclose(out);

  const std::string expected = kAwkwardBytes + "appended\n";
  EXPECT_EQ(read_file("data.txt"), expected);
  FILE* in = platform_open_regular_file("data.txt", file_open_mode::read, &result);
  ASSERT_NE(in, nullptr);
  std::string read;
  char buffer[16];
  for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), in)) > 0;) read.append(buffer, n);
  std::fclose(in);
  EXPECT_EQ(read, expected);

  // truncate empties a file that was there
  out = platform_open_regular_file("data.txt", file_open_mode::truncate, nullptr);
  ASSERT_NE(out, nullptr);
  std::fclose(out);
  EXPECT_EQ(read_file("data.txt"), "");
}

TEST_F(PlatformFiles, RegularFileOpenRefusesOtherKindsOfFile) {
  ASSERT_TRUE(std::filesystem::create_directory("folder"));
  std::vector<std::string> others = {"folder", kDeviceName};
  if (!kWindows && std::system("mkfifo fifo") == 0) others.push_back("fifo");  // would block a plain open
  for (const std::string& name : others) {
    for (file_open_mode mode : {file_open_mode::read, file_open_mode::append, file_open_mode::truncate}) {
      SCOPED_TRACE(name + " mode " + std::to_string(static_cast<int>(mode)));
      file_result result = file_result::ok;
      FILE* file = platform_open_regular_file(name.c_str(), mode, &result);
      EXPECT_EQ(file, nullptr);
      if (file != nullptr) std::fclose(file);
      EXPECT_EQ(result, file_result::not_regular_file);
    }
  }
  file_result result = file_result::ok;
  EXPECT_EQ(platform_open_regular_file("missing.txt", file_open_mode::read, &result), nullptr);
  EXPECT_EQ(result, file_result::not_found);
  EXPECT_FALSE(exists("missing.txt"));
}

TEST_F(PlatformFiles, LookAtFileTellsKindSizeAndIdentity) {
  write_file("one.txt", "12345");
  file_status first{};
  ASSERT_EQ(platform_look_at_file("one.txt", link_handling::follow, &first), file_result::ok);
  EXPECT_TRUE(first.is_regular_file);
  EXPECT_FALSE(first.is_symbolic_link);
  EXPECT_EQ(first.size_bytes, 5u);
  // the write happened within the last day, by the system's clock
  const int64_t now_ns = static_cast<int64_t>(std::time(nullptr)) * 1000000000;
  EXPECT_LT(std::llabs(now_ns - first.modified_ns), int64_t{86400} * 1000000000);

  file_status again{};
  ASSERT_EQ(platform_look_at_file("one.txt", link_handling::do_not_follow, &again), file_result::ok);
  EXPECT_EQ(again.file_id, first.file_id);
  EXPECT_EQ(again.volume_id, first.volume_id);

  // a file put in its place by a replace is another file
  write_file("two.tmp", "1234567");
  ASSERT_EQ(platform_replace_file("two.tmp", "one.txt"), file_result::ok);
  file_status replaced{};
  ASSERT_EQ(platform_look_at_file("one.txt", link_handling::follow, &replaced), file_result::ok);
  EXPECT_EQ(replaced.size_bytes, 7u);
  EXPECT_FALSE(replaced.file_id == first.file_id && replaced.volume_id == first.volume_id);

  ASSERT_TRUE(std::filesystem::create_directory("folder"));
  file_status folder{};
  ASSERT_EQ(platform_look_at_file("folder", link_handling::follow, &folder), file_result::ok);
  EXPECT_FALSE(folder.is_regular_file);
  EXPECT_EQ(platform_look_at_file("missing.txt", link_handling::follow, &folder), file_result::not_found);
}

TEST_F(PlatformFiles, SizeTruncateAndFlushOfAnOpenFile) {
  FILE* file = platform_open_regular_file("records.txt", file_open_mode::append, nullptr);
  ASSERT_NE(file, nullptr);
  std::fputs("first record\n", file);
  uint64_t size = 0;
  ASSERT_EQ(platform_file_size(file, &size), file_result::ok);
  EXPECT_EQ(size, 13u);
  std::fputs("second record\n", file);
  EXPECT_EQ(platform_flush_to_disk(file), flush_result::flushed);
  ASSERT_EQ(platform_truncate_file(file, size), file_result::ok);
  std::fputs("third\n", file);  // appends go on at the new end
  std::fclose(file);
  EXPECT_EQ(read_file("records.txt"), "first record\nthird\n");

  FILE* device = std::fopen(kDeviceName, "wb");
  ASSERT_NE(device, nullptr);
  std::fputs("into nothing\n", device);
  EXPECT_EQ(platform_flush_to_disk(device), flush_result::not_a_disk_file);
  ASSERT_EQ(platform_file_size(device, &size), file_result::ok);  // results files may be devices
  EXPECT_EQ(size, 0u);
  std::fclose(device);
}

TEST_F(PlatformFiles, SymbolicLinkTargetNamesTheFileALinkPointsTo) {
  write_file("real.txt", "x");
  char target[4096];
  EXPECT_FALSE(platform_symbolic_link_target("real.txt", target, sizeof(target)));
  EXPECT_FALSE(platform_symbolic_link_target("missing.txt", target, sizeof(target)));
  std::error_code error;
  std::filesystem::create_symlink("real.txt", "link.txt", error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  ASSERT_TRUE(platform_symbolic_link_target("link.txt", target, sizeof(target)));
  EXPECT_TRUE(std::filesystem::equivalent(target, "real.txt"));
  EXPECT_TRUE(std::filesystem::path(target).is_absolute());
  file_status link{};
  ASSERT_EQ(platform_look_at_file("link.txt", link_handling::do_not_follow, &link), file_result::ok);
  EXPECT_TRUE(link.is_symbolic_link);
  EXPECT_FALSE(link.is_regular_file);
  EXPECT_FALSE(platform_symbolic_link_target("link.txt", target, 4));  // does not fit
}

}  // namespace
