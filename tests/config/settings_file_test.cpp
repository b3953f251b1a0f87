// The line scanner of the settings file: which lines set a key, integer parsing, text
// values, cutting and the piece length of lines.
#include <sys/stat.h>

#include <climits>
#include <string>

#include "config/settings.h"
#include "settings_fixture.h"

namespace {

// One settings file and the outcome of asking it for one integer key. The content is a
// std::string, so a case can build long lines by repetition.
struct int_case {
  const char* name;
  std::string content;
  const char* key;
  // 0 when some line gave the key a number, 1 when none did.
  int expected_rc;
  int expected_value;  // ignored when expected_rc is 1 (then the value stays -777)
};

TEST(ReadSettingInt, LinesThatSetOrDoNotSetAKey) {
  // Two rows pin the piece boundary. With 99 x's in front, the key opens the second piece and
  // gives 4242. With 98, the first piece also takes the "S", so the second begins "ievePrimes="
  // and matches nothing.
  const int_case cases[] = {
      {"plain", "SievePrimes=5000\n", "SievePrimes", 0, 5000},
      {"leading blank", " SievePrimes=5000\n", "SievePrimes", 1, 0},
      {"blank before equals", "SievePrimes = 5000\n", "SievePrimes", 1, 0},
      {"blanks after equals", "SievePrimes=   5000\n", "SievePrimes", 0, 5000},
      {"trailing text", "SievePrimes=5000 # more\n", "SievePrimes", 0, 5000},
      {"negative", "CheckpointDelay=-1\n", "CheckpointDelay", 0, -1},
      {"plus sign", "NumStreams=+4\n", "NumStreams", 0, 4},
      {"letter case matters", "sieveprimes=5000\n", "SievePrimes", 1, 0},
      {"longer key does not match", "SievePrimesMax=9000\n", "SievePrimes", 1, 0},
      {"shorter key does not match", "SievePrimes=9000\n", "SievePrimesMax", 1, 0},
      {"not a number, later line wins", "SievePrimes=abc\nSievePrimes=7000\n", "SievePrimes", 0, 7000},
      {"first usable line wins", "SievePrimes=6000\nSievePrimes=7000\n", "SievePrimes", 0, 6000},
      {"empty value skipped", "SievePrimes=\nSievePrimes=3000\n", "SievePrimes", 0, 3000},
      {"sign alone", "SievePrimes=-\n", "SievePrimes", 1, 0},
      {"key among others", "# comment\n\nNumStreams=2\nSievePrimes=4000\n", "SievePrimes", 0, 4000},
      {"last line without line end", "x=1\nGridSize=2", "GridSize", 0, 2},
      {"crlf line end", "GridSize=1\r\n", "GridSize", 0, 1},
      {"too big saturates", "SievePrimes=99999999999\n", "SievePrimes", 0, INT_MAX},
      {"too small saturates", "SievePrimes=-99999999999\n", "SievePrimes", 0, INT_MIN},
      // Lines are read in pieces of 99 characters; the second piece starts a new line.
      {"second piece of a long line", std::string(99, 'x') + "SievePrimes=4242\n", "SievePrimes", 0, 4242},
      {"key at column 99 is not at a piece start", std::string(98, 'x') + "SievePrimes=4242\n", "SievePrimes", 1, 0},
      {"empty file", "", "SievePrimes", 1, 0},
  };
  // One folder serves the whole table: each write() truncates the same zorfel.ini, so a case sees
  // only its own content.
  SettingsFolder folder;
  for (const int_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = folder.write(c.content);
    // No row expects -777, so finding it afterwards shows that a failed read stored nothing, not
    // even a 0.
    int value = -777;
    EXPECT_EQ(read_setting_int(path.c_str(), c.key, &value), c.expected_rc);
    EXPECT_EQ(value, c.expected_rc == 0 ? c.expected_value : -777);
  }
}

TEST(ReadSettingInt, MissingFileFailsAndLeavesValue) {
  // The folder is real and empty, so only the file itself is absent.
  SettingsFolder folder;
  int value = -777;
  EXPECT_EQ(read_setting_int(folder.path("absent.ini").c_str(), "SievePrimes", &value), 1);
  EXPECT_EQ(value, -777);
}

// A FIFO or a folder named like the settings file counts as a missing file; the FIFO does
// not block the start-up.
TEST(ReadSettingInt, OnlyARegularFileIsRead) {
  SettingsFolder folder;
  const std::string fifo = folder.path("fifo.ini"), dir = folder.path("dir.ini");
  // These must be assertions: if the FIFO or folder were not created, the reads below would return
  // 1 for a missing path and the test would pass without testing anything.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  // Nothing ever opens the FIFO for writing, so a plain blocking open for reading would hang here
  // instead of failing an expectation.
  for (const std::string& name : {fifo, dir}) {
    int value = -777;
    EXPECT_EQ(read_setting_int(name.c_str(), "SievePrimes", &value), 1) << name;
    EXPECT_EQ(value, -777);
    char buffer[32] = "untouched";
    EXPECT_EQ(read_setting_string(name.c_str(), "V5UserID", buffer, sizeof(buffer)), 1) << name;
    EXPECT_STREQ(buffer, "untouched");
  }
}

// The text counterpart of int_case, with the buffer size the reader is told as an extra input.
struct text_case {
  const char* name;
  std::string content;
  const char* key;
  // Counts the terminating zero: 3 leaves room for "al" out of "alice".
  int capacity;
  int expected_rc;
  std::string expected;  // the buffer afterwards ("untouched" when expected_rc is 1)
};

TEST(ReadSettingString, ValuesCutsAndLineEnds) {
  // 60 characters, longer than the 49 that fit a capacity of 50. All differ, so a cut at the wrong
  // place or a shifted start shows in the comparison.
  const std::string sixty = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01234567";
  // In the 249-character row the capacity of 256 is not the limit: "ProgressHeader=" takes 15
  // characters of the first piece, which leaves 234 of the 300 h's.
  const text_case cases[] = {
      {"plain", "V5UserID=alice\n", "V5UserID", 50, 0, "alice"},
      {"empty then set", "V5UserID=\nV5UserID=alice\n", "V5UserID", 50, 0, "alice"},
      {"crlf", "V5UserID=\r\nV5UserID=bob\r\n", "V5UserID", 50, 0, "bob"},
      {"blanks are kept", "ComputerID= box 1 \n", "ComputerID", 50, 0, " box 1 "},
      {"last line without line end", "V5UserID=alice\nComputerID=box1", "ComputerID", 50, 0, "box1"},
      {"cut to capacity - 1", "V5UserID=" + sixty + "\n", "V5UserID", 50, 0, sixty.substr(0, 49)},
      {"small capacity", "V5UserID=alice\n", "V5UserID", 3, 0, "al"},
      {"value ends with the first 249-character piece", "ProgressHeader=" + std::string(300, 'h') + "\n",
       "ProgressHeader", 256, 0, std::string(249 - 15, 'h')},
      {"only empty values", "V5UserID=\nV5UserID=\r\n", "V5UserID", 50, 1, "untouched"},
      {"leading blank", " V5UserID=alice\n", "V5UserID", 50, 1, "untouched"},
      {"prefix key", "V5UserIDs=alice\n", "V5UserID", 50, 1, "untouched"},
      {"percent signs kept", "ProgressFormat=%d %T %%\n", "ProgressFormat", 250, 0, "%d %T %%"},
  };
  SettingsFolder folder;
  for (const text_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = folder.write(c.content);
    // Larger than every capacity in the table, so the cut must come from the capacity argument.
    // The old text also exposes a missing terminator: "al" without one would read back as
    // "altouched".
    char buffer[300] = "untouched";
    EXPECT_EQ(read_setting_string(path.c_str(), c.key, buffer, c.capacity), c.expected_rc);
    EXPECT_EQ(std::string(buffer), c.expected);
  }
}

TEST(ReadSettingString, MissingFileFailsAndLeavesBuffer) {
  SettingsFolder folder;
  // Prefilled so that clearing the buffer on failure would be noticed, since a caller's default
  // has to survive a missing file.
  char buffer[50] = "untouched";
  EXPECT_EQ(read_setting_string(folder.path("absent.ini").c_str(), "V5UserID", buffer, 50), 1);
  EXPECT_STREQ(buffer, "untouched");
}

}  // namespace
