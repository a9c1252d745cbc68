// The --return session. A menu run tells the supervisor about its hand-off through a pipe
// closed on exec, one RunNotice message a notice (platform/pc/handoff/handoff_protocol.h):
//   R  this process becomes the program now (methods 1 and 2): when it ends, so did the program
//   S  the launch stopped on a failure; the user is on the failure screen
//   E  the started child ended (method 3)
//   B  back to the menu: the user left the failure screen with a button
//   W  --watch: the menu's files changed; the menu starts again where it was
//   N  not a hand-off: the run said there is no sound device; the next runs of the session do
//      not say it again
//   C  the failure screen after a method 1 hand-off was closed: the session ends
// A notice carries the item started, the virtual clock, the boot method chosen and the
// program's device path. The next menu starts on that item with that method. A program that
// ends (R, E) with a status other than 0 is named with its status, on standard error and over
// the next menu's window, since the session goes on without it. The menu comes back when the last notice is R, E or B
// (with --return) or W; any other end of a run (SQUARE, the window closed, --until, an interrupt, a failure at
// start-up) ends the session with that run's status. A method 1 hand-off in a window passes the pipe on to the resident
// loader, and from it to the failure screen, which sends C.
#include "host/supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/seams.h"
#include "host/session_panel.h"
#include "host/watch.h"
#include "platform/pad.h"
#include "platform/pc/display/display.h"
#include "platform/pc/file/fileio_host.h"
#include "platform/pc/handoff/handoff_protocol.h"
#include "platform/pc/kernel/kernel_host.h"
#include "platform/pc/run/run.h"
#include "state/gantrova_state.h"

