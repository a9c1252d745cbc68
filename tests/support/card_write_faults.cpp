// The card writers' fault gate and the lock wait's clocks of the tests.
#include "support/card_write_faults.h"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "platform/pc/file/file_service.h"
#include "platform/pc/run/core_services.h"

namespace {

// Shared by the gate and injectCardWriteFault; each injection sets the fault and step and restarts
// the count.
CardWriteFault fault = CardWriteFault::None;
int faultAt = 0;
int steps = 0;

// Every step counts, and only the step whose number equals faultAt meets the fault; with at = 0 no
// step matches, since the first step is 1.
int gate(const char*) {
    ++steps;
    if (steps != faultAt) return 0;
    // SIGKILL cannot be caught, so the process ends before the step's bytes change.
    if (fault == CardWriteFault::Stop) raise(SIGKILL);
    return fault == CardWriteFault::Fail ? EIO : 0;
}

int64_t steppedNow = 0;
// Time moves only through pauses: three 10 ms pauses leave the clock at 30.
int64_t steppedNowMs() { return steppedNow; }
void steppedPause(int ms) { steppedNow += ms; }

int64_t frozenNowMs() { return 0; }
void frozenPause(int ms) {
    timespec pause{0, ms * 1000000L};
    // A pause cut short by a signal sleeps on for what nanosleep reports as left.
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

}  // namespace

const CardLockClock kSteppedLockClock{steppedNowMs, steppedPause};
const CardLockClock kFrozenLockClock{frozenNowMs, frozenPause};

void injectCardWriteFault(CardWriteFault newFault, int at) {
    fault = newFault;
    faultAt = at;
    steps = 0;
    cardWriteUseGate(gate);
}

int cardWriteSteps() { return steps; }

void cardWriteUseGate(CardWriteGate gate) { coreServices().file().writeGate = gate; }

void cardLockUseClock(const CardLockClock* clock) {
    // Null goes back to the host's clock rather than leaving no clock.
    coreServices().file().lockClock = clock ? clock : &hostCardLockClock();
}

std::string cardJournalPath(const std::string& path) {
    struct stat info;
    // A path that cannot be stat-ed has no journal name, and the empty string is returned.
    if (stat(path.c_str(), &info) != 0) return "";
    std::string folder = path.substr(0, path.find_last_of('/') + 1);
    return folder + ".gantrova-card-journal-" + std::to_string(info.st_ino);
}
