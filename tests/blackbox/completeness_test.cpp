// Every prime factor of M(p) in a range is reported: the expected lists come from an
// exhaustive search over all k with GMP, the runs use different pipeline settings.
#include <gmp.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "zorfel_process.h"

using namespace blackbox;

namespace {

struct range {
  unsigned int exponent;
  int bit_min, bit_max;
};

bool divides_mersenne(unsigned int p, const mpz_t q) {
  mpz_t two, e, r;
  mpz_inits(two, e, r, nullptr);
  mpz_set_ui(two, 2);
  mpz_set_ui(e, p);
  mpz_powm(r, two, e, q);
  bool yes = mpz_cmp_ui(r, 1) == 0;
  mpz_clears(two, e, r, nullptr);
  return yes;
}

// All prime q = 2kp + 1 with 2^bit_min <= q < 2^bit_max that divide 2^p - 1.
std::set<std::string> prime_factors_by_search(const range& r) {
  std::set<std::string> found;
  mpz_t q, low, high;
  mpz_inits(q, low, high, nullptr);
  mpz_ui_pow_ui(low, 2, static_cast<unsigned long>(r.bit_min));
  mpz_ui_pow_ui(high, 2, static_cast<unsigned long>(r.bit_max));
  for (unsigned long k = 1;; k++) {
    mpz_set_ui(q, k);
    mpz_mul_ui(q, q, 2ul * r.exponent);
    mpz_add_ui(q, q, 1);
    if (mpz_cmp(q, high) >= 0) break;
    unsigned long mod8 = mpz_fdiv_ui(q, 8);
    if (mpz_cmp(q, low) < 0 || (mod8 != 1 && mod8 != 7)) continue;
    if (divides_mersenne(r.exponent, q) && mpz_probab_prime_p(q, 30) > 0) {
      char* text = mpz_get_str(nullptr, 10, q);
      found.insert(text);
      free(text);
    }
  }
  mpz_clears(q, low, high, nullptr);
  return found;
}

// The factors of M(p) that results.txt reports.
std::set<std::string> reported_factors(const std::string& results, unsigned int p) {
  std::set<std::string> factors;
  std::istringstream lines(results);
  std::string line;
  const std::string marker = "M" + std::to_string(p) + " has a factor: ";
  while (std::getline(lines, line)) {
    size_t at = line.find(marker);
    if (at == std::string::npos) continue;
    std::istringstream rest(line.substr(at + marker.size()));
    std::string factor;
    rest >> factor;
    factors.insert(factor);
  }
  return factors;
}

// Runs the ranges in one work file with the settings; checks every prime factor of the
// exhaustive search is reported and every reported factor divides M(p). Returns the
// reported factors inside the ranges (the last candidate table of a CPU-sieve class
// reaches beyond the range, and its factors are reported too).
std::set<std::string> expect_complete(const std::string& name, const std::string& settings,
                                      const std::vector<range>& ranges) {
  std::set<std::string> all;
  std::string dir = make_scratch_dir(name);
  write_file(dir + "/zorfel.ini", settings);
  std::string work;
  for (const range& r : ranges)
    work += "Factor=" + std::to_string(r.exponent) + "," + std::to_string(r.bit_min) + "," + std::to_string(r.bit_max) +
            "\n";
  write_file(dir + "/worktodo.txt", work);
  run_result run = run_zorfel(dir, {});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  std::string results = read_file(dir + "/results.txt");
  for (const range& r : ranges) {
    std::set<std::string> expected = prime_factors_by_search(r);
    EXPECT_FALSE(expected.empty()) << "choose ranges that hold factors";
    std::set<std::string> reported = reported_factors(results, r.exponent);
    for (const std::string& f : expected)
      EXPECT_TRUE(reported.count(f)) << name << ": M" << r.exponent << " factor " << f << " not reported";
    for (const std::string& f : reported) {
      mpz_t q;
      mpz_init_set_str(q, f.c_str(), 10);
      EXPECT_TRUE(divides_mersenne(r.exponent, q)) << name << ": " << f << " does not divide M" << r.exponent;
      if (mpz_sizeinbase(q, 2) <= static_cast<size_t>(r.bit_max)) all.insert(f);
      mpz_clear(q);
    }
  }
  return all;
}

const std::vector<range> kCpuRanges = {{100043, 1, 40}, {60000359, 1, 46}};

TEST(Completeness, CpuSieveOneStreamShallowSieve) {
  expect_complete("complete-narrow",
                  quick_ini("NumStreams=1\nCPUStreams=1\nSievePrimes=2000\nSievePrimesAdjust=0\n"
                            "StopAfterFactor=0\nStages=0\n"),
                  kCpuRanges);
}

TEST(Completeness, CpuSieveManyStreamsDeepSieve) {
  expect_complete("complete-wide",
                  quick_ini("NumStreams=10\nCPUStreams=5\nSievePrimes=200000\nSievePrimesAdjust=0\n"
                            "StopAfterFactor=0\nStages=0\n"),
                  kCpuRanges);
}

TEST(Completeness, GpuSieveFindsWhatTheCpuSieveFinds) {
  const std::vector<range> ranges = {{60000359, 1, 46}, {66362159, 30, 47}};
  std::set<std::string> gpu = expect_complete("complete-gpu", quick_ini("SieveOnGPU=1\nStopAfterFactor=0\nStages=0\n"),
                                              ranges);
  std::set<std::string> cpu = expect_complete("complete-cpu", quick_ini("StopAfterFactor=0\nStages=0\n"), ranges);
  EXPECT_EQ(gpu, cpu);
}

}  // namespace
