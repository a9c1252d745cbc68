// --watch: the watched files and what changing them means.
#include "host/watch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>

#include "menu/menu_file.h"
#include "platform/pc/file/fileio_host.h"
#include "platform/pc/log/log_host.h"
#include "platform/pc/run/run.h"
#include "tools/check/check.h"

namespace {

// A change counts once no file has changed for this long (the several writes of one save),
// and at the latest this long after the first write.
constexpr int64_t kQuietNs = 300000000;
constexpr int64_t kLongestWaitNs = 800000000;
// Without inotify the files' times are looked at this often.
constexpr int kLookIntervalMs = 250;
// While the menu changes the card, its files are looked at again this often.
constexpr int kOwnChangeLookMs = 20;

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool isRegularFile(const std::string& path) {
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The host file a device path names on a folder device; "" on an image (the image itself is
// watched) or when it does not resolve.
std::string hostFileOf(const std::string& devicePath) {
    bool disc = devicePath.rfind("cdrom0:", 0) == 0;
    bool card = devicePath.rfind("mc0:", 0) == 0;
    if (!disc && !card) return "";
    if (disc && (hostOptions().discPath.empty() || isRegularFile(hostOptions().discPath))) return "";
    if (card && isRegularFile(hostOptions().cardPath)) return "";
    char hostPath[4096];
    if (fioHostPath(devicePath.c_str(), hostPath, sizeof hostPath)) return hostPath;
    // A card file still to be made (the installation copies it at this start): where it will
    // be, so that an edit of it after the installation counts.
    std::string rest = devicePath.substr(4);
    if (!card || rest.find("..") != std::string::npos) return "";
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    return rest.empty() ? "" : std::string(fioCardRoot()) + "/" + rest;
}

// Runs in the checking process: the checks, then the plan written to fd, one line each.
void writePlan(int fd, bool printFindings) {
    hostSetLogEcho(false);
    CheckReport report;
    std::vector<PlannedCopy> copies;
    const HostOptions& options = hostOptions();
    if (!options.discPath.empty()) checkInstallList(report, copies);
    MenuCheck menu;
    CheckSetup setup{options.emulator, "the settings", options.settingsPath};
    std::set<std::string> named;  // the programs and thumbnails the items name
    checkMenu(report, menu, copies, setup, [&](const CheckedItem& checked, int) {
        for (const std::string* path : {&checked.item.path, &checked.item.image}) {
            std::string file = hostFileOf(*path);
            if (!file.empty()) named.insert(file);
        }
    });

    std::set<std::string> files;
    if (isRegularFile(options.discPath)) files.insert(options.discPath);
    if (!options.discPath.empty() && !isRegularFile(options.discPath)) {
        std::string root = options.discPath;
        for (const char* name : {"GANTROVA.XML", "INSTALL.CNF"}) {
            std::string found = hostFileOf(std::string("cdrom0:\\") + name + ";1");
            files.insert(found.empty() ? root + "/" + name : found);
        }
    }
    bool cardImage = isRegularFile(options.cardPath);
    std::string card = cardImage ? options.cardPath : std::string(fioCardRoot());
    files.insert(cardImage ? card : card + "/GANTROVA/GANTROVA.XML");
    files.insert(named.begin(), named.end());
    for (const PlannedCopy& copy : copies) {
        std::string file = hostFileOf(copy.source);
        if (!file.empty()) files.insert(file);
    }

    std::string firstError;
    for (const Finding& finding : report.findings)
        if (finding.severity == Severity::kError && firstError.empty())
            firstError = finding.file + (finding.line > 0 ? ":" + std::to_string(finding.line) : "") + ": " +
                         finding.message;
    if (printFindings) {
        CheckReport shown;
        for (const Finding& finding : report.findings)
            if (finding.severity != Severity::kNote) shown.findings.push_back(finding);
        std::string text = formatFindingsText(shown);
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fprintf(stderr, "gantrova: watch: check: %d %s, %d %s\n", report.errors(),
                     report.errors() == 1 ? "error" : "errors", report.warnings(),
                     report.warnings() == 1 ? "warning" : "warnings");
        std::fflush(stderr);
    }
    for (char& c : firstError)
        if (c == '\n') c = ' ';
    std::string text = firstError + "\n";
    // Each file after a letter: c on the card (its image, or a file in its folder), d elsewhere.
    for (const std::string& file : files) {
        bool onCard = file == card || (file.size() > card.size() && file.compare(0, card.size(), card) == 0 &&
                                       file[card.size()] == '/');
        text += (onCard ? "c " : "d ") + file + "\n";
    }
    size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;
        done += static_cast<size_t>(wrote);
    }
}

}  // namespace

WatchPlan planWatch(bool printFindings) {
    WatchPlan plan;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return plan;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        writePlan(fds[1], printFindings);
        std::fflush(nullptr);
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    close(fds[0]);
    if (pid > 0)
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    size_t end = text.find('\n');
    if (end == std::string::npos) return plan;
    plan.firstError = text.substr(0, end);
    for (size_t at = end + 1; at < text.size();) {
        size_t next = text.find('\n', at);
        if (next == std::string::npos || next < at + 2) break;
        plan.onCard.push_back(text[at] == 'c');
        plan.files.push_back(text.substr(at + 2, next - at - 2));
        at = next + 1;
    }
    return plan;
}

FileWatch::~FileWatch() {
    if (inotifyFd_ >= 0) close(inotifyFd_);
}

std::vector<FileWatch::State> FileWatch::look() const {
    std::vector<State> states(files_.size());
    for (size_t i = 0; i < files_.size(); ++i) {
        struct stat info;
        if (stat(files_[i].c_str(), &info) != 0) continue;
        State& state = states[i];
        state.exists = true;
        state.device = info.st_dev;
        state.inode = info.st_ino;
        state.size = static_cast<uint64_t>(info.st_size);
        state.modified = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
        state.changed = info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec;
    }
    return states;
}

void FileWatch::watch(const WatchPlan& plan, const OwnCardChanges* own) {
    files_ = plan.files;
    onCard_ = plan.onCard;
    onCard_.resize(files_.size(), false);
    own_ = own;
    ownTaken_ = own ? own->finished.load() : 0;
    ownUnderWay_ = false;
    if (inotifyFd_ >= 0) close(inotifyFd_);
    inotifyFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    polling_ = inotifyFd_ < 0;
    // The folders, not the files: an editor saves by writing a new file renamed over the old.
    std::set<std::string> folders;
    for (const std::string& file : files_) {
        size_t slash = file.rfind('/');
        folders.insert(slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash));
    }
    for (const std::string& folder : folders) {
        if (inotifyFd_ < 0) break;
        constexpr uint32_t kEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
        // A folder that is not there yet (THUMBS before its first picture) is looked at.
        if (inotify_add_watch(inotifyFd_, folder.c_str(), kEvents) < 0) polling_ = true;
    }
    snapshot_ = look();
    lastSeen_ = snapshot_;
    firstChangeNs_ = lastChangeNs_ = -1;
    changedFile_.clear();
}

