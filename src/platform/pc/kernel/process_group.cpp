// The process group of a started program: everything the program starts stays in it (unless
// it makes a session or group of its own), so ending the group ends all of it. A guard process
// ends the group when the process that owns the launch dies without having ended it, SIGKILL
// included: a parent-death signal reaches only the direct child, never its children.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/pc/handoff/handoff_protocol.h"
#include "platform/pc/kernel/kernel_host.h"
#include "platform/pc/kernel/kernel_service.h"
#include "platform/pc/kernel/programs.h"
#include "platform/pc/run/core_services.h"

// The most time a program told to end may be given before it is killed.
static constexpr int kLongestEndGraceMs = 60000;
// After SIGKILL the kernel takes the processes down; one in an uninterruptible wait goes when
// that wait ends. The wait for it is bounded so that such a process never hangs this one.
static constexpr int kKillSettleMs = 5000;
// How often an ending group is looked at again.
static constexpr long kEndPollNs = 10000000;

static KernelService& kernel() { return coreServices().kernel(); }

void kernelSetGuardExecutable(int fd) { kernel().guardExecutable = fd; }

int kernelEndGraceMs() { return kernel().endGraceMs; }

void kernelSetEndGraceMs(int ms) {
    kernel().endGraceMs = ms < 0 ? 0 : ms > kLongestEndGraceMs ? kLongestEndGraceMs : ms;
}

// The state and group of a process from /proc/PID/stat: the fields after the name, which is
// in parentheses and may itself hold spaces and parentheses.
static bool readStateAndGroup(const char* pid, char& state, long& group) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[1024];
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return false;
    text[got] = '\0';
    const char* afterName = std::strrchr(text, ')');
    long parent = 0;
    return afterName && std::sscanf(afterName + 1, " %c %ld %ld", &state, &parent, &group) == 3;
}

bool processGroupRunning(pid_t group) {
    if (group <= 0) return false;
    if (kill(-group, 0) != 0 && errno == ESRCH) return false;
    // A process that ended stays in its group until its parent reaps it; one whose parent is
    // an init that never reaps stays so for good. Those no longer run.
    // Read with getdents64 into a buffer on the stack: the guard calls this in a process forked
    // from a threaded one, where nothing may allocate (opendir does).
    int processes = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (processes < 0) return true;
    bool running = false;
    alignas(8) char entries[4096];
    for (;;) {
        long got = syscall(SYS_getdents64, processes, entries, sizeof entries);
        if (got <= 0) break;
        for (long at = 0; at < got && !running;) {
            unsigned short length = 0;
            std::memcpy(&length, entries + at + 16, sizeof length);  // d_reclen, after d_ino and d_off
            const char* name = entries + at + 19;                    // d_name, after d_type
            at += length;
            if (length == 0) break;
            if (name[0] < '0' || name[0] > '9') continue;
            char state = 0;
            long memberOf = 0;
            if (readStateAndGroup(name, state, memberOf) && memberOf == group && state != 'Z' && state != 'X')
                running = true;
        }
        if (running) break;
    }
    close(processes);
    return running;
}

static void pause10ms() {
    struct timespec pause = {0, kEndPollNs};
    nanosleep(&pause, nullptr);
}

// Waits at most ms for the leader to be reaped (when it is ours) and the group to be empty.
static bool waitForGroupEnd(pid_t group, pid_t leader, int* raw, bool& leaderReaped, int ms) {
    for (int waitedMs = 0;; waitedMs += static_cast<int>(kEndPollNs / 1000000)) {
        if (!leaderReaped) {
            int status = 0;
            pid_t done = waitpid(leader, &status, WNOHANG);
            if (done == leader || (done < 0 && errno == ECHILD)) {
                leaderReaped = true;
                if (done == leader && raw) *raw = status;
            }
        }
        if (leaderReaped && !processGroupRunning(group)) return true;
        if (waitedMs >= ms) return false;
        pause10ms();
    }
}

void endProcessGroup(pid_t group, pid_t leader, int* raw) {
    if (group <= 0) return;
    bool leaderReaped = leader <= 0;
    kill(-group, SIGTERM);
    // A stopped process (one that read the terminal from the background) sees SIGTERM only
    // once it runs again.
    kill(-group, SIGCONT);
    if (waitForGroupEnd(group, leader, raw, leaderReaped, kernel().endGraceMs)) return;
    kill(-group, SIGKILL);
    waitForGroupEnd(group, leader, raw, leaderReaped, kKillSettleMs);
}

// ---- The guard -------------------------------------------------------------------------

static volatile sig_atomic_t guardInterrupted = 0;

static void onGuardInterrupt(int) { guardInterrupted = 1; }

// Closes every descriptor but those kept (-1 for none), and puts /dev/null on the standard
// ones, so that the guard holds no pipe a reader waits on to end.
static void keepOnly(std::initializer_list<int> kept) {
    int highest = 2;
    for (int fd : kept) highest = fd > highest ? fd : highest;
    int nothing = open("/dev/null", O_RDWR);
    if (nothing >= 0) {
        dup2(nothing, 0);
        dup2(nothing, 1);
        dup2(nothing, 2);
    }
    for (int fd = 3; fd < highest; ++fd) {
        bool keep = false;
        for (int kept1 : kept) keep = keep || kept1 == fd;
        if (!keep) close(fd);
    }
    syscall(SYS_close_range, highest + 1, ~0U, 0);
}

