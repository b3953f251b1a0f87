// Opening the program's own data files: only regular files are taken. A FIFO would block
// the open (or hand out whatever a writer sends), a folder or a device is no file of
// ours; both count as a file that cannot be opened.
#pragma once

#include <cstdio>

// fopen() in binary mode for reading ("rb"), appending ("ab", created when missing) or
// writing ("wb", created or emptied) that refuses everything but a regular file (symbolic
// links are followed). nullptr with errno set (EINVAL for a file of another kind or
// another mode) when it cannot be opened.
FILE* open_regular_file(const char* name, const char* mode);

// 1 when `name` is (a symbolic link to) a regular file, else 0.
int is_regular_file(const char* name);
