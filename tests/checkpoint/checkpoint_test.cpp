// Checkpoint lines: checksum, exact saved text, what loads as valid, removal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>

#include "checkpoint/checkpoint.h"
#include "output/stage_view.h"
#include "support/client_pattern.h"
#include "support/scratch_folder.h"

namespace {

// Lines of the older form, without the elapsed time: they still load.
const char* const NO_FACTOR_LINE = "M66362159 70 71 4620 0.23-beta: 1234 0 0 E89514C6";
// The fields are exponent, bit range, class count, version, last finished class, number of
// factors, the quoted factors and the checksum. Without factors the list is written as a plain 0.
const char* const ONE_FACTOR_LINE = "M66362159 32 33 4620 0.23-beta: 17 1 \"6901664537\" CEAAFF2D";
const char* const FILE_NAME = "M66362159.ckp";
// A factor of M66362159 (k = 52) and numbers that are not.
const char* const FACTOR = "\"6901664537\"";

// `body` followed by a blank and its checksum: a line whose checksum is right.
std::string with_checksum(const std::string& body) {
  // The text needs ten bytes: a blank, eight digits and the terminating zero. The digits must be
  // upper case and padded with zeros, since a lower-case checksum is refused.
  char crc[16];
  snprintf(crc, sizeof(crc), " %08X", checkpoint_crc(body.data(), body.size()));
  return body + crc;
}

// The lines the save writes now: the old ones with the elapsed milliseconds before the checksum.
const std::string NO_FACTOR_BODY = "M66362159 70 71 4620 0.23-beta: 1234 0 0 5000";
const std::string ONE_FACTOR_BODY = "M66362159 32 33 4620 0.23-beta: 17 1 \"6901664537\" 18446744073709551615";

const std::regex& CLIENT_PATTERN = client_checkpoint_pattern();

struct loaded {
  bool result;
  int last_class;
  int factor_count;
  uint64_t elapsed_ms;
  std::string factor_list;
};

class CheckpointTest : public ScratchFolderTest {
 protected:
  // Loads the checkpoint of M66362159 with a factor list that starts as "untouched".
  static loaded load(int bit_min, int bit_max, unsigned int exponent = 66362159) {
    checkpoint_position position;
    position.last_class = 77;
    position.factor_count = 77;
    position.elapsed_ms = 77;
    char list[FACTOR_LIST_SIZE] = "untouched";
    loaded out{};
    out.result = load_checkpoint(exponent, bit_min, bit_max, &position, list);
    out.last_class = position.last_class;
    out.factor_count = position.factor_count;
    out.elapsed_ms = position.elapsed_ms;
    out.factor_list = list;
    return out;
  }
  static std::string captured_save(int bit_min, int bit_max, int last_class, int count, const char* list,
                                   uint64_t elapsed_ms = 5000, bool* saved = nullptr) {
    checkpoint_position position;
    position.last_class = last_class;
    position.factor_count = count;
    position.elapsed_ms = elapsed_ms;
    testing::internal::CaptureStdout();
    bool written = save_checkpoint(66362159, bit_min, bit_max, position, list);
    if (saved != nullptr) *saved = written;
    return testing::internal::GetCapturedStdout();
  }
};

TEST(CheckpointCrc, CheckValues) {
  EXPECT_EQ(checkpoint_crc("123456789", 9), 0x89A1897Fu);
  EXPECT_EQ(checkpoint_crc("", 0), 0u);
  std::string no_factor = NO_FACTOR_LINE;
  // The position of the last blank is also the length of the text before it. The checksum covers
  // exactly that part, without the blank.
  EXPECT_EQ(checkpoint_crc(no_factor.data(), no_factor.rfind(' ')), 0xE89514C6u);
  std::string one_factor = ONE_FACTOR_LINE;
  EXPECT_EQ(checkpoint_crc(one_factor.data(), one_factor.rfind(' ')), 0xCEAAFF2Du);
  // Bytes with the top bit set count as unsigned.
  EXPECT_NE(checkpoint_crc("\xff", 1), checkpoint_crc("\x7f", 1));
}

TEST_F(CheckpointTest, SavesTheExampleLinesAndLoadsThemBack) {
  bool saved = false;
  EXPECT_EQ(captured_save(70, 71, 1234, 0, "", 5000, &saved), "");
  EXPECT_TRUE(saved);
  EXPECT_EQ(read_file(FILE_NAME), with_checksum(NO_FACTOR_BODY));
  loaded a = load(70, 71);
  EXPECT_TRUE(a.result);
  EXPECT_EQ(a.last_class, 1234);
  EXPECT_EQ(a.factor_count, 0);
  EXPECT_EQ(a.elapsed_ms, 5000u);
  EXPECT_EQ(a.factor_list, "");  // "0" stands for an empty list

  EXPECT_EQ(captured_save(32, 33, 17, 1, "\"6901664537\"", UINT64_MAX), "");
  EXPECT_EQ(read_file(FILE_NAME), with_checksum(ONE_FACTOR_BODY));
  loaded b = load(32, 33);
  EXPECT_TRUE(b.result);
  EXPECT_EQ(b.last_class, 17);
  EXPECT_EQ(b.factor_count, 1);
  EXPECT_EQ(b.elapsed_ms, UINT64_MAX);
  EXPECT_EQ(b.factor_list, "\"6901664537\"");
  EXPECT_EQ(entries(), std::vector<std::string>{FILE_NAME});
}

// Files written before the elapsed time was stored resume with an elapsed time of 0.
TEST_F(CheckpointTest, LinesOfTheOlderFormLoad) {
  write_file(FILE_NAME, NO_FACTOR_LINE);
  loaded a = load(70, 71);
  EXPECT_TRUE(a.result);
  EXPECT_EQ(a.last_class, 1234);
  EXPECT_EQ(a.elapsed_ms, 0u);
  write_file(FILE_NAME, ONE_FACTOR_LINE);
  loaded b = load(32, 33);
  EXPECT_TRUE(b.result);
  EXPECT_EQ(b.factor_list, "\"6901664537\"");
  EXPECT_EQ(b.elapsed_ms, 0u);
  // A checksum of digits only must not be taken for a time followed by no checksum.
  for (int last_class = 0; last_class < 4620; last_class++) {
    std::string line = with_checksum("M66362159 70 71 4620 0.23-beta: " + std::to_string(last_class) + " 0 0");
    if (line.find_first_of("ABCDEF", line.rfind(' ')) != std::string::npos) continue;
    write_file(FILE_NAME, line);
    loaded r = load(70, 71);
    ASSERT_TRUE(r.result) << line;
    ASSERT_EQ(r.last_class, last_class);
    ASSERT_EQ(r.elapsed_ms, 0u);
    return;
  }
  ADD_FAILURE() << "no class gave an all-digit checksum";
}

// Every line the save can write matches the client's pattern: no factor, one, many, the
// longest list, the first and last class, the recorded mark, small and huge times.
TEST_F(CheckpointTest, EverySavedLineMatchesTheClientPattern) {
  std::string longest = FACTOR;
  while (longest.size() + 1 + strlen(FACTOR) < static_cast<size_t>(FACTOR_LIST_SIZE))
    longest += std::string(",") + FACTOR;
  const std::string lists[] = {"", FACTOR, std::string(FACTOR) + "," + FACTOR + "," + FACTOR, longest};
  for (const std::string& list : lists) {
    const int count = list.empty() ? 0 : static_cast<int>(std::count(list.begin(), list.end(), ',')) + 1;
    for (int last_class : {0, 17, 4619, CHECKPOINT_STAGE_RECORDED}) {
      for (uint64_t elapsed : {uint64_t{0}, uint64_t{1}, uint64_t{86400000}, UINT64_MAX}) {
        captured_save(70, 71, last_class, count, list.c_str(), elapsed);
        const std::string line = read_file(FILE_NAME);
        ASSERT_TRUE(std::regex_match(line, CLIENT_PATTERN)) << line;
        loaded r = load(70, 71);
        ASSERT_TRUE(r.result) << line;
        ASSERT_EQ(r.last_class, last_class);
        ASSERT_EQ(r.factor_count, count);
        ASSERT_EQ(r.elapsed_ms, elapsed);
        ASSERT_EQ(r.factor_list, list);
      }
    }
  }
}

TEST_F(CheckpointTest, EverySingleCharacterChangeIsInvalid) {
  const std::string new_form = with_checksum(NO_FACTOR_BODY), new_form_factor = with_checksum(ONE_FACTOR_BODY);
  for (const char* line : {NO_FACTOR_LINE, ONE_FACTOR_LINE, new_form.c_str(), new_form_factor.c_str()}) {
    const std::string original = line;
    const int bit_min = original.find(" 70 ") != std::string::npos ? 70 : 32;
    write_file(FILE_NAME, original);
    ASSERT_TRUE(load(bit_min, bit_min + 1).result) << original;
    for (size_t at = 0; at < original.size(); at++) {
      // Neighbours of the byte, every character the line is made of, and a few others.
      std::string replacements = "0123456789ABCDEFabcdef \"M:.,-+\t\n\r";
      replacements += {'\0',
                       '\x7f',
                       '\xff',
                       static_cast<char>(original[at] + 1),
                       static_cast<char>(original[at] - 1),
                       static_cast<char>(original[at] ^ 0x20)};
      for (char c : replacements) {
        if (c == original[at]) continue;
        std::string changed = original;
        changed[at] = c;
        write_file(FILE_NAME, changed);
        loaded r = load(bit_min, bit_min + 1);
        ASSERT_FALSE(r.result) << "position " << at << " byte " << static_cast<int>(c) << ": " << changed;
        ASSERT_EQ(r.last_class, -1);
        ASSERT_EQ(r.factor_count, 0);
        ASSERT_EQ(r.factor_list, "untouched");
      }
    }
  }
}

TEST_F(CheckpointTest, InvalidLinesAndFiles) {
  struct invalid_case {
    const char* what;
    std::string content;
    int bit_min, bit_max;
  };
  const std::string header = "M66362159 70 71 4620 0.23-beta: ";
  const invalid_case cases[] = {
      {"line feed appended", std::string(NO_FACTOR_LINE) + "\n", 70, 71},
      {"carriage return and line feed appended", std::string(NO_FACTOR_LINE) + "\r\n", 70, 71},
      {"last character missing", std::string(NO_FACTOR_LINE).substr(0, strlen(NO_FACTOR_LINE) - 1), 70, 71},
      {"lower-case checksum", "M66362159 70 71 4620 0.23-beta: 1234 0 0 e89514c6", 70, 71},
      {"other bit range", with_checksum("M66362159 71 72 4620 0.23-beta: 5 0 0"), 70, 71},
      {"asked for another range", NO_FACTOR_LINE, 71, 72},
      {"other exponent inside", with_checksum("M66362161 70 71 4620 0.23-beta: 5 0 0"), 70, 71},
      {"other class count", with_checksum("M66362159 70 71 420 0.23-beta: 5 0 0"), 70, 71},
      {"other version", with_checksum("M66362159 70 71 4620 0.22: 5 0 0"), 70, 71},
      {"class 4621", with_checksum(header + "4621 0 0 7"), 70, 71},
      {"class 4621, older form", with_checksum(header + "4621 0 0"), 70, 71},
      {"elapsed time with a sign", with_checksum(header + "5 0 0 +7"), 70, 71},
      {"elapsed time negative", with_checksum(header + "5 0 0 -7"), 70, 71},
      {"elapsed time above 2^64", with_checksum(header + "5 0 0 18446744073709551616"), 70, 71},
      {"two times", with_checksum(header + "5 0 0 7 7"), 70, 71},
      {"class -1", with_checksum(header + "-1 0 0"), 70, 71},
      {"negative count", with_checksum(header + "5 -1 0"), 70, 71},
      {"count 0 with a factor text", with_checksum(header + "5 0 \"123\""), 70, 71},
      {"count 1 with the text 0", with_checksum(header + "5 1 0"), 70, 71},
      {"leading zero in the class", with_checksum(header + "05 0 0"), 70, 71},
      {"plus sign on the count", with_checksum(header + "5 +1 \"6901664537\""), 70, 71},
      // Factor lists with a right checksum that do not hold true factors of M66362159.
      {"forged factor", with_checksum(header + "5 1 \"123\""), 70, 71},
      {"small prime", with_checksum(header + "5 1 \"3391\""), 70, 71},
      {"the factor plus 2p", with_checksum(header + "5 1 \"7034388855\""), 70, 71},
      {"genuine and forged", with_checksum(header + "5 2 \"6901664537\",\"123\""), 70, 71},
      {"unquoted factor", with_checksum(header + "5 1 6901664537"), 70, 71},
      {"leading zero in a factor", with_checksum(header + "5 1 \"06901664537\""), 70, 71},
      {"trailing comma", with_checksum(header + "5 1 \"6901664537\","), 70, 71},
      {"JSON breaking text", with_checksum(header + "5 1 \"6901664537\"],\"x\":[1"), 70, 71},
      {"factor above 2^127", with_checksum(header + "5 1 \"340282366920938463463374607431768211457\""), 70, 71},
      // The genuine factor plus 2^128: read modulo 2^128 it would pass for the factor.
      {"factor wrapping round 2^128", with_checksum(header + "5 1 \"340282366920938463463374607438669875993\""), 70,
       71},
      {"two blanks", with_checksum(header + "5  0 0"), 70, 71},
      {"class too large for int", with_checksum(header + "4294967301 0 0"), 70, 71},
      {"text after the checksum", with_checksum(header + "5 0 0") + " 00000000", 70, 71},
      {"values missing", with_checksum(header + "5"), 70, 71},
      {"header only", header, 70, 71},
      {"empty file", "", 70, 71},
      {"zero byte inside", std::string(NO_FACTOR_LINE).substr(0, 10) + '\0' + "rest", 70, 71},
  };
  for (const invalid_case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(FILE_NAME, c.content);
    loaded r = load(c.bit_min, c.bit_max);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.last_class, -1);
    EXPECT_EQ(r.elapsed_ms, 0u);
    EXPECT_EQ(r.factor_count, 0);
    EXPECT_EQ(r.factor_list, "untouched");
  }
}

