// The platform seam on Windows (Win32 API; MinGW-w64 and MSVC).
//
// What differs from POSIX and why the code looks the way it does:
// - rename() fails when the target exists: MoveFileExW with REPLACE_EXISTING and
//   WRITE_THROUGH replaces, and it is retried for a short while, since an editor, a
//   virus scanner or a backup tool that has the target open makes it fail for a moment.
// - A file is opened through CreateFileW (so that a FIFO, a folder or a device can be
//   refused before anything is read, and the handle is not inherited), then handed to
//   the C library in binary mode: text mode would turn "\n" into "\r\n" and stop reading
//   at a 0x1A byte.
// - Locks of byte ranges are mandatory here: the instance lock covers one byte far past
//   the pid text, so that others can still read whose it is.
// - Stop requests come on a thread of their own (SetConsoleCtrlHandler), not as signals.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601  // Windows 7: processor groups, GetFinalPathNameByHandleW
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: the others need its types.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

// Pauses between the tries of a replace, move or removal that another program blocks:
// 10, 20, 40 ... 320 ms, then 320 ms until about 2.5 s have passed. Scanners and editors
// let go within milliseconds; a file held open for longer is reported busy.
constexpr DWORD RETRY_FIRST_PAUSE_MS = 10;
constexpr DWORD RETRY_LONGEST_PAUSE_MS = 320;
constexpr DWORD RETRY_TOTAL_MS = 2500;

// The instance lock's byte: far past any pid text, and far past the end of the file, so
// that reading the text never meets the lock.
constexpr DWORD INSTANCE_LOCK_OFFSET_HIGH = 0x7FFFFFFF;

// `name` in UTF-16 as the C library's fopen() would read it (the ANSI code page).
bool to_wide(const char* name, std::wstring* out) {
  int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
  if (length <= 0) return false;
  out->assign(static_cast<size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, &(*out)[0], length) != length) return false;
  out->resize(static_cast<size_t>(length) - 1);
  return true;
}

// The result for a Win32 error code, with errno set to match for callers that print it.
file_result result_of_error(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: errno = ENOENT; return file_result::not_found;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: errno = EEXIST; return file_result::already_exists;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: errno = EBUSY; return file_result::busy;
    case ERROR_ACCESS_DENIED: errno = EACCES; return file_result::failed;
    default: errno = EIO; return file_result::failed;
  }
}

file_result result_of_last_error() { return result_of_error(GetLastError()); }

// Errors another program's open handle causes, which go away when it closes the file:
// a sharing violation, or an access denied while it is open without FILE_SHARE_DELETE
// or while an earlier removal of the file is still pending.
bool is_transient(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_USER_MAPPED_FILE;
}

// Runs `attempt` (true on success) until it succeeds, fails for good, or the retries run
// out; the last error stays in GetLastError(). A transient failure that outlasts the
// retries is reported as busy.
template <typename F>
file_result with_retries(F&& attempt) {
  DWORD waited = 0;
  DWORD pause = RETRY_FIRST_PAUSE_MS;
  for (;;) {
    if (attempt()) return file_result::ok;
    DWORD error = GetLastError();
    if (!is_transient(error)) return result_of_error(error);
    if (waited >= RETRY_TOTAL_MS) {
      result_of_error(error);
      errno = EBUSY;
      return file_result::busy;
    }
    Sleep(pause);
    waited += pause;
    pause = pause * 2 > RETRY_LONGEST_PAUSE_MS ? RETRY_LONGEST_PAUSE_MS : pause * 2;
  }
}

HANDLE handle_of(FILE* file) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))); }

// 100 ns ticks since 1601-01-01 to nanoseconds since 1970-01-01.
int64_t unix_ns_of(const FILETIME& time) {
  const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  constexpr int64_t TICKS_1601_TO_1970 = 116444736000000000;
  return (ticks - TICKS_1601_TO_1970) * 100;
}

}  // namespace

// ---- Files ----------------------------------------------------------------------------