// Becomes the menu's executable as the guard (a windowed run); returns when it cannot.
static void becomeWindowedGuard(pid_t group, int owner, int release) {
    if (kernel().guardExecutable < 0) return;
    GuardHandOff handOff;
    handOff.group = group;
    handOff.owner = owner;
    handOff.release = release;
    handOff.endGraceMs = kernel().endGraceMs;
    std::string encoded;
    if (handOffToHex(handOff, encoded) != HandOffError::kNone) return;
    std::vector<std::string> environment = childEnvironment({std::string(kHandOffVariable) + "=" + encoded});
    std::vector<std::string> words = {"gantrova"};
    std::vector<char*> argv = pointersTo(words);
    std::vector<char*> envp = pointersTo(environment);
    fcntl(owner, F_SETFD, 0);
    fcntl(release, F_SETFD, 0);
    fexecve(kernel().guardExecutable, argv.data(), envp.data());
    fcntl(owner, F_SETFD, FD_CLOEXEC);
    fcntl(release, F_SETFD, FD_CLOEXEC);
}

// The guard's life: until the owner ends (or the guard is interrupted, as when a terminal's
// Ctrl-C reaches it), then the group is ended; a byte on the release pipe ends the guard
// alone. The release pipe closes by itself when the owner becomes another program: from then
// on only the owner's end counts.
[[noreturn]] static void runGuard(pid_t group, int owner, int release) {
    keepOnly({owner, release, kernel().guardExecutable});
    // Out of the group it ends, and with its own answer to interrupts.
    if (getpgrp() == group) setpgid(0, 0);
    becomeWindowedGuard(group, owner, release);
    runGroupGuard(group, owner, release);
}

void guardCatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = onGuardInterrupt;
    sigemptyset(&action.sa_mask);
    sigset_t interrupts;
    sigemptyset(&interrupts);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signalNumber, &action, nullptr);
        sigaddset(&interrupts, signalNumber);
    }
    signal(SIGPIPE, SIG_IGN);
    // Blocked but while waiting, so that none comes between a look and the wait.
    sigprocmask(SIG_BLOCK, &interrupts, nullptr);
}

GuardEvent waitForGuardEvent(int owner, int& release, int other, int timeoutMs) {
    sigset_t none;
    sigemptyset(&none);
    for (;;) {
        if (guardInterrupted) return GuardEvent::kInterrupted;
        pollfd watched[3] = {{owner, POLLIN, 0}, {release, POLLIN, 0}, {other, POLLIN, 0}};
        struct timespec timeout = {timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
        int ready = ppoll(watched, 3, timeoutMs < 0 ? nullptr : &timeout, &none);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || watched[0].revents) return GuardEvent::kOwnerEnded;
        if (watched[1].revents) {
            char byte = 0;
            if (read(release, &byte, 1) == 1) return GuardEvent::kReleased;
            release = -1;
        }
        if (watched[2].revents) return GuardEvent::kOtherReady;
        if (ready == 0) return GuardEvent::kTimedOut;
    }
}

void runGroupGuard(pid_t group, int owner, int release) {
    guardCatchInterrupts();
    for (;;) {
        GuardEvent event = waitForGuardEvent(owner, release, -1, -1);
        if (event == GuardEvent::kReleased) _exit(0);
        if (event == GuardEvent::kOwnerEnded || event == GuardEvent::kInterrupted) break;
    }
    endProcessGroup(group, -1, nullptr);
    _exit(0);
}

int startGroupGuard(pid_t group) {
    int owner = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));
    // A socket rather than a pipe: releasing a guard that has already gone must not raise
    // SIGPIPE in this process.
    int release[2] = {-1, -1};
    if (owner < 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, release) != 0) {
        std::fprintf(stderr, "gantrova: cannot guard the started program's processes: %s\n", std::strerror(errno));
        if (owner >= 0) close(owner);
        return -1;
    }
    std::fflush(nullptr);
    // Forked twice: the guard is no child of the owner, which may become the program, and a
    // program that waits for all its children must not wait for the guard.
    pid_t middle = fork();
    if (middle == 0) {
        close(release[1]);
        if (fork() == 0) runGuard(group, owner, release[0]);
        _exit(0);
    }
    close(owner);
    close(release[0]);
    if (middle < 0) {
        std::fprintf(stderr, "gantrova: cannot guard the started program's processes: %s\n", std::strerror(errno));
        close(release[1]);
        return -1;
    }
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    return release[1];
}

void releaseGroupGuard(int& release) {
    if (release < 0) return;
    char byte = 'r';
    ssize_t ignored = send(release, &byte, 1, MSG_NOSIGNAL);
    (void)ignored;
    close(release);
    release = -1;
}
