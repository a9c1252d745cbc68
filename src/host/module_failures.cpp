// Module failures on request (GANTROVA_FAIL_MODULES).
#include "host/module_failures.h"

#include <cstdlib>
#include <string>

#include "platform/pc/iop/iop_host.h"
#include "platform/pc/kernel/kernel_host.h"

// Each comma-separated entry is split at its last '=' into a module name and a result, as in
// "rom0:MCMAN=-5". Entries with no '=' are skipped, and a result that is not a number reads as 0.
void applyModuleFailures() {
    const char* failures = std::getenv("GANTROVA_FAIL_MODULES");
    if (!failures) return;
    std::string list = failures;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string entry = list.substr(start, end - start);
        size_t equals = entry.rfind('=');
        if (equals != std::string::npos) {
            std::string module = entry.substr(0, equals);
            int result = std::atoi(entry.c_str() + equals + 1);
            // Only this name goes to the IOP's module buffer; every other name goes to the
            // kernel's module loads.
            if (module == "amigamod.irx")
                iopFailModuleBuffer(result);
            else
                kernelFailModule(module.c_str(), result);
        }
        // Steps past the comma, so an empty entry such as the middle of "a=1,,b=2" has no '=' and
        // is skipped.
        start = end + 1;
    }
}
