/*
 * Keeps one scratch directory per process, made on first use and removed at exit, and gives the
 * targets file writing, a host reset and a finding report that aborts.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/pc/file/fileio_host.h"
#include "platform/pc/log/log_host.h"
#include "platform/pc/media_services.h"
#include "platform/pc/pad/pad_host.h"
#include "platform/pc/run/run.h"
#include "support/fresh_run.h"

namespace fs = std::filesystem;

// Stays empty until the first fuzzScratch call; every later call and removeScratch use this one
// directory.
static std::string scratchRoot;

static void removeScratch() {
    std::error_code ignored;
    if (!scratchRoot.empty()) fs::remove_all(scratchRoot, ignored);
}

std::string fuzzScratch(const std::string& name) {
    if (scratchRoot.empty()) {
        std::string base;
        const char* chosen = getenv("GANTROVA_FUZZ_TMP");
        std::error_code ignored;
        // The order is a non-empty GANTROVA_FUZZ_TMP, then a writable /dev/shm, then the system
        // temporary directory.
        if (chosen && *chosen)
            base = chosen;
        else if (access("/dev/shm", W_OK) == 0)
            base = "/dev/shm";  // no disc writes per run
        else
            base = fs::temp_directory_path(ignored).string();
        std::string pattern = base + "/gantrova-fuzz-XXXXXX";
        // mkdtemp replaces the XXXXXX in the string's own buffer, so pattern then holds the
        // created path.
        if (!mkdtemp(pattern.data())) fuzzFail("cannot make a scratch directory under %s", base.c_str());
        scratchRoot = pattern;
        atexit(removeScratch);
    }
    std::string path = scratchRoot + "/" + name;
    std::error_code ignored;
    // Errors are ignored, so asking twice for the same name returns the existing directory.
    fs::create_directories(path, ignored);
    return path;
}

void fuzzWriteFile(const std::string& path, const uint8_t* data, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fuzzFail("cannot write %s", path.c_str());
    size_t done = 0;
    while (done < size) {
        ssize_t put = write(fd, data + done, size - done);
        // Short writes loop; a zero or negative return stops with a failure instead of spinning.
        if (put <= 0) fuzzFail("cannot write %s", path.c_str());
        done += static_cast<size_t>(put);
    }
    close(fd);
}

void fuzzResetHost() {
    beginFreshMedia();
    beginFreshCore();
    hostSetLogEcho(false);
    hostClearLogs();
}

void fuzzFail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fprintf(stderr, "FUZZ FINDING: ");
    vfprintf(stderr, format, args);
    fprintf(stderr, "\n");
    va_end(args);
    abort();
}
