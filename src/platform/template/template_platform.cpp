// The skeleton of a new platform: every operation of the contract (src/platform/*.h) that
// the system code calls, with what it must do. Copy this folder to src/platform/NAME/,
// fill each body in, and add NAME to GANTROVA_PLATFORM's list in CMakeLists.txt. As it
// stands it links (the ctest platform_template_links proves the list is whole) and runs
// nothing: the first call that needs the platform stops the program.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/fileio.h"
#include "platform/gfx.h"
#include "platform/iop.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/pad.h"

namespace {
[[noreturn]] void notYet(const char* operation) {
    std::fprintf(stderr, "gantrova: %s is not implemented on this platform yet\n", operation);
    std::abort();
}
}  // namespace

// ---- Drawing kit (gfx.h) --------------------------------------------------------------
// A software renderer into the console's video memory layout is the whole job: the PC's
// pc/gfx/gfx.cpp needs no window. Proved by gfx_test, draw_test, screens_test and the
// headless tour (inline_iop_tour_matches_threads compares frames byte for byte).
void gfxInit() { notYet("gfxInit"); }                                      // resets the kit, empties the queue
void gfxSetEnvironment(const ScreenEnv&) { notYet("gfxSetEnvironment"); }  // buffer 0 drawn, 1 shown
void gfxSetBackgroundColor(uint64_t) { notYet("gfxSetBackgroundColor"); }
void gfxFillRect(uint64_t, int16_t, int16_t, int16_t, int16_t, uint32_t) { notYet("gfxFillRect"); }
void gfxPoint(uint64_t, int16_t, int16_t, uint32_t) { notYet("gfxPoint"); }  // allocates nothing
void gfxSetDepthTest(int, int) { notYet("gfxSetDepthTest"); }
void gfxFlush() { notYet("gfxFlush"); }  // returns once the queue is drawn
// Takes virtual time up to the next vertical blank (1/60 s, PAL 1/50 s): where a frame-
// stepped host gets control back (docs/ARCHITECTURE.md, "The end of the run").
void gfxWaitVSync() { notYet("gfxWaitVSync"); }
void gfxSwapBuffers() { notYet("gfxSwapBuffers"); }  // hands the drawn frame to the display

// ---- File client (fileio.h) -------------------------------------------------------------
// "cdrom0:" and "mc0:" resolved inside their roots; a transfer takes the device's virtual
// time. Proved by fileio_test, file_client_test, iso_test, card_image_test, bad_files_test.
int fioInit() { notYet("fioInit"); }
void fioExit() { notYet("fioExit"); }
int fioSync(int, int*) { notYet("fioSync"); }
int fioOpen(const char*, int) { notYet("fioOpen"); }
int fioClose(int) { notYet("fioClose"); }  // a written file is there whole, or not at all
int fioRead(int, void*, int) { notYet("fioRead"); }
int fioWrite(int, const void*, int) { notYet("fioWrite"); }
int fioLseek(int, int, int) { notYet("fioLseek"); }
int fioMkdir(const char*) { notYet("fioMkdir"); }
int fioRmdir(const char*) { notYet("fioRmdir"); }
int fioGets(int, char*, int) { notYet("fioGets"); }
int cdInit(int) { notYet("cdInit"); }
int cdSync(int) { notYet("cdSync"); }
int cdStop() { notYet("cdStop"); }
int mcInit(int) { notYet("mcInit"); }

// ---- Controller (pad.h) -------------------------------------------------------------------
// padGetState is one main-loop pass of virtual time; reports are active low. Proved by
// pad_test, input_test and every scripted run.
int padInit(int) { notYet("padInit"); }
int padPortOpen(int, int, void*) { notYet("padPortOpen"); }
int padPortClose(int, int) { notYet("padPortClose"); }
int padEnd() { notYet("padEnd"); }
int padGetState(int, int) { notYet("padGetState"); }
int padRead(int, int, uint8_t*) { notYet("padRead"); }
int padSetMainMode(int, int, int, int) { notYet("padSetMainMode"); }
int padInfoPressMode(int, int) { notYet("padInfoPressMode"); }
int padEnterPressMode(int, int) { notYet("padEnterPressMode"); }
int padInfoAct(int, int, int, int) { notYet("padInfoAct"); }
int padSetActAlign(int, int, const uint8_t*) { notYet("padSetActAlign"); }