// The entries of a stored factor list as the load reads them: a quoted decimal number,
// no sign, no leading zero, below 2^127, nothing else between the quotes. Every list
// here has a right checksum, and each refused entry would read as a true factor if the
// reader let its fault pass (a zero, a sign or a character after the digits skipped, a
// quote not required, the value wrapped round 2^128). M3321930769 has the factor
// 292329907673 and the 126-bit divisor below (the product of five of its factors).
TEST_F(CheckpointTest, FactorListEntriesAreReadExactly) {
  struct entry_case {
    const char* what;
    std::string list;
    bool loads;
  };
  const std::string factor = "292329907673";
  const std::string wide = "81479149119121215487369638366198725927";
  const std::string q = "\"" + factor + "\"";
  const entry_case cases[] = {
      {"a factor", q, true},
      {"a divisor of 126 bits", "\"" + wide + "\"", true},
      {"two entries", q + ",\"" + wide + "\"", true},
      {"leading zero", "\"0" + factor + "\"", false},
      {"leading zeros on the wide divisor", "\"000" + wide + "\"", false},
      {"plus sign", "\"+" + factor + "\"", false},
      {"nothing between the quotes", "\"\"", false},
      {"an empty entry after a factor", q + ",\"\"", false},
      {"a letter after the digits", "\"" + factor + "x\"", false},
      {"the character below '0' after the digits", "\"" + factor + "/\"", false},
      {"the character above '9' after the digits", "\"" + factor + ":\"", false},
      {"a decimal point", "\"" + factor + ".0\"", false},
      {"closing quote missing at the end", "\"" + factor, false},
      {"closing quote missing before the comma", "\"" + factor + ",\"" + wide + "\"", false},
      {"opening quote missing", factor + "\"", false},
      {"single quotes", "'" + factor + "'", false},
      {"two closing quotes", q + "\"", false},
      {"two opening quotes", "\"" + q, false},
      {"two commas", q + ",," + q, false},
      {"2^127", "\"170141183460469231731687303715884105728\"", false},
      {"the wide divisor plus 2^128", "\"421761516040059678950744245797966937383\"", false},
      {"the factor plus 2^128", "\"340282366920938463463374607724098119129\"", false},
      {"the factor plus 2^200", "\"1606938044258990275541962092341162602522202993783085165209049\"", false},
  };
  const std::string header = "M3321930769 70 71 4620 0.23-beta: ";
  for (const entry_case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.list);
    write_file("M3321930769.ckp", with_checksum(header + "5 1 " + c.list));
    const loaded r = load(70, 71, 3321930769u);
    EXPECT_EQ(r.result, c.loads);
    EXPECT_EQ(r.factor_list, c.loads ? c.list : "untouched");
  }
}

