// The platform seam on Linux (and, but for the CPU affinity and the file times, any POSIX
// system).
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>
#include <cstring>

#include "platform/platform.h"

namespace {

// Reads errno, so it has to run right after the failed call, before a close() can overwrite it. It
// leaves errno as it is. A code without a case, such as EACCES, becomes failed.
file_result result_of_errno() {
  switch (errno) {
    case ENOENT:
    case ENOTDIR: return file_result::not_found;
    case EEXIST: return file_result::already_exists;
    case EISDIR:
    case ENXIO: return file_result::not_regular_file;  // a folder; a FIFO without reader, a missing device
    default: return file_result::failed;
  }
}

// The cast comes before the multiplication so that it is done in 64 bits even where time_t is
// narrower. 2 s and 5 ns give 2000000005.
int64_t modified_ns_of(const struct stat& info) {
  return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// Length of the folder part of `path` including its last '/', 0 for a plain name.
size_t folder_length(const char* path) {
  const char* slash = strrchr(path, '/');
  // "logs/run.txt" has its slash at index 4 and gives 5; "/x" gives 1, so the root folder stays
  // "/" and does not look like a plain name.
  return slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
}

}  // namespace

// ---- Files ----------------------------------------------------------------------------

FILE* platform_open_regular_file(const char* name, file_open_mode mode, file_result* result) {
  file_result ignored;
  if (result == nullptr) result = &ignored;
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;  // O_NONBLOCK: a FIFO returns at once instead of waiting
  const char* stdio_mode = "rb";
  switch (mode) {
    case file_open_mode::read: flags |= O_RDONLY; break;
    case file_open_mode::append:
      flags |= O_WRONLY | O_APPEND | O_CREAT;
      stdio_mode = "ab";
      break;
    case file_open_mode::truncate:
      flags |= O_WRONLY | O_CREAT;  // emptied only once it is known to be a regular file
      stdio_mode = "wb";
      break;
  }
  int fd = open(name, flags, 0666);
  if (fd < 0) {
    *result = result_of_errno();
    return nullptr;
  }
  struct stat info;
  // The check is made on the open descriptor, not on the name, so the file judged here is the one
  // used later even if the name is replaced meanwhile.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    errno = EINVAL;
    *result = file_result::not_regular_file;
    return nullptr;
  }
  // close() may change errno, so the cause of the failure is kept across it.
  if (mode == file_open_mode::truncate && ftruncate(fd, 0) != 0) {
    int error = errno;
    close(fd);
    errno = error;
    *result = file_result::failed;
    return nullptr;
  }
  // Non-blocking mode was needed for the open alone; the stream gets an ordinary blocking
  // descriptor.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // On success the FILE owns the descriptor and fclose() closes it; on failure it is still ours to
  // close. fdopen() with "wb" does not empty the file, hence the ftruncate() above.
  FILE* file = fdopen(fd, stdio_mode);
  if (file == nullptr) {
    int error = errno;
    close(fd);
    errno = error;
    *result = file_result::failed;
    return nullptr;
  }
  *result = file_result::ok;
  return file;
}

file_result platform_look_at_file(const char* name, link_handling links, file_status* out) {
  struct stat info;
  // stat() describes what a link leads to, so is_symbolic_link can be true only through lstat(). A
  // link whose target is missing is not_found when followed. `out` is written on success only.
  int status = links == link_handling::follow ? stat(name, &info) : lstat(name, &info);
  if (status != 0) return result_of_errno();
  out->is_regular_file = S_ISREG(info.st_mode);
  out->is_symbolic_link = S_ISLNK(info.st_mode);
  out->size_bytes = static_cast<uint64_t>(info.st_size);
  out->modified_ns = modified_ns_of(info);
  out->volume_id = static_cast<uint64_t>(info.st_dev);
  out->file_id = static_cast<uint64_t>(info.st_ino);
  return file_result::ok;
}

file_result platform_file_size(FILE* file, uint64_t* size_bytes) {
  struct stat info;
  // Bytes still in the stdio buffer are unknown to fstat(): with 100 bytes in the file and 20
  // appended but buffered, the size would come out as 100 instead of 120 without the flush.
  if (fflush(file) != 0 || fstat(fileno(file), &info) != 0) return file_result::failed;
  *size_bytes = static_cast<uint64_t>(info.st_size);
  return file_result::ok;
}

