// Test helpers of the platform tests, which also run as Windows programs under Wine and so
// use no OS header: a fresh scratch folder made the working directory, whole-file read
// and write, and the system's name for a device.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#ifdef _WIN32
constexpr char kDeviceName[] = "NUL";
constexpr bool kWindows = true;
#else
constexpr char kDeviceName[] = "/dev/null";
constexpr bool kWindows = false;
#endif

class PlatformScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    folder_ = std::filesystem::temp_directory_path() /
              ("zorfel_platform_" + std::to_string(stamp) + "_" + std::to_string(seed()));
    ASSERT_TRUE(std::filesystem::create_directory(folder_));
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  static std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void write_file(const std::string& name, const std::string& content) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << content;
  }
  static bool exists(const std::string& name) { return std::filesystem::exists(name); }

  std::filesystem::path folder_;
  std::filesystem::path previous_;
};