int FileWatch::waitMs() const {
    int wait = polling_ ? kLookIntervalMs : -1;
    if (ownUnderWay_) wait = kOwnChangeLookMs;
    if (firstChangeNs_ >= 0) {
        int64_t now = nowNs();
        int64_t due = std::min(lastChangeNs_ + kQuietNs, firstChangeNs_ + kLongestWaitNs);
        int untilDue = static_cast<int>(std::max<int64_t>(0, (due - now) / 1000000 + 1));
        wait = wait < 0 ? untilDue : std::min(wait, untilDue);
    }
    return wait;
}

void FileWatch::poll() {
    if (inotifyFd_ >= 0) {
        alignas(inotify_event) char buffer[8192];
        while (read(inotifyFd_, buffer, sizeof buffer) > 0) {
        }
    }
    std::vector<State> now;
    if (own_) {
        // A look that no change of the menu's own overlaps: its card files are as the menu
        // left them, and a change it finished since the last such look is its own.
        uint64_t finished = own_->finished.load();
        bool idle = own_->underWay.load() == 0;
        now = look();
        ownUnderWay_ = !idle || own_->underWay.load() != 0 || own_->finished.load() != finished;
        for (size_t i = 0; i < now.size(); ++i) {
            if (!onCard_[i]) continue;
            if (ownUnderWay_)
                now[i] = lastSeen_[i];  // looked at again once the menu is done
            else if (finished != ownTaken_)
                snapshot_[i] = now[i];
        }
        if (!ownUnderWay_) ownTaken_ = finished;
    } else {
        now = look();
    }
    if (now == snapshot_) {
        // Nothing differs (any more) from what the menu started with, or made itself.
        lastSeen_ = now;
        firstChangeNs_ = lastChangeNs_ = -1;
        changedFile_.clear();
        return;
    }
    if (now == lastSeen_) return;
    int64_t time = nowNs();
    changedFile_.clear();
    for (size_t i = 0; i < now.size() && changedFile_.empty(); ++i)
        if (!(now[i] == snapshot_[i])) changedFile_ = files_[i];
    lastSeen_ = now;
    lastChangeNs_ = time;
    if (firstChangeNs_ < 0) firstChangeNs_ = time;
}

bool FileWatch::changeSettled() const {
    if (firstChangeNs_ < 0 || lastSeen_ == snapshot_ || ownUnderWay_) return false;
    int64_t now = nowNs();
    return now - lastChangeNs_ >= kQuietNs || now - firstChangeNs_ >= kLongestWaitNs;
}

bool FileWatch::changePending() const { return ownUnderWay_ || (firstChangeNs_ >= 0 && !(lastSeen_ == snapshot_)); }