file_result platform_truncate_file(FILE* file, uint64_t size_bytes) {
  // Text left in the buffer would otherwise be written after the cut and lengthen the file again.
  if (fflush(file) != 0) return file_result::failed;
  return ftruncate(fileno(file), static_cast<off_t>(size_bytes)) == 0 ? file_result::ok : file_result::failed;
}

// Works in two steps: fflush() hands the stdio buffer to the kernel, fsync() makes the kernel
// write it to the device. fsync() alone would miss what is still buffered.
flush_result platform_flush_to_disk(FILE* file) {
  if (fflush(file) != 0) return flush_result::failed;
  if (fsync(fileno(file)) == 0) return flush_result::flushed;
  // A terminal, a pipe or /dev/full cannot be synced; the write itself decided for it.
  return errno == EINVAL || errno == EROFS ? flush_result::not_a_disk_file : flush_result::failed;
}

// A new or renamed entry is data of the folder, not of the file, so it needs an fsync() of its own
// to survive a power loss. This is best effort: failures are not reported to the caller.
void platform_flush_folder_of(const char* path) {
  size_t length = folder_length(path);
  char folder[PATH_MAX];
  if (length == 0) {
    strcpy(folder, ".");
  } else {
    if (length >= sizeof(folder)) return;
    memcpy(folder, path, length);
    folder[length] = '\0';
  }
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

file_result platform_replace_file(const char* source, const char* target) {
  // rename() switches the name in one step, so others see either the old file or the new one. It
  // cannot cross file systems; that ends as failed.
  if (rename(source, target) != 0) return result_of_errno();
  platform_flush_folder_of(target);
  return file_result::ok;
}

file_result platform_move_file_without_replacing(const char* source, const char* target) {
  // link() fails when the target exists, whatever appears there meanwhile; rename() would
  // replace it.
  if (link(source, target) != 0) return result_of_errno();
  // Between link() and unlink() the file has both names. If the old one cannot be removed, the new
  // one is taken back, so a failed move leaves the source in place.
  if (unlink(source) != 0) {
    int error = errno;
    unlink(target);
    errno = error;
    return file_result::failed;
  }
  platform_flush_folder_of(target);
  return file_result::ok;
}

file_result platform_remove_file(const char* name) { return unlink(name) == 0 ? file_result::ok : result_of_errno(); }

bool platform_symbolic_link_target(const char* path, char* out, size_t size) {
  struct stat info;
  if (lstat(path, &info) != 0 || !S_ISLNK(info.st_mode)) return false;
  char resolved[PATH_MAX];
  // realpath() follows the whole chain of links and fails when the end is missing. A result of 10
  // characters needs a `size` of at least 11 for the terminator.
  if (realpath(path, resolved) == nullptr || strlen(resolved) >= size) return false;
  strcpy(out, resolved);
  return true;
}

void platform_copy_permissions(const char* model_name, FILE* file) {
  struct stat info;
  // 07777 keeps the permission, set-id and sticky bits and drops the file type. Unlike the mode
  // given to open(), fchmod() is not narrowed by the umask.
  if (stat(model_name, &info) == 0 && S_ISREG(info.st_mode)) fchmod(fileno(file), info.st_mode & 07777);
}

// ---- Lock files -----------------------------------------------------------------------

file_result platform_create_exclusive_file(const char* name, const char* content, size_t length) {
  // O_CREAT with O_EXCL checks and creates in one step: of several processes trying at once one
  // succeeds, and the others get already_exists.
  int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return result_of_errno();
  if (length > 0 && write(fd, content, length) < 0) {
    // an unnamed lock still locks; it can only be judged stale by its age
  }
  close(fd);
  return file_result::ok;
}

// ---- Processes and the host -----------------------------------------------------------

int platform_current_pid() { return static_cast<int>(getpid()); }

process_state platform_process_state(int pid) {
  if (pid <= 0) return process_state::unknown;
  // Signal 0 is not delivered; the kernel only checks whether it could be. EPERM therefore means
  // that the process exists but belongs to another user. Zero and negative pids are refused above
  // because kill() takes them as process groups.
  if (kill(pid, 0) == 0) return process_state::running;
  return errno == ESRCH ? process_state::gone : errno == EPERM ? process_state::running : process_state::unknown;
}

bool platform_host_name(char* out, size_t size) {
  if (size == 0) return false;
  if (gethostname(out, size) != 0) {
    out[0] = '\0';
    return false;
  }
  // gethostname() may cut a long name without terminating it.
  out[size - 1] = '\0';
  return out[0] != '\0';
}

// ---- The instance lock ----------------------------------------------------------------

namespace {

// The lock belongs to the process and ends with it; the file's descriptor stays open until
// then (closing any descriptor of the file would drop the lock, so it is opened only here).
int instance_fd = -1;

struct flock whole_file_write_lock() {
  struct flock lock;
  memset(&lock, 0, sizeof(lock));
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however long the file grows
  return lock;
}

// The pid written in the file, 0 when there is none.
int pid_in_file(int fd) {
  char text[32] = {0};
  ssize_t n = pread(fd, text, sizeof(text) - 1, 0);
  if (n <= 0) return 0;
  long pid = strtol(text, nullptr, 10);
  // strtol() returns LONG_MAX for a number too large, which this range turns into 0, as it does
  // text without digits.
  return pid > 0 && pid < 0x7FFFFFFF ? static_cast<int>(pid) : 0;
}

void write_own_pid(int fd) {
  char text[32];
  int length = snprintf(text, sizeof(text), "%d\n", platform_current_pid());
  // The file is emptied first: "678\n" written over "12345\n" would leave "678\n5\n".
  if (ftruncate(fd, 0) == 0 && pwrite(fd, text, static_cast<size_t>(length), 0) == length) return;
  // The lock is what counts; the pid text only tells a second start whom it met.
}

}  // namespace

instance_lock_result platform_claim_instance_lock(const char* name, int* holder_pid) {
  *holder_pid = 0;
  // A process does not conflict with its own record locks, so a second claim would succeed again
  // and leave a second descriptor whose closing drops the lock.
  if (instance_fd >= 0) return instance_lock_result::claimed;
  // A holder may end between the failed lock and the query; then the claim is tried again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // A write lock needs a writable descriptor, and pid_in_file() a readable one. The file is not
    // emptied here, since its text may name a live holder.
    int fd = open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return instance_lock_result::unchecked;
    struct flock lock = whole_file_write_lock();
    if (fcntl(fd, F_SETLK, &lock) == 0) {
      write_own_pid(fd);
      instance_fd = fd;
      return instance_lock_result::claimed;
    }
    // POSIX allows either code for a lock held by another process; any other error means that the
    // lock could not be tested.
    if (errno != EACCES && errno != EAGAIN) {
      close(fd);
      return instance_lock_result::unchecked;
    }
    struct flock holder = whole_file_write_lock();
    // F_GETLK overwrites the struct with the lock in the way, or sets l_type to F_UNLCK when there
    // is none any more.
    if (fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type == F_UNLCK) {
      close(fd);
      continue;
    }
    // The kernel names the live holder; the file's text is the fallback (another pid
    // namespace, a network file system).
    *holder_pid = holder.l_type != F_UNLCK && holder.l_pid > 0 ? holder.l_pid : pid_in_file(fd);
    close(fd);
    return instance_lock_result::taken;
  }
  return instance_lock_result::unchecked;
}

