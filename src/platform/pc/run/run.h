// The host run: options from the command line, the one virtual clock, and the
// end of a run. Everything here is the PC's; the console has none of it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The shape of the console's picture in a window (--aspect): 4:3 as a television shows
// it, the frame buffer's own square pixels, or the whole window.
enum class PictureAspect : uint8_t { kTv, kSquare, kStretch };

// What the command line asked for. Filled once by the entry before start-up;
// tests fill it directly.
struct HostOptions {
    std::string discPath;        // --disc: directory (or ISO image) serving "cdrom0:"; empty = no disc
    std::string cardPath;        // --card: directory serving "mc0:"; empty = the default under XDG_DATA_HOME
    int language = 1;            // console language number (3 = Spanish), from --language or the locale
    bool pal = false;            // --video pal (the command line's default): the boot ROM's region letter reads 'E'
    bool headless = false;       // --headless: no window, no sound device, the clock never sleeps
    std::string inputScript;     // --input: scripted controller file
    int64_t untilMs = -1;        // --until: end the run at this virtual time; -1 = never (headless, the
                                 // command line sets it 10 s after the script's last event)
    std::string screenshotPath;  // --screenshot: PNG of the displayed frame at the end of the run
    std::string framesDir;       // --frames: every presented frame as DIR/NNNNNN.png
    std::string audioOutPath;    // --audio-out: WAV of the music stream
    std::string emulator;        // --emulator: command for console ELFs, "{}" = host path
    bool fullscreen = false;     // --fullscreen
    PictureAspect aspect = PictureAspect::kTv;  // --aspect: the picture's shape in the window
    bool returnToMenu = false;                  // --return: start the menu again once a started program ends
    bool watch = false;                         // --watch: start the menu again when the files it reads change
    bool audioOutContinue = false;              // the WAV of --audio-out goes on from an earlier run of the session
    std::string settingsPath;                   // the settings file read, or the one that would be (messages name it)
    bool noSoundDeviceSaid = false;             // an earlier run of the session said there is no sound device
    // The settings' own layout: a console button (its ButtonMask bit) and the names that stand
    // for it, in place of the default keys (key.BUTTON, SDL key names) or pad buttons
    // (pad.BUTTON, SDL game-controller button or trigger names).
    std::vector<std::pair<uint16_t, std::vector<std::string>>> keyLayout, padLayout;
    std::string padMappings;  // pad_mappings: a file of SDL game-controller mappings; "" for none
};

// The run's options, read-only once parsed. Whoever reads them from outside (the
// command line and settings file, the loader from its hand-off environment, a
// tool from its own arguments, the supervisor for each run of a session) sets
// them whole before the run starts.
const HostOptions& hostOptions();
void hostSetOptions(const HostOptions& parsed);

// True when the run shows nothing: asked for with --headless, or the window found
// no display (the window's own finding, noted with hostNoteNoDisplay; the options
// keep what was asked).
bool hostHeadless();
void hostNoteNoDisplay();

// ---- Virtual clock -------------------------------------------------------
// Nanoseconds since the start of the run. Only the main thread advances it;
// any thread may read it.
int64_t virtualClockNs();
inline int64_t virtualClockMs() { return virtualClockNs() / 1000000; }

// Moves the clock on by ns. Ends the run (status 0) once --until is reached or
// after an interrupt.
// In a window it sleeps (through the idle wait) whenever the virtual clock runs
// ahead of the wall clock, so waiting costs no CPU; headless it never sleeps.
void advanceVirtualClock(int64_t ns);

// Virtual cost of one counted pass of an empty wait loop: the console's 184,549,375
// passes of the splash pause take about two seconds.
constexpr double kPausePassNs = 2.0e9 / 184549376.0;
// Virtual cost of one main-loop pass (one controller poll): 7500 passes make
// one ticker step of 125 ms.
constexpr int64_t kMainLoopPassNs = 16667;

