// Child processes pinned to one CPU that hand their figures back through a pipe: a
// figure of one worker, or one per CPU all at once, measured in a runtime of its own.
// Fork before this process starts its own runtime: a child inherits only the thread
// that forks, and a runtime whose workers it lacks would hang.
#pragma once

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <type_traits>

namespace bench {

// Pins the calling process to `cpu`.
inline void pin_to_cpu(int cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  sched_setaffinity(0, sizeof one, &one);
}

// A pipe that children block on until the parent opens it (closes its ends), so that
// children forked one after another start their work together.
struct start_gate {
  int read_end = -1;
  int write_end = -1;
};

// Opens the pipe of a gate; false when there is none.
inline bool start_gate_make(start_gate* gate) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  gate->read_end = fds[0];
  gate->write_end = fds[1];
  return true;
}

// In the parent, once every child is forked: lets them all start.
inline void start_gate_open(start_gate* gate) {
  close(gate->read_end);
  close(gate->write_end);
  gate->read_end = gate->write_end = -1;
}

// A forked child: its process id and the pipe its figures arrive on.
struct pinned_child {
  pid_t pid = -1;
  int figures_fd = -1;
};

// Forks a child pinned to `cpu` that (after `gate` opens, when given) computes a
// `Figures` record with `measure()` and writes it back; `measure` runs in the child only.
// Returns a child with pid -1 when the pipe or the fork failed.
template <class Figures, class Measure>
pinned_child pinned_child_start(int cpu, const start_gate* gate, Measure measure) {
  static_assert(std::is_trivially_copyable<Figures>::value, "the figures cross a pipe as bytes");
  int out[2];
  if (pipe(out) != 0) return pinned_child{};
  const pid_t pid = fork();
  if (pid == 0) {
    if (gate != nullptr) close(gate->write_end);
    pin_to_cpu(cpu);
    char byte;
    // returns 0 once the parent opens the gate
    if (gate != nullptr && read(gate->read_end, &byte, 1) < 0) _exit(1);
    const Figures figures = measure();
    _exit(write(out[1], &figures, sizeof figures) == sizeof figures ? 0 : 1);
  }
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return pinned_child{};
  }
  return pinned_child{pid, out[0]};
}

// Reads the child's figures into `*figures` and waits for it to end; false (and
// `*figures` untouched) when it wrote none.
template <class Figures>
bool pinned_child_finish(pinned_child child, Figures* figures) {
  if (child.pid < 0) return false;
  Figures got;
  const bool complete = read(child.figures_fd, &got, sizeof got) == sizeof got;
  close(child.figures_fd);
  waitpid(child.pid, nullptr, 0);
  if (complete) *figures = got;
  return complete;
}

// `measure()` in a child pinned to the CPU this process runs on; false when it gave
// no figures.
template <class Figures, class Measure>
bool in_pinned_child(Measure measure, Figures* figures) {
  return pinned_child_finish(pinned_child_start<Figures>(sched_getcpu(), nullptr, measure), figures);
}

}  // namespace bench