// ---- Kernel and IOP link (kernel.h) -----------------------------------------------------------
// The ends (SleepThread, Exit, ExecPS2, LoadExecPS2) never return: a platform that cannot
// unwind through its event loop ends the run as docs/ARCHITECTURE.md says. Proved by
// startup_test, handoff_test, launch_test, programs_test and run_end_test.
[[noreturn]] void SleepThread() { notYet("SleepThread"); }
void FlushCache(int) { notYet("FlushCache"); }
void busyWaitPasses(uint32_t) { notYet("busyWaitPasses"); }  // kPausePassNs of virtual time a pass
[[noreturn]] void Exit(int) { notYet("Exit"); }
void ResetEE(uint32_t) { notYet("ResetEE"); }
int placeProgramImage(const void*, uint32_t) { notYet("placeProgramImage"); }
int ExecPS2(uint32_t, uint32_t, int, char**) { notYet("ExecPS2"); }
int LoadExecPS2(const char*, int, char**) { notYet("LoadExecPS2"); }
int SifLoadElf(const char*, ExecData*) { notYet("SifLoadElf"); }
int CreateThread(const ThreadParam*) { notYet("CreateThread"); }
int StartThread(int, void*) { notYet("StartThread"); }
int DeleteThread(int) { notYet("DeleteThread"); }
int GetOsdConfigParam(uint32_t*) { notYet("GetOsdConfigParam"); }
uint8_t romReadByte(uint32_t) { notYet("romReadByte"); }  // 'E' at kRomRegionLetterAddress = PAL
void SifInitRpc(int) { notYet("SifInitRpc"); }
void SifExitRpc() { notYet("SifExitRpc"); }
int SifIopSync() { notYet("SifIopSync"); }
void SifExitIopHeap() { notYet("SifExitIopHeap"); }
void SifLoadFileExit() { notYet("SifLoadFileExit"); }
int sbv_patch_enable_lmb() { notYet("sbv_patch_enable_lmb"); }
int sbv_patch_disable_prefix_check() { notYet("sbv_patch_disable_prefix_check"); }
int SifLoadModule(const char*, int, const char*) { notYet("SifLoadModule"); }
// The carried music module image starts the music server (music_rpc.h's calls).
int SifExecModuleBuffer(const void*, uint32_t, int, const char*, int*) { notYet("SifExecModuleBuffer"); }

// ---- IOP remote calls (iop.h) ----------------------------------------------------------------
// Without threads, serve each call before it returns and mix the song as the clock
// advances (the PC's pc/iop with GANTROVA_IOP_THREADS=OFF does just that). Proved by
// music_test (both ways) and inline_iop_tour_matches_threads.
int SifBindRpc(SifRpcClientData*, uint32_t, int) { notYet("SifBindRpc"); }
int SifCallRpc(SifRpcClientData*, int, int, const void*, int, void*, int) { notYet("SifCallRpc"); }
int SifCheckStatRpc(SifRpcClientData*) { notYet("SifCheckStatRpc"); }
uint32_t SifSetDma(const SifDmaTransfer*, int) { notYet("SifSetDma"); }
int SifDmaStat(uint32_t) { notYet("SifDmaStat"); }

// ---- Log channels (log.h) ---------------------------------------------------------------------
// Each line reaches its channel whole and in order; the headless tour's log.txt is the
// standard log, byte for byte.
int logPrintf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int written = std::vprintf(format, arguments);
    va_end(arguments);
    return written;
}
void sio_init(unsigned, unsigned char, unsigned char, unsigned char, unsigned char) {}
int sio_printf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int written = std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    return written;
}