// ---- Stop requests --------------------------------------------------------------------

namespace {

std::atomic<stop_handler> installed_stop_handler{nullptr};

static_assert(sizeof(sigset_t) <= sizeof(signal_mask_saved::mask), "signal_mask_saved must hold a sigset_t");

void on_signal(int signal_number) {
  // Where signal() has System V behaviour, delivery resets the action to the default, and a second
  // signal would end the process.
  signal(signal_number, on_signal);
  stop_handler handler = installed_stop_handler.load();
  if (handler == nullptr) return;
  handler(signal_number == SIGINT    ? stop_cause::interrupt
          : signal_number == SIGTERM ? stop_cause::terminate
                                     : stop_cause::hang_up);
}

// Keeps the caller's previous mask as raw bytes for platform_restore_signal_mask(). The mask alone
// carries the state here; `deferred` is not read in these functions.
void save_and_block(const sigset_t& block, signal_mask_saved* saved) {
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &block, &previous);
  memcpy(saved->mask, &previous, sizeof(previous));
  saved->deferred = false;
}

}  // namespace

void platform_install_stop_handlers(stop_handler handler) {
  // Stored before the signals are hooked, so that one arriving at once already finds its handler.
  installed_stop_handler.store(handler);
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);
  // Started with SIGHUP ignored (nohup), zorfel keeps running when the terminal closes.
  struct sigaction hang_up;
  if (sigaction(SIGHUP, nullptr, &hang_up) != 0 || hang_up.sa_handler != SIG_IGN) signal(SIGHUP, on_signal);
}

