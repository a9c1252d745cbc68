// The IOP link, module loading and the console settings on the host. The ROM
// modules stand for host services that are always there; tests can make any
// module fail by name.
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "platform/pc/kernel/kernel_host.h"
#include "platform/pc/kernel/kernel_service.h"
#include "platform/pc/run/core_services.h"
#include "platform/pc/run/run.h"

static KernelService& kernel() { return coreServices().kernel(); }

// The ROM modules a console carries; loading any other name fails as on the
// console, with the module loader's "file not found" answer.
static const char* const kRomModules[] = {
    "rom0:CDVDMAN", "rom0:CDVDFSV", "rom0:SIO2MAN", "rom0:PADMAN",
    "rom0:MCMAN",   "rom0:MCSERV",  "rom0:LIBSD",   "rom0:XSIO2MAN",
};
static constexpr int kModuleNotFound = -203;

// The console's counted pauses take virtual time only, so a headless run stays
// as fast as the work allows.
void busyWaitPasses(uint32_t passes) { advanceVirtualClock(static_cast<int64_t>(passes * kPausePassNs)); }

void SifInitRpc(int) { kernel().rpcReady = true; }
void SifExitRpc() { kernel().rpcReady = false; }

// The host IOP is never reset, so its reset-complete flag is never set.
int SifIopSync() { return 0; }
void SifExitIopHeap() {}
void SifLoadFileExit() {}

// The host's module loader takes modules from anywhere already.
int sbv_patch_enable_lmb() { return 0; }
int sbv_patch_disable_prefix_check() { return 0; }

int SifLoadModule(const char* path, int, const char*) {
    auto failing = kernel().failingModules.find(path);
    if (failing != kernel().failingModules.end()) return failing->second;
    for (const char* module : kRomModules)
        if (std::strcmp(module, path) == 0) return kernel().nextModuleId++;
    return kModuleNotFound;
}

int GetOsdConfigParam(uint32_t* word) {
    // Version 1 in bits 13-15, so the language stands in bits 16-20.
    uint32_t languageBits = static_cast<uint32_t>(hostOptions().language) & 0x1F;
    *word = (1u << 13) | (languageBits << 16);
    return 0;
}

uint8_t romReadByte(uint32_t address) {
    if (address == kRomRegionLetterAddress) return hostOptions().pal ? 'E' : 'A';
    return 0;
}

void kernelFailModule(const char* path, int result) {
    if (result == 0)
        kernel().failingModules.erase(path);
    else
        kernel().failingModules[path] = result;
}
