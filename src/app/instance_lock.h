// One zorfel per folder: an advisory lock on the pid file "zorfel.pid", held for the
// life of the process and released by the system when the process ends, however it ends.
#pragma once

constexpr char INSTANCE_PID_FILE[] = "zorfel.pid";

// Results of claim_instance().
constexpr int INSTANCE_CLAIMED = 0;    // this process owns the folder; the pid file holds its pid
constexpr int INSTANCE_TAKEN = 1;      // another running process owns it; *other_pid is its pid (0 if unknown)
constexpr int INSTANCE_UNCHECKED = 2;  // the pid file cannot be opened or locked here (read-only folder,
                                       // a file system without locks); nothing was claimed

// Takes a write lock (fcntl F_SETLK, never waiting) on `pid_file_name`, creating it if
// needed, and writes this process's id into it. A pid file left by an ended process, with
// whatever pid it holds, does not stand in the way. Claiming again in the owning process
// returns INSTANCE_CLAIMED. `other_pid` is set in every case (0 unless INSTANCE_TAKEN).
int claim_instance(const char* pid_file_name, int* other_pid);

// Prints "ERROR: another zorfel is running in this folder (pid %d)\n" to standard output.
void print_another_instance_running(int other_pid);
