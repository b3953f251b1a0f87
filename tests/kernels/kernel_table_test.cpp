// The kernel table against an independent statement of every kernel: its name, the q
// it can test, its limb width, its sieve and twin, and the orders of the automatic
// choice and of the self-test, so that a wrong row fails here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernels/kernel_table.h"

namespace {

// What each kernel is, written from its description rather than copied from the table:
// a kernel "from 2^a to 2^b" takes stages with bit_min >= a and bit_max <= b.
struct statement {
  const char* name;
  int from_bits, to_bits;
  bool one_level;
};
const statement kStatements[KERNEL_ID_MAX + 1] = {
    {"UNKNOWN kernel", 0, 0, false},       {"71bit_mul24", 0, 71, false},         {"75bit_mul32", 0, 75, false},
    {"95bit_mul32", 0, 95, false},         {"barrett76_mul32", 64, 76, false},    {"barrett77_mul32", 64, 77, false},
    {"barrett79_mul32", 64, 79, false},    {"barrett87_mul32", 65, 87, true},     {"barrett88_mul32", 65, 88, true},
    {"barrett92_mul32", 65, 92, true},     {"75bit_mul32_gs", 0, 75, false},      {"95bit_mul32_gs", 0, 95, false},
    {"barrett76_mul32_gs", 64, 76, false}, {"barrett77_mul32_gs", 64, 77, false}, {"barrett79_mul32_gs", 64, 79, false},
    {"barrett87_mul32_gs", 65, 87, true},  {"barrett88_mul32_gs", 65, 88, true},  {"barrett92_mul32_gs", 65, 92, true},
};

// The automatic choice's preference lists, most preferred first.
const std::vector<int> kGpuSieveOrder = {12, 15, 16, 13, 14, 17, 10, 11};
const std::vector<int> kGpuSieveOrderCc1 = {12, 13, 15, 16, 14, 17, 10, 11};
const std::vector<int> kCpuSieveOrder = {4, 7, 8, 5, 6, 9, 2, 3};
const std::vector<int> kCpuSieveOrderCc1 = {4, 5, 1, 7, 8, 6, 9, 2, 3};
// The self-test runs a case's kernels in this order.
const std::vector<int> kSelftestOrder = {10, 11, 1, 2, 3, 12, 13, 14, 15, 16, 17, 4, 5, 6, 7, 8, 9};

bool ends_with_gs(const std::string& name) { return name.size() > 3 && name.compare(name.size() - 3, 3, "_gs") == 0; }

// The ids of one sieve ordered by a preference column, dropping place 0.
std::vector<int> order_by(kernel_sieve sieve, int kernel_info::*column) {
  std::vector<int> ids;
  for (int place = 1; place <= KERNEL_ID_MAX; place++)
    for (int id = 1; id <= KERNEL_ID_MAX; id++) {
      const kernel_info* k = kernel_info_of(id);
      if (k->sieve == sieve && k->*column == place) ids.push_back(id);
    }
  return ids;
}

TEST(KernelTable, EveryRowAgreesWithTheStatement) {
  for (int id = 1; id <= KERNEL_ID_MAX; id++) {
    const kernel_info* k = kernel_info_of(id);
    const statement& s = kStatements[id];
    ASSERT_NE(k, nullptr) << id;
    SCOPED_TRACE(s.name);
    EXPECT_EQ(k->id, id);
    EXPECT_STREQ(k->name, s.name);
    EXPECT_STREQ(kernel_name_text(id), s.name);
    EXPECT_EQ(k->sieve == SIEVED_ON_GPU, ends_with_gs(s.name));
    EXPECT_EQ(k->limb_bits, std::string(s.name) == "71bit_mul24" ? 24 : 32);
    EXPECT_EQ(k->range_shift, s.one_level) << "the one-level kernels are the ones that take range_shift";
    EXPECT_NE(k->launch, nullptr);
    for (int bit_min = 0; bit_min < 100; bit_min++)
      for (int bit_max = bit_min + 1; bit_max <= 100; bit_max++) {
        const bool allowed = bit_min >= s.from_bits && bit_max <= s.to_bits && (!s.one_level || bit_max == bit_min + 1);
        ASSERT_EQ(kernel_range_allows(k, bit_min, bit_max), allowed ? 1 : 0) << bit_min << " to " << bit_max;
      }
    // twins: the same kernel with the other sieve; only the 24-bit kernel has none
    if (k->twin == KERNEL_AUTO) {
      EXPECT_EQ(id, KERNEL_71BIT_MUL24);
    } else {
      const kernel_info* t = kernel_info_of(k->twin);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->twin, id);
      EXPECT_NE(t->sieve, k->sieve);
      const std::string cpu_name = k->sieve == SIEVED_ON_CPU ? k->name : t->name;
      const std::string gpu_name = k->sieve == SIEVED_ON_GPU ? k->name : t->name;
      EXPECT_EQ(cpu_name + "_gs", gpu_name);
    }
  }
  EXPECT_EQ(kernel_info_of(0), nullptr);
  EXPECT_EQ(kernel_info_of(KERNEL_ID_MAX + 1), nullptr);
  EXPECT_STREQ(kernel_name_text(0), "UNKNOWN kernel");
  EXPECT_STREQ(kernel_name_text(-1), "UNKNOWN kernel");
}

TEST(KernelTable, PreferenceAndSelftestOrders) {
  EXPECT_EQ(order_by(SIEVED_ON_GPU, &kernel_info::preference), kGpuSieveOrder);
  EXPECT_EQ(order_by(SIEVED_ON_GPU, &kernel_info::preference_cc1), kGpuSieveOrderCc1);
  EXPECT_EQ(order_by(SIEVED_ON_CPU, &kernel_info::preference), kCpuSieveOrder);
  EXPECT_EQ(order_by(SIEVED_ON_CPU, &kernel_info::preference_cc1), kCpuSieveOrderCc1);
  std::vector<int> selftest;
  for (int place = 1; place <= KERNEL_ID_MAX; place++)
    for (int id = 1; id <= KERNEL_ID_MAX; id++)
      if (kernel_info_of(id)->selftest_place == place) selftest.push_back(id);
  EXPECT_EQ(selftest, kSelftestOrder);
}

TEST(KernelTable, LaunchesRefuseKernelsOfTheOtherSieve) {
  tf_kernel_args args{};
  for (int id = -1; id <= KERNEL_ID_MAX + 1; id++) {
    const kernel_info* k = kernel_info_of(id);
    if (k == nullptr || k->sieve == SIEVED_ON_GPU) {
      EXPECT_EQ(launch_cpu_sieve_kernel(id, nullptr, 1, &args, nullptr), 1) << id;
    }
    if (k == nullptr || k->sieve == SIEVED_ON_CPU) {
      EXPECT_EQ(launch_gpu_sieve_kernel(id, 1, 4096, &args, nullptr, 8192), 1) << id;
    }
  }
  // a survivor list without room for one entry would never finish
  EXPECT_EQ(launch_gpu_sieve_kernel(KERNEL_BARRETT76_MUL32_GS, 1, 1, &args, nullptr, 8192), 1);
}

}  // namespace