TEST_F(CheckpointTest, BoundaryLinesAreValid) {
  const std::string header = "M66362159 70 71 4620 0.23-beta: ";
  write_file(FILE_NAME, with_checksum(header + "0 0 0"));
  EXPECT_EQ(load(70, 71).last_class, 0);
  const std::string two = std::string(FACTOR) + "," + FACTOR;
  write_file(FILE_NAME, with_checksum(header + "4619 2 " + two));
  loaded r = load(70, 71);
  EXPECT_TRUE(r.result);
  EXPECT_EQ(r.last_class, 4619);
  EXPECT_EQ(r.factor_count, 2);
  EXPECT_EQ(r.factor_list, two);
  // One past the last class: every class done and the records written.
  write_file(FILE_NAME, with_checksum(header + "4620 2 " + two + " 123"));
  r = load(70, 71);
  EXPECT_TRUE(r.result);
  EXPECT_EQ(r.last_class, CHECKPOINT_STAGE_RECORDED);
  EXPECT_EQ(r.elapsed_ms, 123u);
}

TEST_F(CheckpointTest, MissingFileAndOtherExponentLoadNothing) {
  EXPECT_FALSE(load(70, 71).result);
  write_file(FILE_NAME, NO_FACTOR_LINE);
  loaded r = load(70, 71, 66362161);
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.last_class, -1);
}

