// The automatic kernel choice for a stage.
#pragma once

#include "core/mystuff.h"

// The first kernel id of the preference list that covers the stage of mystuff, or
// KERNEL_AUTO (0) when none does.
int choose_kernel(mystuff_t* mystuff);
