// Kills aimed at every gap between two writes (a class's checkpoint and its factor lines,
// the two result files, the records and their mark, the mark and the rewrite, the rewrite
// and the checkpoint's removal, the merge of worktodo.add and the add file's deletion) and
// kills at random moments, each followed by restarts: in the end every result record and
// every factor line is in the files exactly once, the queue is empty and no checkpoint or
// lock is left.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "zorfel_process.h"

using namespace blackbox;

namespace {

// One assignment with a key and two factors in two classes; one more waits in
// worktodo.add and is merged while the first runs (or when the queue runs dry).
const char kWork[] = "Factor=0123456789ABCDEF0123456789ABCDEF,66362159,32,34\n";
const char kAdd[] = "Factor=66362171,32,33\n";

void prepare(const std::string& dir) {
  write_file(dir + "/zorfel.ini",
             quick_ini("Checkpoints=1\nCheckpointDelay=0\nPrintMode=0\nHostThreads=1\nWorkFileAddDelay=1\n"));
  write_file(dir + "/worktodo.txt", kWork);
  write_file(dir + "/worktodo.add", kAdd);
}

// Runs the program as it is shipped until a run ends by itself; false when none does.
bool finish_the_work(const std::string& dir, std::string* output) {
  for (int attempt = 0; attempt < 3; attempt++) {
    run_result r = run_zorfel(dir, {});
    *output += r.output;
    if (r.exit_code == 0) return true;
  }
  return false;
}

// Everything the work must leave, whatever the kills. `what` names the case. A kill right
// after a rewrite may leave the finished stage's checkpoint, as its mark of a stage done
// and recorded (one past the last class), which names a stage no longer in the queue.
void expect_everything_once(const std::string& dir, const std::string& what, bool mark_may_stay = false) {
  SCOPED_TRACE(what);
  const std::string text = read_file(dir + "/results.txt");
  const std::string json = read_file(dir + "/results.json.txt");
  EXPECT_EQ(count_occurrences(text, "M66362159 has a factor: 6901664537 [TF:32:34:"), 1) << text;
  EXPECT_EQ(count_occurrences(text, "M66362159 has a factor: 9157977943 [TF:32:34:"), 1) << text;
  EXPECT_EQ(count_occurrences(text, "found 2 factors for M66362159 from 2^32 to 2^34 [zorfel"), 1) << text;
  EXPECT_EQ(count_occurrences(text, "M66362171 has a factor: 132724343 [TF:32:33:"), 1) << text;
  EXPECT_EQ(count_occurrences(text, "found 1 factor for M66362171 from 2^32 to 2^33 [zorfel"), 1) << text;
  EXPECT_EQ(count_occurrences(text, "\n"), 5) << text;
  EXPECT_EQ(count_occurrences(json, "\"exponent\":66362159, "), 1) << json;
  EXPECT_EQ(count_occurrences(json, "\"exponent\":66362171, "), 1) << json;
  EXPECT_EQ(count_occurrences(json, "\n"), 2) << json;
  EXPECT_NE(json.find("\"factors\":[\"6901664537\",\"9157977943\"]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"aid\":\"0123456789ABCDEF0123456789ABCDEF\""), std::string::npos) << json;
  EXPECT_EQ(read_file(dir + "/worktodo.txt"), "");
  for (const char* gone : {"worktodo.add", "worktodo.add.merging", "worktodo.txt.lck"})
    EXPECT_FALSE(file_exists(dir + "/" + gone)) << gone;
  for (const char* checkpoint : {"M66362159.ckp", "M66362171.ckp"}) {
    if (!file_exists(dir + "/" + checkpoint)) continue;
    const std::string line = read_file(dir + "/" + checkpoint);
    EXPECT_TRUE(mark_may_stay && line.find(" 4620 0.23-beta: 4620 ") != std::string::npos)
        << checkpoint << ": " << line;
  }
}

// Runs `work` for every item on a few threads at once.
template <typename Item, typename Work>
void on_threads(const std::vector<Item>& items, Work work) {
  std::mutex mutex;
  size_t next = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; t++) {
    threads.emplace_back([&] {
      for (;;) {
        size_t i;
        {
          std::lock_guard<std::mutex> lock(mutex);
          if (next == items.size()) return;
          i = next++;
        }
        work(items[i], i);
      }
    });
  }
  for (std::thread& t : threads) t.join();
}

