// Named points between two writes whose order keeps the files right whatever the moment
// of a kill (a result record and its mark, a checkpoint and the factor lines it guards).
// The program passes them without effect; the kill test's build of the binary installs a
// handler that ends the process at a chosen passage, so every such gap is tested.
#pragma once

using kill_point_handler = void (*)(const char* point);

// Installs the handler (the kill test's build does this before main() runs).
void set_kill_point_handler(kill_point_handler handler);

// Passes the point `name`: calls the handler when one is installed.
void kill_point(const char* name);
