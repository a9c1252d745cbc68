// The standard and serial log channels, on the run's LogService.
#include "platform/pc/log/log_host.h"
#include "platform/pc/log/log_service.h"
#include "platform/pc/run/core_services.h"

int LogService::write(Channel channel, const char* format, va_list args) {
    char small[512];
    va_list copy;
    // The arguments are formatted twice at most, and a va_list can be walked only once, so this
    // first pass uses a copy and keeps `args` for the second.
    va_copy(copy, args);
    int length = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length < 0) return length;
    std::string text;
    if (static_cast<size_t>(length) < sizeof small) {
        text.assign(small, length);
    } else {
        // Longer text is formatted again at its exact size. For example, 600 characters: the
        // string is sized to 601 so vsnprintf has room for its terminator, then trimmed back to
        // 600.
        text.resize(length + 1);
        vsnprintf(text.data(), text.size(), format, args);
        text.resize(length);
    }
    bool standard = channel == Channel::kStandard;
    {
        // One lock covers both texts and the echo, so concurrent writes neither mix their
        // characters nor reorder them.
        std::lock_guard<std::mutex> lock(mutex_);
        (standard ? standardText_ : serialText_) += text;
        if (echo_) {
            FILE* stream = standard ? stdout : stderr;
            fwrite(text.data(), 1, text.size(), stream);
            fflush(stream);
        }
    }
    // The watcher runs after the lock is released, so it can read the log through text() without
    // waiting forever on mutex_.
    if (standard && standardWatch_) standardWatch_(text);
    return length;
}

std::string LogService::text(Channel channel) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy is taken under the lock, so later writes don't change what the caller holds.
    return channel == Channel::kStandard ? standardText_ : serialText_;
}

void LogService::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    standardText_.clear();
    serialText_.clear();
}

static LogService& logService() { return coreServices().log(); }

int logPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int length = logService().write(LogService::Channel::kStandard, format, args);
    va_end(args);
    return length;
}

// Serial output needs no setup here, so every argument is ignored.
void sio_init(unsigned, unsigned char, unsigned char, unsigned char, unsigned char) {}

int sio_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int length = logService().write(LogService::Channel::kSerial, format, args);
    va_end(args);
    return length;
}

std::string hostStandardLog() { return logService().text(LogService::Channel::kStandard); }
std::string hostSerialLog() { return logService().text(LogService::Channel::kSerial); }
void hostClearLogs() { logService().clear(); }
void hostSetLogEcho(bool on) { logService().setEcho(on); }
void hostWatchStandardLog(void (*watch)(const std::string& text)) { logService().watchStandard(watch); }
