// The rewrite of the assignment file: which lines go, which stay, how a changed line is
// rebuilt, and that every failure leaves the assignment file as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "output/console.h"
#include "work/assignment.h"
#include "work/rewrite.h"
#include "support/scratch_folder.h"

namespace {

// One call of modify_assignment_file(): the file before it, its arguments, and what it must return
// and leave behind.
struct RewriteCase {
  // Becomes part of the test's name, so it must be unique in the table and made of letters and
  // digits.
  const char* name;
  std::string before;
  unsigned int exponent;
  int bit_min;
  int bit_max;
  // 0 clears the assignment, and so does a value equal to bit_min or bit_max. A value between them
  // replaces bit_min: 71 turns "70,75" into "71,75".
  int new_bit_min;
  rewrite_result result;
  std::string after;  // for rewrite_result::not_found the file must equal `before`
};

// The lock is named after the assignment file with ".lck" added and lies beside it.
const char kLockName[] = "worktodo.txt.lck";

// At 203 characters this is over the reader's limit but still a comment, so it may be dropped
// together with a cleared assignment.
const std::string kLong1 = "// " + std::string(200, 'x') + "\n";
// Over-long as well, but with data in it: it must survive a clear even when it stands above the
// assignment.
const std::string kLong2 = "Factor=66362161,60,61 // " + std::string(150, 'y') + "\n";
// Its fields match the assignment the tests ask for, so its 124 characters are the only reason for
// passing it over.
const std::string kLongValid = "Factor=66362159,70,71 //" + std::string(100, 'z') + "\n";
// 99 characters and a line feed: as long as a line the reader takes can be.
const std::string kFullLength = "Factor=K1,66362159,9,75 // " + std::string(99 - 27, 'c') + "\n";
// Raising 9 to 10 takes one character more, the prefix grows from 27 to 28, and the comment gives
// up one 'c' to stay at 99. Where the cut would split a UTF-8 character, the whole character goes:
// 25 + 73 + 2 bytes make 100, one too many, so both bytes of the last letter are removed and 98
// remain.
const std::string kFullLengthRaised = "Factor=K1,66362159,10,75 // " + std::string(99 - 28, 'c') + "\n";
const std::string kBom = "\xEF\xBB\xBF";

// The rows fix which lines go with a cleared assignment. The block begins after the valid line
// above it; with none, after the first blank line; with neither, it is the assignment alone. Thus
// "// a", blank, "// b", blank, "// c" keeps "// a" and the first blank. Inside the block only
// comments and blanks are dropped, while mistyped or foreign lines stay. Modifying drops nothing.
// The table uses the strings above, so it must stay below them: globals of one source file are
// initialised in order of definition.
const RewriteCase kRewriteCases[] = {
    {"FiveLineExample",
     "Factor=66362171,60,61\n\n// next one needs a new driver\nFactor=66362159,70,71\nFactor=66362161,60,61\n",
     66362159, 70, 71, 0, rewrite_result::ok, "Factor=66362171,60,61\nFactor=66362161,60,61\n"},
    {"FiveLineExampleWithoutLine1", "\n// next one needs a new driver\nFactor=66362159,70,71\nFactor=66362161,60,61\n",
     66362159, 70, 71, 0, rewrite_result::ok, "\nFactor=66362161,60,61\n"},
    {"FiveLineExampleWithoutLines1And2",
     "// next one needs a new driver\nFactor=66362159,70,71\nFactor=66362161,60,61\n", 66362159, 70, 71, 0,
     rewrite_result::ok, "// next one needs a new driver\nFactor=66362161,60,61\n"},
    {"FirstBlankLineSetsTheCut", "// a\n\n// b\n\n// c\nFactor=66362159,70,71\n", 66362159, 70, 71, 0,
     rewrite_result::ok, "// a\n\n"},
    // Only comment and blank lines go with a cleared assignment; lines with data stay byte for byte.
    {"DataLinesAboveStay", "Factor=66362171,60,61\nnot a line\n// c\nFactor=66362159,70\nFactor=66362159,70,71\n",
     66362159, 70, 71, 0, rewrite_result::ok, "Factor=66362171,60,61\nnot a line\nFactor=66362159,70\n"},
    {"OtherWorkTypesAndMistypedLinesStay",
     "\n// mine\nPminus1=N/A,1,2,66362111,-1,700000,25000000\nFactr=66362141,60,61\n" + kLong2 +
         "Factor=KEY,66362149,70,300\n\n// about the next\nFactor=66362159,70,71\n",
     66362159, 70, 71, 0, rewrite_result::ok,
     "\nPminus1=N/A,1,2,66362111,-1,700000,25000000\nFactr=66362141,60,61\n" + kLong2 + "Factor=KEY,66362149,70,300\n"},
    // A byte-order mark is no part of the first line and stays where it is.
    {"ByteOrderMarkClearFirstLine", kBom + "Factor=66362159,70,71\nFactor=66362161,60,61\n", 66362159, 70, 71, 0,
     rewrite_result::ok, kBom + "Factor=66362161,60,61\n"},
    {"ByteOrderMarkModifyFirstLine", kBom + "Factor=66362159,70,75\n", 66362159, 70, 75, 71, rewrite_result::ok,
     kBom + "Factor=66362159,71,75\n"},
    {"ByteOrderMarkOtherLinesStay", kBom + "// c\nFactor=66362159,70,75\n", 66362159, 70, 75, 71, rewrite_result::ok,
     kBom + "// c\nFactor=66362159,71,75\n"},
    // A bit level with one digit more: the trailing comment gives way, never a field.
    {"FullLengthLineShortensItsComment", kFullLength, 66362159, 9, 75, 10, rewrite_result::ok, kFullLengthRaised},
    {"FullLengthLineWithCarriageReturn", kFullLength.substr(0, 99) + "\r\n", 66362159, 9, 75, 10, rewrite_result::ok,
     kFullLengthRaised.substr(0, 99) + "\r\n"},
    {"ShorteningKeepsUtf8Whole", "Factor=66362159,9,75 // " + std::string(73, 'u') + "\xC3\xA9\n", 66362159, 9, 75, 10,
     rewrite_result::ok, "Factor=66362159,10,75 // " + std::string(73, 'u') + "\n"},
    // A line the limits reject is still a valid line of the grammar and bounds the block.
    {"LimitFailingLineBoundsTheBlock", "Factor=99991,1,2\n// c\nFactor=66362159,70,71\n", 66362159, 70, 71, 0,
     rewrite_result::ok, "Factor=99991,1,2\n"},
    {"LinesBelowAreNeverDropped", "Factor=66362159,70,71\n// after\n\nnot a line\nFactor=66362161,60,61\n", 66362159,
     70, 71, 0, rewrite_result::ok, "// after\n\nnot a line\nFactor=66362161,60,61\n"},
    {"KeyIsNotCompared", "Factor=KEY1,66362159,70,71 // done soon\n", 66362159, 70, 71, 0, rewrite_result::ok, ""},
    {"ClearFirstOfDuplicates", "Factor=66362159,70,71\n// second\nFactor=66362159,70,71\n", 66362159, 70, 71, 0,
     rewrite_result::ok, "// second\nFactor=66362159,70,71\n"},
    {"NewBitMinEqualToBitMinClears", "Factor=66362159,70,75\nFactor=66362161,60,61\n", 66362159, 70, 75, 70,
     rewrite_result::ok, "Factor=66362161,60,61\n"},
    {"NewBitMinEqualToBitMaxClears", "Factor=66362159,70,75\nFactor=66362161,60,61\n", 66362159, 70, 75, 75,
     rewrite_result::ok, "Factor=66362161,60,61\n"},
    {"ModifyWithKey", "Factor=ABC,66362159,70,75\n// keep me\nFactor=66362161,60,61\n", 66362159, 70, 75, 71,
     rewrite_result::ok, "Factor=ABC,66362159,71,75\n// keep me\nFactor=66362161,60,61\n"},
    {"ModifyNormalisesPrefixAndExponent", "factor=N/A,M66362159,70,75 // big one\n", 66362159, 70, 75, 71,
     rewrite_result::ok, "Factor=N/A,66362159,71,75 // big one\n"},
    {"ModifyKeepsTrailingComment", "Factor=66362159,70,75 // big\n", 66362159, 70, 75, 71, rewrite_result::ok,
     "Factor=66362159,71,75 // big\n"},
    {"ModifyDropsEmptyKeyField", "Factor=,66362159,70,75\n", 66362159, 70, 75, 74, rewrite_result::ok,
     "Factor=66362159,74,75\n"},
    {"ModifyKeepsLinesAbove", "// c\n\nnot a line\nFactor=66362159,70,75\n", 66362159, 70, 75, 71, rewrite_result::ok,
     "// c\n\nnot a line\nFactor=66362159,71,75\n"},
    {"ModifyFirstOfDuplicates", "Factor=66362159,70,75\nFactor=66362159,70,75\n", 66362159, 70, 75, 72,
     rewrite_result::ok, "Factor=66362159,72,75\nFactor=66362159,70,75\n"},
    {"LastLineWithoutLineEndIsCopiedWithoutOne", "Factor=66362159,70,71\nFactor=66362161,60,61", 66362159, 70, 71, 0,
     rewrite_result::ok, "Factor=66362161,60,61"},
    {"RebuiltLastLineWithoutLineEnd", "Factor=66362161,60,61\nFactor=66362159,70,75 // x", 66362159, 70, 75, 71,
     rewrite_result::ok, "Factor=66362161,60,61\nFactor=66362159,71,75 // x"},
    {"CarriageReturnsStay", "Factor=66362159,70,75 // x\r\nFactor=66362161,60,61\r\n", 66362159, 70, 75, 71,
     rewrite_result::ok, "Factor=66362159,71,75 // x\r\nFactor=66362161,60,61\r\n"},
    // 0x1A ends a file read in text mode on Windows: here it is a byte like any other.
    {"EndOfFileByteIsAnOrdinaryByte",
     "Factor=66362161,60,61 // \x1A\r\n\x1A\r\nFactor=66362159,70,75\r\nFactor=66362171,60,61\r\n", 66362159, 70, 75,
     71, rewrite_result::ok,
     "Factor=66362161,60,61 // \x1A\r\n\x1A\r\nFactor=66362159,71,75\r\nFactor=66362171,60,61\r\n"},
    {"OverLongLinesCarriedWhole", kLong1 + "Factor=66362159,70,75\n" + kLong2 + kLong1, 66362159, 70, 75, 71,
     rewrite_result::ok, kLong1 + "Factor=66362159,71,75\n" + kLong2 + kLong1},
    {"OverLongLinesBelowClearedLineStay", "Factor=66362159,70,71\n" + kLong1 + kLong2, 66362159, 70, 71, 0,
     rewrite_result::ok, kLong1 + kLong2},
    {"OverLongLineAboveGoesWithTheBlock", "Factor=66362171,60,61\n" + kLong1 + "Factor=66362159,70,71\n", 66362159, 70,
     71, 0, rewrite_result::ok, "Factor=66362171,60,61\n"},
    {"NotFound", "// c\nFactor=66362159,70,72\nFactor=66362159,69,71\n", 66362159, 70, 71, 0, rewrite_result::not_found,
     ""},
    {"NotFoundWhenModifying", "Factor=66362159,70,72\n", 66362159, 70, 75, 71, rewrite_result::not_found, ""},
    // An over-long line is never taken as the assignment, as the reader never hands it out.
    {"OverLongLineIsNotTheAssignment", kLongValid, 66362159, 70, 71, 0, rewrite_result::not_found, ""},
    {"EmptyFile", "", 66362159, 70, 71, 0, rewrite_result::not_found, ""},
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from the scratch folder fixture.
class Rewrite : public ScratchFolderTest, public ::testing::WithParamInterface<RewriteCase> {};

TEST_P(Rewrite, Content) {
  const RewriteCase& c = GetParam();
  write_file("worktodo.txt", c.before);
  // The result is checked without stopping, so a wrong code still shows what happened to the file.
  EXPECT_EQ(modify_assignment_file("worktodo.txt", c.exponent, c.bit_min, c.bit_max, c.new_bit_min), c.result);
  if (c.result == rewrite_result::ok) {
    EXPECT_EQ(read_file("worktodo.txt"), c.after);
    EXPECT_FALSE(exists(REWRITE_TEMP_NAME)) << "renamed into place";
  } else {
    // For the other results the file is compared with `before`, not `after`, which those rows
    // leave empty.
    EXPECT_EQ(read_file("worktodo.txt"), c.before);
  }
  // Checked on both paths: a lock left after not_found would get in the way of the next rewrite
  // just as one left after a success would.
  EXPECT_FALSE(exists(kLockName)) << "the lock outlived the rewrite";
}

// The generator replaces the default numbering with the row's name, so a failure points to its row
// and one row can be selected with a filter.
INSTANTIATE_TEST_SUITE_P(Table, Rewrite, ::testing::ValuesIn(kRewriteCases),
                         [](const ::testing::TestParamInfo<RewriteCase>& info) { return info.param.name; });

class RewriteFailure : public ScratchFolderTest {};

TEST_F(RewriteFailure, MissingAssignmentFile) {
  EXPECT_EQ(modify_assignment_file("worktodo.txt", 66362159, 70, 71, 0), rewrite_result::cannot_open);
  // The call must not create the file it failed to find; an empty one would look like a finished
  // work list.
  EXPECT_FALSE(exists("worktodo.txt"));
  EXPECT_FALSE(exists(REWRITE_TEMP_NAME));
  EXPECT_FALSE(exists(kLockName));
}

// The temporary file goes beside the assignment file, so the rename stays in one folder.
TEST_F(RewriteFailure, TemporaryFileBesideAssignmentFile) {
  std::filesystem::create_directory("sub");
  write_file("sub/worktodo.txt", "Factor=66362159,70,75\n");
  std::filesystem::create_directory(REWRITE_TEMP_NAME);  // would block a temporary file in the current folder
  // Success here proves the place of the temporary file: the folder made above holds its name in
  // the current folder, so only "sub/" is left for it.
  EXPECT_EQ(modify_assignment_file("sub/worktodo.txt", 66362159, 70, 75, 72), rewrite_result::ok);
  EXPECT_EQ(read_file("sub/worktodo.txt"), "Factor=66362159,72,75\n");
  EXPECT_FALSE(exists(std::string("sub/") + REWRITE_TEMP_NAME));
}

// A temporary file that cannot be created (its name is taken by a folder, which stops root too).
TEST_F(RewriteFailure, TemporaryFileCannotBeCreated) {
  const std::string content = "Factor=66362159,70,71\n";
  write_file("worktodo.txt", content);
  std::filesystem::create_directory(REWRITE_TEMP_NAME);
  // Clearing and modifying both go through the temporary file, so a clear with new_bit_min 0 meets
  // this failure as well.
  EXPECT_EQ(modify_assignment_file("worktodo.txt", 66362159, 70, 71, 0), rewrite_result::cannot_create_temp);
  EXPECT_EQ(read_file("worktodo.txt"), content);
  EXPECT_FALSE(exists(kLockName));
}

TEST_F(RewriteFailure, ReadOnlyFolder) {
  // Root may write to a folder whatever its mode, so the failure this test needs would not happen.
  if (!permission_bits_apply()) GTEST_SKIP() << "running as root: permission bits do not stop the write";
  const std::string content = "Factor=66362159,70,71\n";
  std::filesystem::create_directory("ro");
  write_file("ro/worktodo.txt", content);
  // Taking write permission from the folder prevents new names in it, while the file itself stays
  // writable. A rewrite in place would therefore succeed, and the content check at the end would
  // reveal it.
  chmod("ro", 0555);
  const rewrite_result result = modify_assignment_file("ro/worktodo.txt", 66362159, 70, 71, 0);
  // Restored before any check, so that the scratch folder can be emptied whatever the outcome.
  chmod("ro", 0755);
  // Either code is accepted, as both say that no new file took the place of the old one. A lock
  // that cannot be created here is not accepted as cannot_lock.
  EXPECT_TRUE(result == rewrite_result::cannot_create_temp || result == rewrite_result::cannot_rename)
      << static_cast<int>(result);
  EXPECT_EQ(read_file("ro/worktodo.txt"), content);
}

// A temporary file that cannot be written in full (file size limit, as on a full disk) must
// never replace the assignment file.
TEST_F(RewriteFailure, IncompleteTemporaryFileIsNotRenamed) {
  // The 400 filler lines come to 13490 bytes, more than three times the limit of 4096 set below,
  // so the copy is sure to break off partway. The assignment stands last, which forces all of them
  // to be copied first.
  std::string content;
  for (int i = 0; i < 400; ++i) content += "Factor=66362161,60,61 // line " + std::to_string(i) + "\n";
  content += "Factor=66362159,70,75\n";
  write_file("worktodo.txt", content);

  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Only the soft limit is lowered. The hard limit stays as it was, so an unprivileged process can
  // raise the soft one again afterwards.
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that the
  // rewrite can handle.
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const rewrite_result result = modify_assignment_file("worktodo.txt", 66362159, 70, 75, 71);
  // The limit applies to the whole process, so it is lifted before the checks, whose own output
  // may go to a file.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);

  // A temporary file that cannot be completed shares its code with one that cannot be created. For
  // the caller both mean that the assignment file is untouched.
  EXPECT_EQ(result, rewrite_result::cannot_create_temp);
  EXPECT_EQ(read_file("worktodo.txt"), content);
  EXPECT_FALSE(exists(REWRITE_TEMP_NAME));
  EXPECT_FALSE(exists(kLockName));
}

TEST_F(RewriteFailure, NotFoundLeavesNoTemporaryFile) {
  write_file("worktodo.txt", "Factor=66362159,70,75\n");
  // The bit_max of 74 differs from the 75 in the file. Exponent, bit_min and bit_max must all
  // match, so this line is not the assignment meant.
  EXPECT_EQ(modify_assignment_file("worktodo.txt", 66362159, 70, 74, 0), rewrite_result::not_found);
  EXPECT_FALSE(exists(REWRITE_TEMP_NAME));
  // Listing the folder also catches a leftover under a name this test does not know, the lock file
  // included.
  EXPECT_EQ(entries(), std::vector<std::string>{"worktodo.txt"});
  // The same file accepts a correct request right away, so the failed call left nothing that
  // blocks the next one.
  EXPECT_EQ(modify_assignment_file("worktodo.txt", 66362159, 70, 75, 71), rewrite_result::ok);
  EXPECT_EQ(read_file("worktodo.txt"), "Factor=66362159,71,75\n");
}

// The raised full-length line is still read as the assignment, not as an over-long line.
TEST_F(RewriteFailure, RaisedFullLengthLineStaysReadable) {
  write_file("worktodo.txt", kFullLength + "Factor=66362161,60,61\n");
  // The raise adds a digit to a line already at 99 characters; without shortening its comment it
  // would reach 100 before the line feed.
  ASSERT_EQ(modify_assignment_file("worktodo.txt", 66362159, 9, 75, 10), rewrite_result::ok);
  FILE* file = fopen("worktodo.txt", "rb");
  ASSERT_NE(file, nullptr);
  assignment_record record;
  // One character more and the reader would answer too_long, and the work left on this assignment
  // could no longer be picked up.
  EXPECT_EQ(read_assignment_line(file, &record, nullptr, nullptr), line_kind::valid);
  EXPECT_EQ(record.bit_min, 10);
  // The second line must follow at once, which shows that the shortened line kept its line feed.
  EXPECT_EQ(read_assignment_line(file, &record, nullptr, nullptr), line_kind::valid);
  EXPECT_EQ(record.exponent, 66362161u);
  fclose(file);
}

// A symbolic link is rewritten at its target: the link stays a link.
TEST_F(RewriteFailure, SymbolicLinkIsRewrittenAtItsTarget) {
  std::filesystem::create_directory("real");
  write_file("real/work.txt", "Factor=66362159,70,75\n");
  // The target is relative and is resolved from the folder of the link, not from "real/".
  ASSERT_EQ(symlink("real/work.txt", "worktodo.txt"), 0);
  // A rename onto the link's own name would replace the link with a regular file and leave the
  // target as it was, so the path has to be resolved before the temporary file is placed.
  EXPECT_EQ(modify_assignment_file("worktodo.txt", 66362159, 70, 75, 71), rewrite_result::ok);
  struct stat info;
  // lstat() describes the link itself; stat() would follow it and report a regular file in either
  // case.
  ASSERT_EQ(lstat("worktodo.txt", &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(read_file("real/work.txt"), "Factor=66362159,71,75\n");
  EXPECT_FALSE(exists(std::string("real/") + REWRITE_TEMP_NAME));
  EXPECT_FALSE(exists(REWRITE_TEMP_NAME));
}

// A FIFO or a folder in place of the assignment file is a file that cannot be opened (and a
// FIFO must not block the rewrite).
TEST_F(RewriteFailure, OnlyRegularFilesAreRewritten) {
  // Nothing ever writes to this FIFO, so an ordinary open for reading would wait forever.
  ASSERT_EQ(mkfifo("worktodo.txt", 0644), 0);
  EXPECT_EQ(modify_assignment_file("worktodo.txt", 66362159, 70, 71, 0), rewrite_result::cannot_open);
  std::filesystem::remove("worktodo.txt");
  std::filesystem::create_directory("worktodo.txt");
  EXPECT_EQ(modify_assignment_file("worktodo.txt", 66362159, 70, 71, 0), rewrite_result::cannot_open);
  EXPECT_FALSE(exists(REWRITE_TEMP_NAME));
}

TEST_F(RewriteFailure, KeepsPermissionsOfTheAssignmentFile) {
  write_file("worktodo.txt", "Factor=66362159,70,75\n");
  // The rename puts a new file in place, with the mode it was created with. 0640 differs from the
  // usual 0644 of a new file, so a mode that was not carried over is noticed.
  chmod("worktodo.txt", 0640);
  EXPECT_EQ(modify_assignment_file("worktodo.txt", 66362159, 70, 75, 71), rewrite_result::ok);
  struct stat info;
  ASSERT_EQ(stat("worktodo.txt", &info), 0);
  // The mask removes the file type bits that st_mode also holds.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(RewriteMessages, OneLinePerCodeToConsoleAndLog) {
  // The values 1 and 9 match no named code and must reach the fallback, which prints the number.
  // cannot_create_temp names the temporary file instead of the assignment file, and `ok` and
  // `stopped` print nothing.
  const struct {
    rewrite_result code;
    const char* text;
  } cases[] = {
      {rewrite_result::ok, ""},
      {rewrite_result::cannot_open, "ERROR: clear_assignment() / modify_assignment(): can't open \"worktodo.txt\"\n"},
      {rewrite_result::cannot_create_temp,
       "ERROR: clear_assignment() / modify_assignment(): can't open \"__worktodo__.tmp\"\n"},
      {rewrite_result::not_found,
       "ERROR: clear_assignment() / modify_assignment(): assignment not found in \"worktodo.txt\"\n"},
      {rewrite_result::cannot_rename, "ERROR: clear_assignment() / modify_assignment(): can't rename workfiles\n"},
      {rewrite_result::cannot_lock, "ERROR: clear_assignment() / modify_assignment(): can't lock \"worktodo.txt\"\n"},
      {rewrite_result::stopped, ""},  // the caller reports the stop
      {static_cast<rewrite_result>(1), "ERROR: clear_assignment() / modify_assignment(): Unknown error (1)\n"},
      {static_cast<rewrite_result>(9), "ERROR: clear_assignment() / modify_assignment(): Unknown error (9)\n"},
  };
  for (const auto& c : cases) {
    FILE* log = tmpfile();
    // From here the console writes each message twice, to standard output and to this stream, so
    // one call provides both texts to compare.
    console_set_log_stream(log);
    std::string out = captured_stdout([&] { print_rewrite_error("worktodo.txt", c.code); });
    EXPECT_EQ(out, c.text);
    // Going back to the start is also what permits reading after the console's writes on the same
    // stream.
    rewind(log);
    char buffer[256] = {0};
    size_t n = fread(buffer, 1, sizeof(buffer) - 1, log);
    // Built from the count fread() returned, so an empty log compares equal to "".
    EXPECT_EQ(std::string(buffer, n), c.text);
    // Detached before the close, or the console would keep a pointer to a closed stream and use it
    // for the next message.
    console_set_log_stream(nullptr);
    fclose(log);
  }
}

}  // namespace
