// The kernel's state at the end of a run in the browser flavour: no program is ever started
// (each boot method stops at its hand-off, web_programs.cpp) and the resident loader is
// never placed in a file, so nothing of the kernel's outlives the run to be ended.
#include "platform/pc/kernel/kernel_service.h"

KernelService::~KernelService() = default;
