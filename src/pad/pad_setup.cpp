// Controller set-up: the requests of start-up, each result logged on the
// serial port. Nothing here fails: a refused request is only logged.
#include "pad/pad_setup.h"

#include <cstdint>

#include "platform/log.h"
#include "platform/pad.h"

// Polls padCheckReady gives a busy controller before the next request goes out.
static constexpr int kReadyPolls = 16;
// DualShock mode, locked so that the ANALOG button cannot leave it.
static constexpr int kMainModeDualShock = 1;
static constexpr int kMainModeLocked = 3;

int padCheckReady(int port, int slot) {
    for (int poll = 0; poll < kReadyPolls; ++poll) {
        int state = padGetState(port, slot);
        if (state == kPadStateStable || state == kPadStateFindCtp1) break;
    }
    return 1;
}

int padSetup(int port, int slot) {
    padCheckReady(port, slot);
    sio_printf("Habilitando funciones Dual Shock\n");
    padSetMainMode(port, slot, kMainModeDualShock, kMainModeLocked);

    padCheckReady(port, slot);
    sio_printf("Informacion del modo presion: %d\n", padInfoPressMode(port, slot));

    padCheckReady(port, slot);
    sio_printf("Entrar en modo presion: %d\n", padEnterPressMode(port, slot));

    padCheckReady(port, slot);
    int actuators = padInfoAct(port, slot, -1, 0);
    sio_printf("# de actuadores: %d\n", actuators);

    if (actuators != 0) {
        // Motor 0 (small) on byte 0, motor 1 (large) on byte 1, the rest unused.
        uint8_t alignment[6] = {0, 1, 0xFF, 0xFF, 0xFF, 0xFF};
        padCheckReady(port, slot);
        sio_printf("padSetActAlign: %d\n", padSetActAlign(port, slot, alignment));
    } else {
        sio_printf("No se encontraron actuadores.\n");
    }

    padCheckReady(port, slot);
    return 1;
}