namespace {

// The failure screen looks at the controller once a frame of virtual time.
constexpr int64_t kButtonPollNs = 16666667;

int noticeFd = -1;  // the menu run's end of the pipe
volatile std::sig_atomic_t sessionInterrupted = 0;
volatile pid_t runningChild = 0;

// --watch: the supervisor asks the running menu to start again through this flag, in memory
// both share; the run looks at it each time its clock advances.
struct WatchShared {
    std::atomic<int> restart{0};
    std::atomic<int> launching{0};  // the run has started a launch: it is not ended for the files
    OwnCardChanges ownChanges;      // the run's own changes of the card
    // The test build's looks (hostSeams.watchLookAfter): the run asks, the supervisor answers
    // once it has looked at the files and found no change.
    std::atomic<int> lookAsked{0};
    std::atomic<int> lookAnswered{0};
};
WatchShared* watchShared = nullptr;
// The test build's fixed moment (hostSeams.watchPauseAt): the run holds its clock there
// until the watch starts it again.
int64_t watchPauseNs = -1;
int64_t watchLookNs = -1;  // the test build's next look (hostSeams.watchLookAfter), -1 for none
// A run that does not end by itself this long after it was asked to (it waits on a failure
// screen) is ended.
constexpr int kRestartGraceMs = 2000;
// A menu run or resident loader asked to end first ends its own program, which takes up to
// the grace time; this much more is left for it to finish its run (screenshot, sound file).
constexpr int kRunFinishMs = 1000;

// The last notice of a run, kind 0 for none.
struct Notice {
    char kind = 0;
    int item = -1;
    int64_t clockNs = 0;
    int bootMethod = 0;
    std::string path;
};

void sendNotice(NoticeKind kind) {
    if (noticeFd < 0) return;
    RunNotice notice;
    notice.kind = kind;
    notice.item = menuState.selected;
    notice.clockNs = virtualClockNs();
    notice.bootMethod = menuState.bootMode;
    notice.path.assign(menuState.launchPath, strnlen(menuState.launchPath, kLaunchPathSize));
    writeHandOff(noticeFd, notice);
}

// The buttons held now.
ButtonMask heldButtons() {
    uint8_t report[kPadReportSize] = {};
    if (padRead(menuState.padPort, menuState.padSlot, report) <= 0) return 0;
    return buttonMaskFromReport(report);
}

// On the failure screen of a launch: any button pressed goes back to the menu. Waiting
// takes virtual time, so --until, a closed window and an interrupt end the run as anywhere.
void waitForAnyButton() {
    if (!hostHeadless() && !display().isWindow()) return;  // nothing left to wait on
    ButtonMask before = heldButtons();
    for (;;) {
        advanceVirtualClock(kButtonPollNs);
        ButtonMask now = heldButtons();
        if (now & ~before) return;
        before = now;
    }
}

void onHandOff(HostHandOff what) {
    switch (what) {
        case HostHandOff::kReplacing: sendNotice(NoticeKind::kReplacing); break;
        case HostHandOff::kChildEnded: sendNotice(NoticeKind::kChildEnded); break;
        case HostHandOff::kStopped:
            // Only a launch comes back; a menu that fails at start-up would only fail again.
            if (menuState.launchRequested != 1) return;
            sendNotice(NoticeKind::kStopped);
            // In a window the failure screen shows what failed and waits for the button itself.
            if (!hostHeadless()) return;
            waitForAnyButton();
            sendNotice(NoticeKind::kBackToMenu);
            hostEndRun(1);
        case HostHandOff::kFailureLeft:
            if (display().leftByButton()) sendNotice(NoticeKind::kBackToMenu);
            break;
        case HostHandOff::kNoSoundDevice:
            // From the sound thread: a notice of its own, that reads nothing of the menu's.
            if (noticeFd >= 0) {
                RunNotice noSound;
                noSound.kind = NoticeKind::kNoSoundDevice;
                writeHandOff(noticeFd, noSound);
            }
            break;
    }
}

// In a watched run, from the file client: the card changes the menu makes itself.
void countOwnCardChange(bool starts) {
    OwnCardChanges& own = watchShared->ownChanges;
    if (starts) {
        own.underWay.fetch_add(1);
    } else {
        own.finished.fetch_add(1);
        own.underWay.fetch_sub(1);
    }
}

// In a watched run: ends the run for the new files, unless a launch is under way.
void watchClock(int64_t nowNs) {
    if (watchPauseNs >= 0 && nowNs >= watchPauseNs) {
        watchPauseNs = -1;
        while (!watchShared->restart.load() && !hostInterrupted()) usleep(2000);
    }
    // Not in the middle of a card write of its own, which the look would wait for.
    if (watchLookNs >= 0 && nowNs >= watchLookNs && watchShared->ownChanges.underWay.load() == 0) {
        int asked = watchShared->lookAsked.load() + 1;
        watchShared->lookAsked = asked;
        while (watchShared->lookAnswered.load() != asked && !watchShared->restart.load() && !hostInterrupted())
            usleep(2000);
        watchLookNs = hostSeams.watchLookAfter(nowNs);
    }
    if (menuState.launchRequested != 0) {
        watchShared->launching.store(1, std::memory_order_relaxed);
        return;
    }
    if (watchShared->restart.load(std::memory_order_relaxed)) {
        watchShared->restart = 0;
        sendNotice(NoticeKind::kFilesChanged);
        hostEndRun(0);
    }
}

void sessionClock(int64_t nowNs) {
    sessionPanelClock(nowNs);
    if (watchShared) watchClock(nowNs);
}

// The supervisor's interrupts: remembered, so that no menu comes back, and passed on to the
// run's process group (a terminal's Ctrl-C reaches only the supervisor's). A second one ends
// the supervisor at once; the run and its program then go with it.
void onSessionInterrupt(int signalNumber, siginfo_t*, void*) {
    if (sessionInterrupted) {
        signal(signalNumber, SIG_DFL);
        raise(signalNumber);
        return;
    }
    sessionInterrupted = 1;
    if (runningChild > 0) kill(-runningChild, signalNumber);
}

// After an interrupt the run has this long to end before its whole group is killed: a
// program started by method 2 is the run itself and gets the grace time a program gets; a
// menu run or resident loader ends its own program first.
class InterruptDeadline {
public:
    // Kills the run's group when an interrupt came and the run is past its time.
    void check(pid_t run, bool runIsTheProgram) {
        if (!sessionInterrupted || killed) return;
        auto now = std::chrono::steady_clock::now();
        if (!started) {
            started = true;
            since = now;
        }
        int allowedMs = kernelEndGraceMs() + (runIsTheProgram ? 0 : kernelEndGraceMs() + kRunFinishMs);
        if (now - since < std::chrono::milliseconds(allowedMs)) return;
        kill(-run, SIGKILL);
        killed = true;
    }

private:
    bool started = false;
    bool killed = false;
    std::chrono::steady_clock::time_point since;
};

// Whether the run has become the program it started by method 2.
bool runIsProgram(const Notice& last) { return last.kind == 'R' && last.bootMethod == kBootLoadExec; }

// Waits for the run to end, and kills its group when an interrupt's deadline passes. The wait
// is a poll on the run's pidfd, which an interrupt breaks (a waitpid would be restarted).
void waitForRun(pid_t pid, const Notice& last, InterruptDeadline& deadline, int& raw) {
    int runFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    sigset_t interrupts, open;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    sigprocmask(SIG_BLOCK, &interrupts, &open);
    for (;;) {
        pid_t done = waitpid(pid, &raw, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        deadline.check(pid, runIsProgram(last));
        pollfd run = {runFd, POLLIN, 0};
        struct timespec step = {0, 10000000};
        // Without a pidfd (or once interrupted) the run is looked at every 10 ms.
        ppoll(&run, runFd >= 0 ? 1 : 0, sessionInterrupted || runFd < 0 ? &step : nullptr, &open);
    }
    sigprocmask(SIG_SETMASK, &open, nullptr);
    if (runFd >= 0) close(runFd);
}

void catchSessionInterrupts() {
    struct sigaction action {};
    action.sa_sigaction = onSessionInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void defaultInterrupts() {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}

// Reads the run's notices until the pipe closes (the run ended, or what it became did) and
// returns the last one; N notices only set noSoundDevice. With a watch, a settled change
// asks the menu to start again; `asked` says whether it was.
Notice readLastNotice(int fd, pid_t pid, FileWatch* watch, InterruptDeadline& deadline, bool& asked,
                      bool& noSoundDevice) {
    Notice last;
    bool malformed = false;  // after a malformed notice the rest is read but not understood
    asked = false;
    bool ended = false;  // asked to end by a signal, as it did not end by itself
    auto askedAt = std::chrono::steady_clock::now();
    for (;;) {
        int wait = -1;
        // No asking once the menu has handed off or stopped on a launch failure.
        bool askable = watch && last.kind != 'R' && last.kind != 'S' && last.kind != 'B' && last.kind != 'C';
        if (askable) wait = watch->waitMs();
        if (asked && !ended) wait = 200;
        // The test build's runs ask for looks through shared memory, which wakes nobody.
        if (askable && hostSeams.watchLookAfter) wait = wait < 0 ? 5 : std::min(wait, 5);
        int lookAsked = watchShared ? watchShared->lookAsked.load() : 0;
        // A resident loader in a window holds the pipe: its deadline is kept while reading.
        if (sessionInterrupted) wait = 10;
        deadline.check(pid, runIsProgram(last));
        pollfd fds[2] = {{fd, POLLIN, 0}, {askable ? watch->descriptor() : -1, POLLIN, 0}};
        int ready = ::poll(fds, 2, wait);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (malformed) {
                char buffer[256];
                ssize_t got = read(fd, buffer, sizeof buffer);
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) break;
                continue;
            }
            HandOffMessage message;
            RunNotice notice;
            HandOffError error = expectHandOff(readHandOff(fd, message), message, notice);
            if (error == HandOffError::kEnd) break;
            if (error != HandOffError::kNone) {
                std::fprintf(stderr, "gantrova: a notice from the menu run is malformed: %s\n",
                             handOffErrorText(error));
                if (error == HandOffError::kShort || error == HandOffError::kReadFailed) break;
                malformed = true;
            } else if (notice.kind == NoticeKind::kNoSoundDevice) {
                noSoundDevice = true;
            } else {
                last = {static_cast<char>(notice.kind), notice.item, notice.clockNs, notice.bootMethod, notice.path};
            }
        }
        if (!askable) continue;
        watch->poll();
        if (!watch->changePending() && lookAsked != watchShared->lookAnswered.load())
            watchShared->lookAnswered = lookAsked;
        if (!asked && watch->changeSettled()) {
            std::fprintf(stderr, "gantrova: watch: %s changed\n", watch->changedFile().c_str());
            watchShared->restart = 1;
            asked = true;
            askedAt = std::chrono::steady_clock::now();
        }
        if (asked && !ended && !watchShared->launching.load() &&
            std::chrono::steady_clock::now() - askedAt > std::chrono::milliseconds(kRestartGraceMs)) {
            kill(pid, SIGTERM);
            ended = true;
        }
    }
    return last;
}

int exitStatusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

// The session goes on, so a started program's failure would otherwise go unseen: said on
// standard error, and over the window of the menu that comes back (the panel's lines).
std::vector<std::string> reportProgramEnd(const Notice& last, int raw) {
    if (last.kind != 'R' && last.kind != 'E') return {};
    // After E the run ended with the program's status; a signal reached the program itself.
    if (WIFSIGNALED(raw))
        std::fprintf(stderr, "gantrova: %s ended by signal %d (%s); back to the menu\n", last.path.c_str(),
                     WTERMSIG(raw), strsignal(WTERMSIG(raw)));
    else if (WEXITSTATUS(raw) != 0)
        std::fprintf(stderr, "gantrova: %s ended with status %d; back to the menu\n", last.path.c_str(),
                     WEXITSTATUS(raw));
    return programEndLines(last.path, raw);
}

}  // namespace

