// Test helpers: each test runs inside a fresh scratch folder made its working directory
// (the code under test opens its files by plain names there), with whole-file read and
// write and the capture of standard output.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class ScratchFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/zorfel_test_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    // a test may have taken the write bit away to provoke a failure
    std::error_code ignored;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(folder_, ignored);
  }
  static bool exists(const std::string& name) { return std::filesystem::exists(name); }
  static std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void write_file(const std::string& name, const std::string& content) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << content;
  }
  // Names of the entries of the scratch folder.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder_)) names.push_back(e.path().filename().string());
    return names;
  }

  std::filesystem::path folder_;
  std::filesystem::path previous_;
};

// Standard output of one call.
template <typename F>
std::string captured_stdout(F&& call) {
  fflush(stdout);
  testing::internal::CaptureStdout();
  call();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Root ignores permission bits, so tests that rely on them skip.
inline bool permission_bits_apply() { return geteuid() != 0; }
