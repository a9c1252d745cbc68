// The run's two log channels: what each has carried (the tests read it), whether it is
// echoed to standard output and standard error, and who watches the standard one. Owned by
// the run's CoreServices; any thread may write.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

class LogService {
public:
    enum class Channel { kStandard, kSerial };

    // Formats and writes one piece of text on the channel, whole; the characters written, or
    // negative when the format fails.
    int write(Channel channel, const char* format, va_list args);
    std::string text(Channel channel);
    void clear();
    void setEcho(bool on) { echo_ = on; }
    void watchStandard(void (*watch)(const std::string& text)) { standardWatch_ = watch; }

private:
    std::mutex mutex_;                                     // one write at a time, on every thread
    std::string standardText_;                             // all the standard log has carried
    std::string serialText_;                               // all the serial log has carried
    bool echo_ = true;                                     // copied to stdout (standard) and stderr (serial)
    void (*standardWatch_)(const std::string&) = nullptr;  // told each standard-log write
};
