// The three boot methods and the placing of the resident loader.
#include "handoff/boot_methods.h"

#include <cstdio>
#include <cstring>

#include "platform/kernel.h"
#include "platform/log.h"
#include "resources/resources.h"
#include "state/gantrova_state.h"

// Method 3's stack area of the user thread (its start record and path copy are program-wide).
alignas(16) static unsigned char userThreadStack[kUserThreadStackSize];

// ---- ELF file header and program headers ----------------------------------------------
// Read field by field, little-endian, by the file's class: the console's loader is a
// 32-bit file, the host's a 64-bit one.
static constexpr unsigned char kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
static constexpr int kElfClassOffset = 4;  // 1 = 32-bit, 2 = 64-bit
static constexpr unsigned char kElfClass32 = 1;
static constexpr unsigned char kElfClass64 = 2;
static constexpr uint32_t kSegmentLoadable = 1;  // program header type PT_LOAD

struct ElfLayout {
    bool wide;              // 64-bit class
    uint64_t entry;         // entry point, byte 24
    uint64_t headerOffset;  // program header table: byte 28 (32-bit) / 32 (64-bit)
    uint32_t headerSize;    // bytes per program header: byte 42 / 54
    uint32_t headerCount;   // program headers: byte 44 / 56
};

static uint64_t readLittle(const unsigned char* bytes, int count) {
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// The file header's fields; false when the file is too short or of an unknown class.
static bool readElfLayout(const unsigned char* bytes, uint32_t size, ElfLayout& layout) {
    if (size <= kElfClassOffset) return false;
    unsigned char elfClass = bytes[kElfClassOffset];
    if (elfClass == kElfClass32 && size >= 52) {
        layout = {false, readLittle(bytes + 24, 4), readLittle(bytes + 28, 4),
                  static_cast<uint32_t>(readLittle(bytes + 42, 2)), static_cast<uint32_t>(readLittle(bytes + 44, 2))};
        return true;
    }
    if (elfClass == kElfClass64 && size >= 64) {
        layout = {true, readLittle(bytes + 24, 8), readLittle(bytes + 32, 8),
                  static_cast<uint32_t>(readLittle(bytes + 54, 2)), static_cast<uint32_t>(readLittle(bytes + 56, 2))};
        return true;
    }
    return false;
}

static bool hasElfIdentification(const unsigned char* bytes, uint32_t size) {
    return size >= sizeof kElfMagic && std::memcmp(bytes, kElfMagic, sizeof kElfMagic) == 0;
}

void placeResidentLoaderImage(const unsigned char* bytes, uint32_t size) {
    ElfLayout layout;
    if (!hasElfIdentification(bytes, size) || !readElfLayout(bytes, size, layout)) stopProgram();
    // Type (byte 0) and virtual address (byte 8 / 16) of each program header.
    const uint32_t entryMinimum = layout.wide ? 24 : 12;
    for (uint32_t i = 0; i < layout.headerCount; ++i) {
        uint64_t at = layout.headerOffset + static_cast<uint64_t>(i) * layout.headerSize;
        if (layout.headerSize < entryMinimum || at + entryMinimum > size) break;
        const unsigned char* header = bytes + at;
        if (readLittle(header, 4) != kSegmentLoadable) continue;
        uint64_t address = layout.wide ? readLittle(header + 16, 8) : readLittle(header + 8, 4);
        logPrintf("eph[%d].vaddr = %x\n", static_cast<int>(i), static_cast<unsigned>(address));
    }
    // On the console each segment is copied to its address here and the rest of its memory
    // size zeroed. The host's program loader does that when ExecPS2 starts the file, so the
    // whole file is placed as it is.
    placeProgramImage(bytes, size);
}

void placeResidentLoader() { placeResidentLoaderImage(loaderElf.bytes, loaderElf.size()); }

int bootResidentLoader() {
    ElfLayout layout{};
    readElfLayout(loaderElf.bytes, loaderElf.size(), layout);
    return ExecPS2(static_cast<uint32_t>(layout.entry), 0, kHandOffArgCount, handOffArgs);
}

int bootLoadExec() {
    ResetEE(0);
    return LoadExecPS2(menuState.launchPath, kHandOffArgCount, handOffArgs);
}

int loadUserProgram(const char* path) {
    ExecData loaded{};
    SifLoadElf(path, &loaded);
    FlushCache(0);
    FlushCache(2);
    if (loaded.entryPoint == 0) {
        logPrintf("EE: Could not load file\n");
        return -1;
    }
    ThreadParam param{};
    param.entryPoint = loaded.entryPoint;
    param.stack = userThreadStack;
    param.stackSize = kUserThreadStackSize;
    param.globalPointer = loaded.globalPointer;
    param.initialPriority = kUserThreadPriority;
    int threadId = CreateThread(&param);
    if (threadId < 0) {
        logPrintf("EE: Create user thread failed %d\n", threadId);
        return -1;
    }
    return threadId;
}

int execUserProgram(const char* path) {
    if (userThreadId != 0) return -1;
    int threadId = loadUserProgram(path);
    if (threadId == -1) {
        logPrintf("Could not execute file %s\n", path);
        return -1;
    }
    FlushCache(0);
    FlushCache(2);
    userThreadId = threadId;
    std::snprintf(userProgramPath, sizeof userProgramPath, "%s", path);
    userStartArgs = {&userThreadId, 1, userProgramPath};
    int result = StartThread(threadId, &userStartArgs);
    if (result < 0) {
        logPrintf("EE: Start user thread failed %d\n", result);
        DeleteThread(threadId);
        return -1;
    }
    return result;
}