FILE* platform_open_regular_file(const char* name, file_open_mode mode, file_result* result) {
  file_result ignored;
  if (result == nullptr) result = &ignored;
  std::wstring wide;
  if (!to_wide(name, &wide)) {
    errno = EINVAL;
    *result = file_result::failed;
    return nullptr;
  }
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    errno = EINVAL;
    *result = file_result::not_regular_file;
    return nullptr;
  }
  const bool reading = mode == file_open_mode::read;
  // Others may read, write, rename and remove the file while it is open, as on POSIX.
  HANDLE handle = CreateFileW(wide.c_str(), reading ? GENERIC_READ : GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              reading ? OPEN_EXISTING : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *result = result_of_last_error();
    return nullptr;
  }
  // A console, a pipe or a device such as NUL is no file of ours.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    errno = EINVAL;
    *result = file_result::not_regular_file;
    return nullptr;
  }
  if (mode == file_open_mode::truncate && !SetEndOfFile(handle)) {
    *result = result_of_last_error();
    CloseHandle(handle);
    return nullptr;
  }
  int flags = _O_BINARY | (reading ? _O_RDONLY : _O_WRONLY) | (mode == file_open_mode::append ? _O_APPEND : 0);
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    CloseHandle(handle);
    errno = EMFILE;
    *result = file_result::failed;
    return nullptr;
  }
  const char* stdio_mode = reading ? "rb" : mode == file_open_mode::append ? "ab" : "wb";
  FILE* file = _fdopen(fd, stdio_mode);
  if (file == nullptr) {
    _close(fd);  // closes the handle too
    *result = file_result::failed;
    return nullptr;
  }
  *result = file_result::ok;
  return file;
}

file_result platform_look_at_file(const char* name, link_handling links, file_status* out) {
  std::wstring wide;
  if (!to_wide(name, &wide)) return result_of_error(ERROR_INVALID_NAME);
  // Reading attributes conflicts with no sharing mode; BACKUP_SEMANTICS opens folders too.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (links == link_handling::follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, flags,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return result_of_last_error();
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  const DWORD type = GetFileType(handle);
  FILE_ATTRIBUTE_TAG_INFO tag{};
  const bool tagged = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                      GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof(tag)) != 0;
  CloseHandle(handle);
  if (!known) return result_of_error(ERROR_GEN_FAILURE);
  out->is_symbolic_link = links == link_handling::do_not_follow && tagged && tag.ReparseTag == IO_REPARSE_TAG_SYMLINK;
  out->is_regular_file = !out->is_symbolic_link && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                         type == FILE_TYPE_DISK;
  out->size_bytes = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  out->modified_ns = unix_ns_of(info.ftLastWriteTime);
  out->volume_id = info.dwVolumeSerialNumber;
  out->file_id = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return file_result::ok;
}

file_result platform_file_size(FILE* file, uint64_t* size_bytes) {
  if (fflush(file) != 0) return file_result::failed;
  HANDLE handle = handle_of(file);
  if (GetFileType(handle) != FILE_TYPE_DISK) {  // NUL, a console, a pipe: empty, as POSIX says
    *size_bytes = 0;
    return file_result::ok;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle, &size)) return file_result::failed;
  *size_bytes = static_cast<uint64_t>(size.QuadPart);
  return file_result::ok;
}

file_result platform_truncate_file(FILE* file, uint64_t size_bytes) {
  if (fflush(file) != 0) return file_result::failed;
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size_bytes);
  if (!SetFileInformationByHandle(handle_of(file), FileEndOfFileInfo, &end, sizeof(end))) return result_of_last_error();
  return file_result::ok;
}

flush_result platform_flush_to_disk(FILE* file) {
  if (fflush(file) != 0) return flush_result::failed;
  HANDLE handle = handle_of(file);
  if (GetFileType(handle) != FILE_TYPE_DISK) return flush_result::not_a_disk_file;
  if (FlushFileBuffers(handle)) return flush_result::flushed;
  result_of_last_error();
  return flush_result::failed;
}