int sessionNoticeDescriptor() { return noticeFd; }

int superviseSession() {
    const bool watching = hostOptions().watch;
    if (!hostOptions().returnToMenu && !watching) return -1;
    catchSessionInterrupts();
    if (watching) {
        void* shared = mmap(nullptr, sizeof(WatchShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) {
            std::fprintf(stderr, "gantrova: cannot watch the menu's files: %s\n", std::strerror(errno));
            return 1;
        }
        watchShared = new (shared) WatchShared;
    }
    FileWatch watch;
    WatchPlan plan;
    bool filesChanged = false;
    Notice resume;                        // where the next run starts: kind 0 for the first
    std::vector<std::string> programEnd;  // the panel over the next menu about the program's end
    bool noSoundDevice = false;           // a run has said there is no sound device
    int watchedRuns = 0;                  // runs the watch started again
    for (;;) {
        if (watching) {
            plan = planWatch(filesChanged);
            watchShared->restart = 0;
            watchShared->launching = 0;
            watchShared->ownChanges.underWay = 0;
            watchShared->ownChanges.finished = 0;
            watch.watch(plan, &watchShared->ownChanges);
        }
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            std::fprintf(stderr, "gantrova: cannot start the menu: %s\n", std::strerror(errno));
            return 1;
        }
        std::fflush(nullptr);
        // An interrupt between the fork and noting the child would not reach the child.
        sigset_t interrupts, before;
        sigemptyset(&interrupts);
        sigaddset(&interrupts, SIGINT);
        sigaddset(&interrupts, SIGTERM);
        sigprocmask(SIG_BLOCK, &interrupts, &before);
        pid_t supervisor = getpid();
        pid_t pid = fork();
        // The run leads a process group of its own: what it becomes by method 2 and all that
        // starts are ended together. Set on both sides so that it holds before either goes on.
        if (pid >= 0) setpgid(pid == 0 ? 0 : pid, 0);
        if (pid > 0) runningChild = pid;
        if (pid != 0) sigprocmask(SIG_SETMASK, &before, nullptr);
        if (pid < 0) {
            std::fprintf(stderr, "gantrova: cannot start the menu: %s\n", std::strerror(errno));
            close(pipeFds[0]);
            close(pipeFds[1]);
            return 1;
        }
        if (pid == 0) {
            // The menu run ends with the supervisor, whatever ends it; so does whatever the run
            // becomes (the resident loader, a program), and each ends the program it started.
            kernelEndWithParent(supervisor);
            // The menu run: its own interrupts come with the entry's handler.
            defaultInterrupts();
            sigprocmask(SIG_SETMASK, &before, nullptr);
            close(pipeFds[0]);
            noticeFd = pipeFds[1];
            if (resume.kind != 0) {
                hostStartClockAt(resume.clockNs);
                menuStartSelection = resume.item;
                menuStartBootMode = resume.bootMethod;
                HostOptions options = hostOptions();
                options.audioOutContinue = true;
                options.noSoundDeviceSaid = noSoundDevice;
                hostSetOptions(options);
            }
            hostSetHandOffListener(onHandOff);
            hostSetClockWatch(sessionClock);
            if (watching) {
                fioSetCardChangeListener(countOwnCardChange);
                if (hostSeams.watchPauseAt) watchPauseNs = hostSeams.watchPauseAt(watchedRuns);
                if (hostSeams.watchLookAfter) watchLookNs = hostSeams.watchLookAfter(virtualClockNs());
            }
            if (filesChanged && !plan.firstError.empty())
                sessionPanelSet(changedFilesLines(plan.firstError));
            else
                sessionPanelSet(programEnd);
            return -1;
        }
        close(pipeFds[1]);
        bool asked = false;
        InterruptDeadline deadline;
        Notice last = readLastNotice(pipeFds[0], pid, watching ? &watch : nullptr, deadline, asked, noSoundDevice);
        close(pipeFds[0]);
        int raw = 0;
        waitForRun(pid, last, deadline, raw);
        // What a method 2 program left running in its group ends with it.
        if (processGroupRunning(pid)) endProcessGroup(pid, -1, nullptr);
        runningChild = 0;
        if (sessionInterrupted) return 0;
        filesChanged = false;
        programEnd.clear();
        if (last.kind == 'W' || (asked && last.kind == 0)) {
            // A run that was ended on its failure screen starts again where the last one did.
            if (last.kind == 'W') resume = last;
            std::fprintf(stderr, "gantrova: watch: the menu starts again\n");
            filesChanged = true;
            ++watchedRuns;
            continue;
        }
        if (!hostOptions().returnToMenu || (last.kind != 'R' && last.kind != 'E' && last.kind != 'B'))
            return exitStatusOf(raw);
        programEnd = reportProgramEnd(last, raw);
        resume = last;
    }
}
