// A hook between the read-back of the result buffer and its use. The program's own
// definition does nothing; a test build of the binary replaces it to make a kernel
// report wrong factors or none, so the checks of the reports can be seen to work.
#pragma once

// `results` is the host copy of the result buffer (h_RES), `mode` the run mode.
void after_result_readback(unsigned int* results, int mode, int kernel);