void platform_flush_folder_of(const char*) {}

file_result platform_replace_file(const char* source, const char* target) {
  std::wstring from, to;
  if (!to_wide(source, &from) || !to_wide(target, &to)) return result_of_error(ERROR_INVALID_NAME);
  return with_retries(
      [&] { return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0; });
}

file_result platform_move_file_without_replacing(const char* source, const char* target) {
  std::wstring from, to;
  if (!to_wide(source, &from) || !to_wide(target, &to)) return result_of_error(ERROR_INVALID_NAME);
  return with_retries([&] { return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0; });
}

file_result platform_remove_file(const char* name) {
  std::wstring wide;
  if (!to_wide(name, &wide)) return result_of_error(ERROR_INVALID_NAME);
  return with_retries([&] { return DeleteFileW(wide.c_str()) != 0; });
}

bool platform_symbolic_link_target(const char* path, char* out, size_t size) {
  std::wstring wide;
  if (!to_wide(path, &wide)) return false;
  file_status status;
  if (platform_look_at_file(path, link_handling::do_not_follow, &status) != file_result::ok || !status.is_symbolic_link)
    return false;
  HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  wchar_t final_name[32768];
  DWORD length = GetFinalPathNameByHandleW(handle, final_name, 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(handle);
  if (length == 0 || length >= 32768) return false;
  // "\\?\C:\dir\file" or "\\?\UNC\server\share\file": the plain forms C library calls take.
  std::wstring name(final_name, length);
  if (name.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
    name = L"\\\\" + name.substr(8);
  } else if (name.compare(0, 4, L"\\\\?\\") == 0) {
    name = name.substr(4);
  }
  int bytes = WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0 || static_cast<size_t>(bytes) > size) return false;
  return WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, out, bytes, nullptr, nullptr) == bytes;
}

void platform_copy_permissions(const char*, FILE*) {}

// ---- Lock files -----------------------------------------------------------------------

file_result platform_create_exclusive_file(const char* name, const char* content, size_t length) {
  std::wstring wide;
  if (!to_wide(name, &wide)) return result_of_error(ERROR_INVALID_NAME);
  HANDLE handle = INVALID_HANDLE_VALUE;
  // A lock file still being removed by its holder refuses creation for a moment.
  file_result created = with_retries([&] {
    handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle != INVALID_HANDLE_VALUE;
  });
  if (created != file_result::ok) return created == file_result::busy ? file_result::failed : created;
  DWORD written = 0;
  if (length > 0 && !WriteFile(handle, content, static_cast<DWORD>(length), &written, nullptr)) {
    // an unnamed lock still locks; it can only be judged stale by its age
  }
  CloseHandle(handle);
  return file_result::ok;
}

// ---- Processes and the host -----------------------------------------------------------

int platform_current_pid() { return static_cast<int>(GetCurrentProcessId()); }

process_state platform_process_state(int pid) {
  if (pid <= 0) return process_state::unknown;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) {
    DWORD error = GetLastError();
    if (error == ERROR_INVALID_PARAMETER) return process_state::gone;  // no process has this id
    return error == ERROR_ACCESS_DENIED ? process_state::running : process_state::unknown;
  }
  DWORD exit_code = 0;
  const bool known = GetExitCodeProcess(process, &exit_code) != 0;
  CloseHandle(process);
  if (!known) return process_state::unknown;
  // An ended process whose handle someone still holds has its exit code.
  return exit_code == STILL_ACTIVE ? process_state::running : process_state::gone;
}

bool platform_host_name(char* out, size_t size) {
  if (size == 0) return false;
  out[0] = '\0';
  char name[256];
  DWORD length = sizeof(name);
  if (!GetComputerNameExA(ComputerNameDnsHostname, name, &length) || length == 0) return false;
  snprintf(out, size, "%s", name);
  return true;
}

// ---- The instance lock ----------------------------------------------------------------