TEST_F(CheckpointTest, EveryListTheSaveWritesLoadsBack) {
  // Lists of 1 up to as many factors as factor_list holds; from about 45 of these the
  // file is longer than the 599 bytes the load used to read.
  std::string list;
  for (int n = 1;; n++) {
    std::string longer = list.empty() ? std::string(FACTOR) : list + "," + FACTOR;
    if (longer.size() >= static_cast<size_t>(FACTOR_LIST_SIZE)) break;
    list = longer;
    SCOPED_TRACE(n);
    captured_save(70, 71, 4619, n, list.c_str());
    loaded r = load(70, 71);
    ASSERT_TRUE(r.result);
    ASSERT_EQ(r.factor_count, n);
    ASSERT_EQ(r.factor_list, list);
  }
  EXPECT_GT(read_file(FILE_NAME).size(), 599u) << "the longest list is longer than the old read size";
  // Files of the old size still load.
  write_file(FILE_NAME, ONE_FACTOR_LINE);
  EXPECT_TRUE(load(32, 33).result);
}

// Longer than anything the save writes: not a checkpoint.
TEST_F(CheckpointTest, OverLongFileIsInvalid) {
  const std::string header = "M66362159 70 71 4620 0.23-beta: 4619 999 ";
  std::string list = FACTOR;
  while (list.size() < static_cast<size_t>(CHECKPOINT_READ_LIMIT)) list += std::string(",") + FACTOR;
  write_file(FILE_NAME, with_checksum(header + list));
  EXPECT_FALSE(load(70, 71).result);
}

