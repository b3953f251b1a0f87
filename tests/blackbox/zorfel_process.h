// Runs the zorfel binary in a scratch folder of its own and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace blackbox {

// A fresh empty folder under the test's temporary directory.
std::string make_scratch_dir(const std::string& name);
void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// Settings for quick runs: small candidate tables, no GPU sieve unless asked for;
// the extra settings take precedence.
std::string quick_ini(const std::string& extra = "");

struct run_result {
  int exit_code;       // -1 when killed by a signal
  int signal;          // the signal that ended it, or 0
  std::string output;  // standard output and standard error, interleaved
};

// Runs zorfel with args in dir and waits for it.
run_result run_zorfel(const std::string& dir, const std::vector<std::string>& args);
run_result run_program(const std::string& binary, const std::string& dir, const std::vector<std::string>& args);

// A running zorfel whose output is read as it comes.
struct live_process {
  int pid;
  int out_fd;
  std::string output;
};
live_process start_zorfel(const std::string& dir, const std::vector<std::string>& args);
// The same for another build of the program, with `environment` ("NAME=value") added to
// the child's environment.
live_process start_program(const std::string& binary, const std::string& dir, const std::vector<std::string>& args,
                           const std::vector<std::string>& environment = {});
// Reads output until it contains needle (true) or the process ended (false).
bool wait_for_output(live_process* p, const std::string& needle, int timeout_seconds);
// Reads the rest of the output and reaps the process.
run_result finish(live_process* p);

// Lines of text that contain needle.
int count_occurrences(const std::string& text, const std::string& needle);

}  // namespace blackbox