namespace {

// The locked file's handle, open until the process ends, when the system drops the lock.
HANDLE instance_handle = INVALID_HANDLE_VALUE;

// The pid written at the start of the file, 0 when there is none.
int pid_in_file(HANDLE handle) {
  char text[32] = {0};
  OVERLAPPED at{};
  DWORD got = 0;
  if (!ReadFile(handle, text, sizeof(text) - 1, &got, &at) || got == 0) return 0;
  text[got] = '\0';
  long pid = strtol(text, nullptr, 10);
  return pid > 0 && pid < 0x7FFFFFFF ? static_cast<int>(pid) : 0;
}

void write_own_pid(HANDLE handle) {
  char text[32];
  int length = snprintf(text, sizeof(text), "%d\n", platform_current_pid());
  LARGE_INTEGER start{};
  DWORD written = 0;
  if (SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) && SetEndOfFile(handle) &&
      WriteFile(handle, text, static_cast<DWORD>(length), &written, nullptr))
    return;
  // The lock is what counts; the pid text only tells a second start whom it met.
}

}  // namespace

instance_lock_result platform_claim_instance_lock(const char* name, int* holder_pid) {
  *holder_pid = 0;
  if (instance_handle != INVALID_HANDLE_VALUE) return instance_lock_result::claimed;
  std::wstring wide;
  if (!to_wide(name, &wide)) return instance_lock_result::unchecked;
  // The system drops the lock of an ended holder a moment after its end; a holder whose
  // process is gone gets that moment.
  for (int attempt = 0; attempt < 3; ++attempt) {
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return instance_lock_result::unchecked;
    OVERLAPPED range{};
    range.Offset = 0;
    range.OffsetHigh = INSTANCE_LOCK_OFFSET_HIGH;
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
      write_own_pid(handle);
      instance_handle = handle;
      return instance_lock_result::claimed;
    }
    DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
      CloseHandle(handle);
      return instance_lock_result::unchecked;
    }
    int pid = pid_in_file(handle);
    CloseHandle(handle);
    if (pid > 0 && platform_process_state(pid) == process_state::gone && attempt < 2) {
      Sleep(50);
      continue;
    }
    *holder_pid = pid;
    return instance_lock_result::taken;
  }
  return instance_lock_result::unchecked;
}

// ---- Stop requests --------------------------------------------------------------------

namespace {

std::atomic<stop_handler> installed_stop_handler{nullptr};
// Threads inside platform_defer_stop_requests() ... platform_restore_signal_mask().
std::atomic<int> stop_deferrals{0};

BOOL WINAPI on_console_event(DWORD event) {
  stop_cause cause;
  switch (event) {
    case CTRL_C_EVENT: cause = stop_cause::interrupt; break;
    case CTRL_BREAK_EVENT: cause = stop_cause::console_break; break;
    case CTRL_CLOSE_EVENT: cause = stop_cause::console_close; break;
    case CTRL_LOGOFF_EVENT: cause = stop_cause::log_off; break;
    case CTRL_SHUTDOWN_EVENT: cause = stop_cause::shut_down; break;
    default: return FALSE;
  }
  stop_handler handler = installed_stop_handler.load();
  if (handler == nullptr) return FALSE;
  while (stop_deferrals.load() > 0) Sleep(1);
  handler(cause);
  // After these the system ends the process once this returns; the program's own end
  // (returning from main()) ends this thread first.
  if (cause == stop_cause::console_close || cause == stop_cause::log_off || cause == stop_cause::shut_down) {
    Sleep(INFINITE);
  }
  return TRUE;
}

}  // namespace

void platform_install_stop_handlers(stop_handler handler) {
  installed_stop_handler.store(handler);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void platform_write_in_stop_handler(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(strlen(text)), &written, nullptr);
}

void platform_defer_stop_requests(signal_mask_saved* saved) {
  stop_deferrals.fetch_add(1);
  saved->deferred = true;
}

