// --watch: the files a menu run reads (the menu file, INSTALL.CNF, every program and
// picture the menu names), watched by the session's supervisor with inotify, or by a look
// at their times four times a second where inotify cannot watch them.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// What gantrova check makes of the disc and card as they are now, found in a process of its
// own so that the supervisor stays as it was: the host files to watch and the first error.
struct WatchPlan {
    std::vector<std::string> files;
    std::vector<bool> onCard;  // per file: on the card (a file in its folder, or its image)
    std::string firstError;    // "FILE:LINE: message", "" without errors
};
// With printFindings, the findings go to standard error as gantrova check writes them.
WatchPlan planWatch(bool printFindings);

// The menu run's own changes of the card (its installation, a card write), counted in memory
// the run shares with the supervisor: a change the menu makes itself is no edit.
struct OwnCardChanges {
    std::atomic<int> underWay{0};       // changes started and not yet ended
    std::atomic<uint64_t> finished{0};  // changes ended since the run started
};

class FileWatch {
public:
    ~FileWatch();
    // Watches the plan's files from now on: their state now is what a change differs from.
    // A card file changed while own counts a change of the menu's own takes its new state
    // as the one to differ from.
    void watch(const WatchPlan& plan, const OwnCardChanges* own);
    // The descriptor to wait on (inotify), or -1 when only looks at the times serve.
    int descriptor() const { return inotifyFd_; }
    // How long to wait before calling poll() again, in milliseconds (-1: until an event).
    int waitMs() const;
    // Takes the descriptor's events (or looks at the times) and notes what changed.
    void poll();
    // True once a change has settled: no more writes for a while (an editor's save is several).
    bool changeSettled() const;
    // Whether a change was seen that has not settled yet, or the menu is changing the card.
    bool changePending() const;
    // The first file found changed, for messages.
    const std::string& changedFile() const { return changedFile_; }

private:
    struct State {
        bool exists = false;
        uint64_t device = 0, inode = 0, size = 0;
        int64_t modified = 0, changed = 0;
        bool operator==(const State&) const = default;
    };
    std::vector<State> look() const;

    std::vector<std::string> files_;
    std::vector<bool> onCard_;
    std::vector<State> snapshot_, lastSeen_;
    const OwnCardChanges* own_ = nullptr;
    uint64_t ownTaken_ = 0;     // the menu's own changes whose result the snapshot holds
    bool ownUnderWay_ = false;  // the last look found the menu changing the card
    int inotifyFd_ = -1;
    bool polling_ = false;
    int64_t firstChangeNs_ = -1, lastChangeNs_ = -1;
    std::string changedFile_;
};