// The window installs its idle wait here: block on input events for at most
// ns nanoseconds of wall time. Without one (headless) the clock never sleeps.
void hostSetIdleWait(std::function<void(int64_t ns)> wait);
// In a window: waits (through the idle wait, which any event cuts short) until
// the wall clock reaches the virtual clock, which may have run ahead of it by a
// few frames. False when there was nothing to wait for (headless, or not ahead).
bool hostWaitForVirtualTime();
// Wall-clock nanoseconds since the start of the run (monotonic).
int64_t hostWallClockNs();

// The wall clock the window keeps the virtual clock to: what time it is, and how that
// time passes while the window waits for its events. The host's own reads the monotonic
// clock and blocks for real; the run has one at a time.
class WallClock {
public:
    virtual ~WallClock() = default;
    // Nanoseconds since an arbitrary start, never going back.
    virtual int64_t nowNs() = 0;
    // Lets at most ns go by waiting for an event: waitForEvent(ms) blocks on the events
    // for at most ms milliseconds (0: only looks) and says whether one came. True when
    // one came.
    virtual bool waitForEvent(int64_t ns, const std::function<bool(int ms)>& waitForEvent) = 0;
};
// The window's wait for an event on the run's wall clock, for at most ns.
bool hostWaitForEvent(int64_t ns, const std::function<bool(int ms)>& waitForEvent);

// ---- End of the run --------------------------------------------------------
// Thrown by hostEndRun and caught by the entry (and by tests): unwinds the
// program to its entry, which then finishes the run.
struct HostRunEnded {
    int status;
};

// Ends the run with an exit status: 0 normal end, 1 stopped on a failure,
// otherwise a handed-off program's own status. It throws HostRunEnded, or calls the
// run's ender when one is set.
[[noreturn]] void hostEndRun(int status);

// Where the run cannot end by unwinding (a host that owns the loop and steps the program
// on a stack of its own, a page whose event loop no exception may cross), the ender is
// called with the status instead of throwing, and leaves the program's stack for good:
// its last switch back to the host, never a return. The host then finishes the run
// (hostFinishRun) on its own stack. Null: throw HostRunEnded.
void hostSetRunEnder(void (*ender)(int status));
// The status the run ended with; -1 while it goes on.
int hostRunEndStatus();

// Work to do once when the run ends (screenshot, WAV trailer, closing the
// window). Hooks run in the order registered.
void hostAtEndOfRun(std::function<void()> hook);
// Runs the end-of-run hooks once; the entry calls it before exiting or handing off.
void hostFinishRun();

// ---- Interrupts ---------------------------------------------------------------
// SIGINT and SIGTERM end the run as closing the window does: the next clock
// advance (or wait for the window) ends it with status 0 through the end-of-run
// hooks. A second interrupt ends the process at once. The handler only sets a flag.
void hostCatchInterrupts();
// Whether an interrupt has come since hostCatchInterrupts.
bool hostInterrupted();

// ---- Hand-off notices ---------------------------------------------------------
// What the kernel tells the host about a hand-off, so that a session can come back to
// the menu (--return). Without a listener nothing happens.
enum class HostHandOff {
    kReplacing,      // this process is about to become the program (methods 1 and 2)
    kChildEnded,     // a program started as a child (method 3) ended; the run ends next
    kStopped,        // stopped on a failure: the listener may wait for the user, and may end the run
    kFailureLeft,    // the window's failure wait has ended (closed, or left by a button)
    kNoSoundDevice,  // not a hand-off: the run said there is no sound device (a session says it once)
};
void hostSetHandOffListener(std::function<void(HostHandOff)> listener);
void hostNoticeHandOff(HostHandOff what);

// Called with the clock's new time each time it advances, where the run may end (a watched
// session ends a run there when the menu's files changed); null for none.
void hostSetClockWatch(void (*watch)(int64_t nowNs));

// Work that a platform without threads does on the caller's time (the music module's
// mixing): called with the clock's new time at each advance that does not end the run;
// null for none.
void hostSetCallerTimeWork(void (*work)(int64_t nowNs));

// Starts the virtual clock at ns instead of 0: a run that goes on a session's timeline.
void hostStartClockAt(int64_t ns);