struct aimed_kill {
  std::string point;
  int passage;
};

TEST(Kill, AimedAtEveryGapBetweenTwoWrites) {
  std::vector<aimed_kill> aims;
  // Once per stage (the first stage, then the merged one) or per factor class.
  for (const char* point : {"before-factor-lines", "after-factor-lines", "between-record-files", "records-written",
                            "stage-recorded", "assignment-rewritten"})
    for (int passage = 1; passage <= 3; passage++) aims.push_back({point, passage});
  aims.push_back({"add-file-merged", 1});
  // One checkpoint per class: the classes around both factors, the first stage's end (its
  // last class, the mark), the second stage's start and end, and some in between.
  for (int passage : {1,   2,   3,    300,  640,  700,  900,  957,  958,  959,  960, 961,
                      962, 963, 1100, 1500, 1917, 1918, 1919, 1920, 1921, 1922, 1923})
    aims.push_back({"checkpoint-written", passage});

  std::vector<std::string> dirs;
  for (size_t i = 0; i < aims.size(); i++) dirs.push_back(make_scratch_dir("aimed-" + std::to_string(i)));
  std::mutex mutex;
  int kills = 0;
  on_threads(aims, [&](const aimed_kill& aim, size_t i) {
    const std::string& dir = dirs[i];
    const std::string what = aim.point + ":" + std::to_string(aim.passage);
    prepare(dir);
    live_process p = start_program(ZORFEL_KILLABLE_BINARY, dir, {}, {"ZORFEL_KILL_AT=" + what});
    run_result killed = finish(&p);
    std::string output = killed.output;
    const bool finished = finish_the_work(dir, &output);
    std::lock_guard<std::mutex> lock(mutex);
    if (killed.signal == SIGKILL) kills++;
    EXPECT_TRUE(finished) << what << "\n" << output;
    expect_everything_once(dir, what, aim.point == "assignment-rewritten");
  });
  // Every point is passed in a full run: each aim but the passages past the work's end kills.
  printf("%d of %zu aimed runs killed\n", kills, aims.size());
  EXPECT_GE(kills, static_cast<int>(aims.size()) - 6);
}

TEST(Kill, AtRandomMomentsAgainAndAgain) {
  constexpr int FOLDERS = 36;
  std::vector<int> seeds;
  std::vector<std::string> dirs;
  for (int i = 0; i < FOLDERS; i++) {
    seeds.push_back(1000 + i);
    dirs.push_back(make_scratch_dir("random-" + std::to_string(i)));
  }
  std::mutex mutex;
  int kills = 0;
  on_threads(seeds, [&](int seed, size_t i) {
    const std::string& dir = dirs[i];
    prepare(dir);
    std::mt19937 random(seed);
    int killed_here = 0;
    bool finished = false;
    std::string output;
    // Kill each run after up to five seconds, a little past what the whole work takes,
    // until one ends by itself.
    for (int run = 0; run < 12 && !finished; run++) {
      live_process p = start_zorfel(dir, {});
      usleep(std::uniform_int_distribution<int>(0, 5000000)(random));
      kill(p.pid, SIGKILL);
      run_result r = finish(&p);
      output += r.output;
      if (r.signal == SIGKILL) {
        killed_here++;
      } else {
        finished = r.exit_code == 0;
        if (!finished) break;
      }
    }
    if (!finished) finished = finish_the_work(dir, &output);
    std::lock_guard<std::mutex> lock(mutex);
    kills += killed_here;
    EXPECT_TRUE(finished) << "seed " << seed << "\n" << output;
    expect_everything_once(dir, "seed " + std::to_string(seed));
  });
  printf("%d kills in %d folders\n", kills, FOLDERS);
  EXPECT_GE(kills, 100);
}

}  // namespace