void platform_block_asynchronous_signals(signal_mask_saved* saved) { saved->deferred = false; }

void platform_restore_signal_mask(signal_mask_saved* saved) {
  if (saved->deferred) stop_deferrals.fetch_sub(1);
  saved->deferred = false;
}

// ---- Time ------------------------------------------------------------------------------

bool platform_utc_time(std::time_t seconds, std::tm* out) { return gmtime_s(out, &seconds) == 0; }

bool platform_local_time(std::time_t seconds, std::tm* out) { return localtime_s(out, &seconds) == 0; }

uint64_t platform_monotonic_ns() {
  static const uint64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<uint64_t>(f.QuadPart);
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  const uint64_t ticks = static_cast<uint64_t>(counter.QuadPart);
  return ticks / frequency * 1000000000ull + ticks % frequency * 1000000000ull / frequency;
}

// ---- The host runtime ------------------------------------------------------------------

size_t platform_page_size() {
  static const size_t page = [] {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<size_t>(info.dwPageSize);
  }();
  return page;
}

bool platform_fiber_stack_create(size_t usable_bytes, fiber_stack* out) {
  const size_t page = platform_page_size();
  const size_t usable = (usable_bytes + page - 1) / page * page;
  // The lowest page stays reserved but never committed: touching it faults.
  void* base = VirtualAlloc(nullptr, usable + page, MEM_RESERVE, PAGE_NOACCESS);
  if (base == nullptr) return false;
  if (VirtualAlloc(static_cast<unsigned char*>(base) + page, usable, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
    VirtualFree(base, 0, MEM_RELEASE);
    return false;
  }
  out->base = base;
  out->top = static_cast<unsigned char*>(base) + page + usable;
  out->usable_bytes = usable;
  out->mapped_bytes = usable + page;
  return true;
}

void platform_fiber_stack_release(fiber_stack* stack) {
  if (stack->base != nullptr) VirtualFree(stack->base, 0, MEM_RELEASE);
  *stack = fiber_stack{};
}

void* platform_aligned_alloc(size_t alignment, size_t bytes) {
  return _aligned_malloc(bytes == 0 ? 1 : bytes, alignment);
}

void platform_aligned_free(void* memory) { _aligned_free(memory); }

namespace {

unsigned count_bits(DWORD_PTR mask) {
  unsigned n = 0;
  for (; mask != 0; mask &= mask - 1) ++n;
  return n;
}

// The process's own affinity when it was narrowed (start /affinity, a job object); such
// a process runs in one group. 0 when it may use every CPU.
DWORD_PTR narrowed_affinity() {
  DWORD_PTR process_mask = 0, system_mask = 0;
  // Both masks are 0 when the process already has threads in several groups.
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) return 0;
  return process_mask != 0 && process_mask != system_mask ? process_mask : 0;
}

}  // namespace

unsigned platform_usable_cpu_count() {
  DWORD_PTR narrowed = narrowed_affinity();
  if (narrowed != 0) return count_bits(narrowed);
  DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

void platform_place_worker_thread(unsigned worker_index) {
  const WORD groups = GetActiveProcessorGroupCount();
  if (groups <= 1 || narrowed_affinity() != 0) return;
  const DWORD total = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  if (total == 0) return;
  DWORD slot = worker_index % total;
  for (WORD group = 0; group < groups; ++group) {
    const DWORD in_group = GetActiveProcessorCount(group);
    if (slot < in_group) {
      GROUP_AFFINITY affinity{};
      affinity.Group = group;
      affinity.Mask = in_group >= 8 * sizeof(KAFFINITY) ? ~KAFFINITY{0} : (KAFFINITY{1} << in_group) - 1;
      SetThreadGroupAffinity(GetCurrentThread(), &affinity, nullptr);
      return;
    }
    slot -= in_group;
  }
}

uint64_t platform_physical_memory_bytes() {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof(status);
  return GlobalMemoryStatusEx(&status) ? static_cast<uint64_t>(status.ullTotalPhys) : 0;
}
