// Test helpers: a scratch folder per test with a settings file written into it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

class SettingsFolder {
 public:
  SettingsFolder() {
    char name[] = "/tmp/zorfel_settings_XXXXXX";
    folder_ = mkdtemp(name);
  }
  ~SettingsFolder() { std::filesystem::remove_all(folder_); }
  // Writes `content` byte for byte into a file of the folder and returns its path.
  std::string write(const std::string& content, const std::string& name = "zorfel.ini") const {
    std::string path = folder_ + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out << content;
    return path;
  }
  std::string path(const std::string& name) const { return folder_ + "/" + name; }

 private:
  std::string folder_;
};