void platform_write_in_stop_handler(const char* text) {
  // write() may be called in a signal handler, printf() may not. It bypasses the stdio buffer, so
  // the text can appear ahead of output buffered earlier.
  ssize_t ignored = write(STDOUT_FILENO, text, strlen(text));
  (void)ignored;
}

// Blocks the stop signals for the calling thread only. One that arrives meanwhile stays pending
// until the mask is restored; several of the same kind are delivered as one.
void platform_defer_stop_requests(signal_mask_saved* saved) {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  save_and_block(stop_signals, saved);
}

void platform_block_asynchronous_signals(signal_mask_saved* saved) {
  sigset_t all;
  sigfillset(&all);
  // A fault in the thread itself raises these. Blocked, they could not reach a handler and the
  // system would end the process.
  for (int keep : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP}) sigdelset(&all, keep);
  save_and_block(all, saved);
}

void platform_restore_signal_mask(signal_mask_saved* saved) {
  sigset_t previous;
  memcpy(&previous, saved->mask, sizeof(previous));
  // Sets the old mask as a whole instead of unblocking signals, so one that was blocked before
  // stays blocked and nested pairs work.
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// ---- Time ------------------------------------------------------------------------------

bool platform_utc_time(std::time_t seconds, std::tm* out) { return gmtime_r(&seconds, out) != nullptr; }

bool platform_local_time(std::time_t seconds, std::tm* out) { return localtime_r(&seconds, out) != nullptr; }

uint64_t platform_monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// ---- The host runtime ------------------------------------------------------------------

size_t platform_page_size() {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

bool platform_fiber_stack_create(size_t usable_bytes, fiber_stack* out) {
  const size_t page = platform_page_size();
  // Rounds up to whole pages: with pages of 4096 bytes, 10000 becomes 12288, and 16384 are mapped
  // including the guard page.
  const size_t usable = (usable_bytes + page - 1) / page * page;
  void* base = mmap(nullptr, usable + page, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (base == MAP_FAILED) return false;
  // Stacks grow downwards, so the lowest page is the guard: an overflow faults there instead of
  // overwriting neighbouring memory. `top` is the address just past the usable part.
  if (mprotect(base, page, PROT_NONE) != 0) {
    munmap(base, usable + page);
    return false;
  }
  out->base = base;
  out->top = static_cast<unsigned char*>(base) + page + usable;
  out->usable_bytes = usable;
  out->mapped_bytes = usable + page;
  return true;
}

void platform_fiber_stack_release(fiber_stack* stack) {
  // mapped_bytes includes the guard page, which usable_bytes leaves out. No fiber may still be
  // running on the stack.
  if (stack->base != nullptr) munmap(stack->base, stack->mapped_bytes);
  *stack = fiber_stack{};
}

void* platform_aligned_alloc(size_t alignment, size_t bytes) {
  void* memory = nullptr;
  // The alignment must be a power of two and a multiple of sizeof(void*), otherwise the result is
  // null. Asking for at least 1 byte keeps null as a sign of failure only.
  if (posix_memalign(&memory, alignment, bytes == 0 ? 1 : bytes) != 0) return nullptr;
  return memory;
}

void platform_aligned_free(void* memory) { free(memory); }

unsigned platform_usable_cpu_count() {
  cpu_set_t set;
  // Counts the CPUs this process may run on, not those of the machine: limited to 4 of 16, it
  // gives 4. If the query fails, the online CPUs are counted, and the result is at least 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

void platform_place_worker_thread(unsigned) {}

uint64_t platform_physical_memory_bytes() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return 0;
  // Both factors are widened first, as the product can exceed a 32-bit long: 2097152 pages of 4096
  // bytes are 8589934592. 0 stands for an unknown size.
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
}
