// The standard and serial log channels.
#include "platform/pc/log/log_host.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

static std::mutex logMutex;
static std::string standardText;
static std::string serialText;
static bool echo = true;
static void (*standardWatch)(const std::string& text) = nullptr;

static int writeChannel(std::string& captured, FILE* stream, const char* format, va_list args, bool watched = false) {
    char small[512];
    va_list copy;
    va_copy(copy, args);
    int length = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length < 0) return length;
    std::string text;
    if (static_cast<size_t>(length) < sizeof small) {
        text.assign(small, length);
    } else {
        text.resize(length + 1);
        vsnprintf(text.data(), text.size(), format, args);
        text.resize(length);
    }
    {
        std::lock_guard<std::mutex> lock(logMutex);
        captured += text;
        if (echo) {
            fwrite(text.data(), 1, text.size(), stream);
            fflush(stream);
        }
    }
    if (watched && standardWatch) standardWatch(text);
    return length;
}

int logPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int length = writeChannel(standardText, stdout, format, args, true);
    va_end(args);
    return length;
}

void sio_init(unsigned, unsigned char, unsigned char, unsigned char, unsigned char) {}

int sio_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int length = writeChannel(serialText, stderr, format, args);
    va_end(args);
    return length;
}

std::string hostStandardLog() {
    std::lock_guard<std::mutex> lock(logMutex);
    return standardText;
}

std::string hostSerialLog() {
    std::lock_guard<std::mutex> lock(logMutex);
    return serialText;
}

void hostClearLogs() {
    std::lock_guard<std::mutex> lock(logMutex);
    standardText.clear();
    serialText.clear();
}

void hostSetLogEcho(bool on) { echo = on; }

void hostWatchStandardLog(void (*watch)(const std::string& text)) { standardWatch = watch; }
