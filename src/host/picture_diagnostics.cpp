// Host diagnostics after console lines that name no file: the picture decoder's
// messages say what is wrong but not with which picture.
#include "host/picture_diagnostics.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include <jpeglib.h>

#include "platform/pc/file/fileio_host.h"
#include "platform/pc/log/log_host.h"

// Whether text is what the printf-style format would print, for some values.
static bool fitsFormat(const char* format, const char* text) {
    while (*format) {
        if (*format != '%' || format[1] == '%') {
            if (*format == '%') ++format;
            if (*format++ != *text++) return false;
            continue;
        }
        ++format;
        while (*format && std::strchr("0123456789.-+ #lhz", *format)) ++format;
        char conversion = *format ? *format++ : 's';
        if (conversion == 's') {
            for (const char* rest = text;; ++rest) {
                if (fitsFormat(format, rest)) return true;
                if (!*rest) return false;
            }
        }
        while (*text == ' ') ++text;
        if (*text == '-') ++text;
        const char* digits = conversion == 'x' || conversion == 'X' ? "0123456789abcdefABCDEF" : "0123456789.";
        size_t count = std::strspn(text, digits);
        if (count == 0) return false;
        text += count;
    }
    return *text == '\0';
}

// The picture decoder's messages name no file: after one, name the picture
// read last (a thumbnail is read whole just before it is decoded).
static void namePictureAfterDecoderMessage(const std::string& text) {
    const char* path = fioLastReadPath();
    if (!*path) return;
    std::string line = text;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    jpeg_error_mgr messages{};
    jpeg_std_error(&messages);
    for (int code = 1; code <= messages.last_jpeg_message; ++code) {
        const char* format = messages.jpeg_message_table[code];
        if (format && fitsFormat(format, line.c_str())) {
            std::fprintf(stderr, "gantrova: picture %s: the JPEG decoder says: %s\n", path, line.c_str());
            return;
        }
    }
}

void hostNamePicturesInDecoderMessages() { hostWatchStandardLog(namePictureAfterDecoderMessage); }
