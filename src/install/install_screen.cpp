// The installation's progress screen: a header, one status line, and the error
// display that stays up for a few seconds.
#include <cstdio>

#include "install/install.h"
#include "platform/log.h"
#include "state/gantrova_state.h"
#include "ui/draw.h"

static constexpr int kFontBank = 1;
static constexpr PackedColor kHeaderColor = 0x6F006F;  // purple
static constexpr PackedColor kStatusColor = 0xFA1018;  // blue
static constexpr PackedColor kErrorColor = 0x2604BD;   // red
// How long the error display stands: some seconds on the console.
static constexpr uint32_t kErrorPausePasses = 0x11FFFFFF;

void drawInstallHeader(int language) {
    const char* text = language == kLanguageSpanish ? "INSTALACION EN PROGRESO" : "INSTALLATION IN PROGRESS";
    drawLabel16(text, 50, 50, 400, 50, kFontBank, kHeaderColor);
}

void drawInstallStatus(int language, bool writing, const char* path) {
    bool spanish = language == kLanguageSpanish;
    const char* label = writing ? (spanish ? "Escribiendo:" : "Writing:") : (spanish ? "Leyendo:" : "Reading:");
    char text[256];
    snprintf(text, sizeof text, "%s %s", label, path);
    drawLabel16(text, 0, 200, 512, 50, kFontBank, kStatusColor);
}

void showInstallError(const char* path) {
    logPrintf("Error, no se pudo abrir %s\n", path);
    char text[256];
    snprintf(text, sizeof text, "Error: %s", path);
    drawLabel16(text, 0, 200, 512, 50, kFontBank, kErrorColor);
    presentFrame();
    pausePasses(kErrorPausePasses);
}
