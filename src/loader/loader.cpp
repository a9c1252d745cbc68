// The resident loader's main routine and its program loading.
#include "loader/loader.h"

#include <cstdint>
#include <cstring>

#include "platform/kernel.h"
#include "platform/log.h"

static constexpr int kPathBufferSize = 256;
static constexpr int kUserThreadStackSize = 0x4000;
static constexpr int kUserThreadPriority = 64;

// The loader's own hand-off records, as the menu's boot method 3 has them.
static int32_t userThreadId = 0;
static StartArgs userStartArgs;
alignas(16) static unsigned char userThreadStack[kUserThreadStackSize];

int pkoLoadElf(const char* path) {
    ExecData loaded{};
    int result = SifLoadElf(path, &loaded);
    FlushCache(0);
    FlushCache(2);
    logPrintf("EE: LoadElf devolvio %d\n", result);
    logPrintf("EE: Creando hebra de usuario (ent: %x, gp: %x, st: %x)\n", loaded.entryPoint, loaded.globalPointer,
              loaded.stackPointer);
    if (loaded.entryPoint == 0) {
        logPrintf("EE: No se pudo cargar el archivo\n");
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
        logPrintf("EE: Creacion de la hebra de usuario fallo%d\n", threadId);
        return -1;
    }
    logPrintf("EE: Hebra de usuario creada: %d\n", threadId);
    return threadId;
}

int loaderMain(int argc, char** argv) {
    SifInitRpc(0);
    logPrintf("Gantrova resident loader\n");
    // On the console the menu's memory (0x100000 up to 0x1FFFFFF) is wiped here before the
    // program is loaded into it. The host started this loader as a fresh process: none of
    // the menu's memory is left to clear.
    sbv_patch_enable_lmb();
    sbv_patch_disable_prefix_check();

    // Boot method 1 passes the path twice; only the first is used.
    char path[kPathBufferSize];
    bool hasPath = argc >= 1 && argv[0];
    size_t length = hasPath ? std::strlen(argv[0]) : 0;
    if (!hasPath || length >= sizeof path) {
        logPrintf("Fallo: sin ruta de programa o de mas de %d caracteres\n", kPathBufferSize - 1);
        SleepThread();
    }
    std::memcpy(path, argv[0], length + 1);

    int threadId = pkoLoadElf(path);
    logPrintf("pkoLoadElf devolvio %i\n", threadId);
    if (threadId < 0) {
        logPrintf("Fallo: no se pudo ejecutar el archivo %s\n", path);
        SleepThread();
    }
    FlushCache(0);
    FlushCache(2);
    userStartArgs = {&userThreadId, 1, path};
    userThreadId = threadId;
    int result = StartThread(threadId, &userStartArgs);
    if (result < 0) {
        logPrintf("EE: Arranque de la hebra fallo %d\n", result);
        DeleteThread(userThreadId);
        return -1;
    }
    SleepThread();
}