// A FIFO in place of the checkpoint neither blocks the load nor counts as a checkpoint.
TEST_F(CheckpointTest, OnlyRegularFilesLoad) {
  ASSERT_EQ(mkfifo(FILE_NAME, 0644), 0);
  EXPECT_FALSE(load(70, 71).result);
  std::remove(FILE_NAME);
  ASSERT_EQ(mkdir(FILE_NAME, 0755), 0);
  EXPECT_FALSE(load(70, 71).result);
}

TEST_F(CheckpointTest, SaveReplacesTheOldFileWithoutLeavingATemporary) {
  write_file(FILE_NAME, std::string(2000, 'x'));  // longer than any checkpoint line
  captured_save(70, 71, 1234, 0, "");
  EXPECT_EQ(read_file(FILE_NAME), with_checksum(NO_FACTOR_BODY));
  EXPECT_EQ(entries(), std::vector<std::string>{FILE_NAME});
}

TEST_F(CheckpointTest, FailedSaveWarnsAndKeepsTheOldCheckpoint) {
  captured_save(70, 71, 1234, 0, "");
  // A folder where the temporary file would go: the new file cannot be written.
  std::string temp = std::string(FILE_NAME) + ".tmp";
  ASSERT_EQ(mkdir(temp.c_str(), 0755), 0);
  bool saved = true;
  EXPECT_EQ(captured_save(70, 71, 1300, 0, "", 5000, &saved),
            "WARNING, could not write checkpoint file \"M66362159.ckp\"\n");
  EXPECT_FALSE(saved);
  EXPECT_EQ(read_file(FILE_NAME), with_checksum(NO_FACTOR_BODY));
  EXPECT_EQ(load(70, 71).last_class, 1234);
}

TEST_F(CheckpointTest, RemoveDeletesSilently) {
  testing::internal::CaptureStdout();
  remove_checkpoint(66362159);  // no file
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  write_file(FILE_NAME, NO_FACTOR_LINE);
  // A checkpoint of another exponent lies beside it and must survive, so the removal has to go by
  // the exact name.
  write_file("M66362161.ckp", NO_FACTOR_LINE);
  testing::internal::CaptureStdout();
  remove_checkpoint(66362159);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(entries(), std::vector<std::string>{"M66362161.ckp"});
}

TEST_F(CheckpointTest, RemoveThatFailsWarns) {
  ASSERT_EQ(mkdir(FILE_NAME, 0755), 0);
  // A folder that is not empty can be deleted neither as a file nor as an empty folder, so the
  // removal fails for root as well.
  write_file(std::string(FILE_NAME) + "/inside", "x");
  testing::internal::CaptureStdout();
  remove_checkpoint(66362159);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: can't delete the checkpoint file \"M66362159.ckp\"\n");
}

}  // namespace
