// Start-up: the IOP link and modules, the console's language and video
// standard, and the screen.
#include "app/startup.h"

#include <cstdlib>

#include "platform/fileio.h"
#include "platform/gfx.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "resources/resources.h"
#include "ui/colors.h"

// The boot ROM's region letter of a European (PAL) console.
static constexpr uint8_t kRegionLetterPal = 'E';

// Loads one ROM module; a negative result is logged with its message and stops the program.
static void loadModuleOrStop(const char* path, bool serialChannel, const char* failureFormat) {
    int result = SifLoadModule(path, 0, nullptr);
    if (result >= 0) return;
    if (serialChannel)
        sio_printf(failureFormat, result);
    else
        logPrintf(failureFormat, result);
    stopProgram();
}

static void loadIopModules() {
    loadModuleOrStop("rom0:CDVDMAN", false, "sifLoadModule cdvdman failed: %d\n");
    loadModuleOrStop("rom0:CDVDFSV", false, "sifLoadModule CDVDFSV failed: %d\n");
    loadModuleOrStop("rom0:SIO2MAN", true, "sifLoadModule sio failed: %d\n");
    // The controller module's result is not examined: a menu without it simply
    // reads no controller.
    SifLoadModule("rom0:PADMAN", 0, nullptr);
    loadModuleOrStop("rom0:MCMAN", false, "sifLoadModule MCMAN failed: %d\n");
    loadModuleOrStop("rom0:MCSERV", false, "sifLoadModule MCSERV failed: %d\n");
    if (mcInit(0) < 0) {
        logPrintf("Failed to initialise memcard server!\n");
        stopProgram();
    }
    loadModuleOrStop("rom0:LIBSD", false, "sifLoadModule LIBSD failed: %d\n");
    int moduleResult = 0;
    int started = SifExecModuleBuffer(amigamodIrx.bytes, amigamodIrx.size(), 0, nullptr, &moduleResult);
    if (started < 0) {
        logPrintf("sifExecModuleBuffer amigamod.irx failed: %d\n", started);
        stopProgram();
    }
    if (cdInit(1) == 0) {
        logPrintf("Fallo la inicializacion del CDVD!\n");
        stopProgram();
    }
}

// The configuration word holds a version in bits 13-15; with a version the
// language is bits 16-20, without one only bit 4 (Japanese or English) exists.
int languageFromConfigWord(uint32_t word) {
    if ((word >> 13) & 0x7) return static_cast<int>((word >> 16) & 0x1F);
    return static_cast<int>((word >> 4) & 0x1);
}

static void fillScreenSettings(ScreenSettings* settings, bool pal) {
    const VideoMode& mode = pal ? kVideoModePal : kVideoModeNtsc;
    settings->width = mode.width;
    settings->height = mode.height;
    settings->pictureX = mode.pictureX;
    settings->pictureY = mode.pictureY;
    settings->dither = 1;
    settings->interlace = 1;
    settings->fieldMode = 0;
    settings->colors[0] = kColorBlueBox;
    settings->colors[1] = kColorBlueBox;
    settings->colors[2] = kColorWhite;
    settings->colors[3] = 0x9C9C9C;
}

static ScreenEnv screenEnvFrom(const ScreenSettings& settings, bool pal) {
    ScreenEnv env{};
    env.width = static_cast<uint16_t>(settings.width);
    env.height = static_cast<uint16_t>(settings.height);
    env.pixelFormat = 0;
    env.pictureX = static_cast<uint16_t>(settings.pictureX);
    env.pictureY = static_cast<uint16_t>(settings.pictureY);
    env.frameBuffer0X = 0;
    env.frameBuffer0Y = 0;
    env.frameBuffer1X = 0;
    env.frameBuffer1Y = static_cast<uint16_t>(settings.height);
    env.depthFormat = 0;
    env.depthX = 0;
    env.depthY = static_cast<uint32_t>(2 * settings.height);
    env.clipLeft = 0;
    env.clipRight = static_cast<uint32_t>(settings.width);
    env.clipTop = 0;
    env.clipBottom = static_cast<uint32_t>(settings.height);
    env.dither = static_cast<uint8_t>(settings.dither);
    env.interlace = static_cast<uint8_t>(settings.interlace);
    env.fieldMode = static_cast<uint8_t>(settings.fieldMode);
    env.videoMode = (pal ? kVideoModePal : kVideoModeNtsc).number;
    return env;
}

void startConsole() {
    // IOP link and modules.
    SifInitRpc(0);
    sio_init(115200, 0, 0, 0, 0);
    fioExit();
    SifExitIopHeap();
    SifLoadFileExit();
    SifExitRpc();
    sio_printf("Reset IOP\n");
    sio_printf("Esperando la sincronizacion del IOP\n");
    while (SifIopSync() != 0) {
    }
    sio_printf("Inicio de RPC\n");
    SifInitRpc(0);
    sbv_patch_enable_lmb();
    sbv_patch_disable_prefix_check();
    loadIopModules();

    // Console settings.
    uint32_t configWord = 0;
    GetOsdConfigParam(&configWord);
    language = languageFromConfigWord(configWord);
    bool pal = romReadByte(kRomRegionLetterAddress) == kRegionLetterPal;

    // Screen.
    screenSettings = static_cast<ScreenSettings*>(std::malloc(sizeof(ScreenSettings)));
    if (!screenSettings) {
        logPrintf("fallo reservando memoria\n");
        stopProgram();
    }
    fillScreenSettings(screenSettings, pal);
    gfxInit();
    gfxSetEnvironment(screenEnvFrom(*screenSettings, pal));
}
