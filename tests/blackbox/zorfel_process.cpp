// Process handling for the black-box tests: fork, exec in a folder, collect output.
#include "zorfel_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace blackbox {

// Runs a program as a child process in a folder of its own and gathers what it prints, along with
// small file helpers for the tests. start_program forks and returns a live_process holding the
// read end of a pipe; wait_for_output and finish both append to its output text through read_some.
// finish must come last and once per process, since it closes the pipe and reaps the child.
std::string make_scratch_dir(const std::string& name) {
  const char* base = getenv("TEST_TMPDIR");
  std::string root = base ? base : "/tmp";
  std::string dir = root + "/zorfel-bb-" + std::to_string(getpid()) + "-" + name;
  std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
  if (system(cmd.c_str()) != 0) throw std::runtime_error("cannot create " + dir);
  return dir;
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary);
  f << content;
}

// A missing file reads as an empty string, so tests that care about absence ask file_exists.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The extra text must end with a newline, or its last setting runs into GridSize.
std::string quick_ini(const std::string& extra) {
  // the first line of a key wins, so the extra settings come first
  return extra + "GridSize=0\nSieveOnGPU=0\nNumStreams=3\nCPUStreams=3\nCheckpointDelay=30\n";
}

live_process start_zorfel(const std::string& dir, const std::vector<std::string>& args) {
  return start_program(ZORFEL_BINARY, dir, args);
}

live_process start_program(const std::string& binary, const std::string& dir, const std::vector<std::string>& args,
                           const std::vector<std::string>& environment) {
  // Built before the fork: the child of a process with threads may only exec.
  std::vector<char*> envp;
  // Only pointers are collected; the strings belong to the caller and stay valid until execve has
  // copied them.
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  // Close-on-exec: a child started meanwhile by another thread must not hold this pipe open.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid == 0) {
    // Both streams share one pipe, which keeps their order. The copies made by dup2 lack
    // close-on-exec and so survive execve.
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, STDIN_FILENO);
    // The folder changes before execve, so a relative binary path would be looked up inside dir.
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held the write end, read would never report the end of output.
  close(fds[1]);
  return live_process{pid, fds[0], ""};
}

namespace {

// Reads what is available within timeout_ms; false at end of output.
bool read_some(live_process* p, int timeout_ms) {
  pollfd pfd{p->out_fd, POLLIN, 0};
  int r = poll(&pfd, 1, timeout_ms);
  // A timeout counts as "still running", so callers simply try again.
  if (r <= 0) return true;
  char buf[65536];
  ssize_t n = read(p->out_fd, buf, sizeof(buf));
  if (n <= 0) return false;
  p->output.append(buf, static_cast<size_t>(n));
  return true;
}

}  // namespace

bool wait_for_output(live_process* p, const std::string& needle, int timeout_seconds) {
  time_t end = time(nullptr) + timeout_seconds;
  while (p->output.find(needle) == std::string::npos) {
    // Checked between reads of at most 200 ms, so a silent child cannot stall the test past the
    // limit.
    if (time(nullptr) > end) return false;
    if (!read_some(p, 200)) return p->output.find(needle) != std::string::npos;
  }
  return true;
}

run_result finish(live_process* p) {
  // Drained before waitpid: a child blocked on a full pipe would never exit.
  while (read_some(p, 1000)) {
  }
  close(p->out_fd);
  int status = 0;
  waitpid(p->pid, &status, 0);
  run_result r{-1, 0, p->output};
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

run_result run_zorfel(const std::string& dir, const std::vector<std::string>& args) {
  live_process p = start_zorfel(dir, args);
  return finish(&p);
}

run_result run_program(const std::string& binary, const std::string& dir, const std::vector<std::string>& args) {
  live_process p = start_program(binary, dir, args);
  return finish(&p);
}

int count_occurrences(const std::string& text, const std::string& needle) {
  int n = 0;
  // Matches do not overlap: "aa" occurs twice in "aaaa". The needle must not be empty, or the
  // position would not advance.
  for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + needle.size())) n++;
  return n;
}

}  // namespace blackbox
