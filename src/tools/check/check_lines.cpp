// The system's text files line by line through the system's own line reader, and what
// their line ends and line lengths do to it.
#include <string>

#include "platform/pc/file/fileio_host.h"
#include "tools/check/check.h"

bool scanTextFile(const std::string& devicePath, ScannedFile& file) {
    file = ScannedFile{};
    int fd = fioOpen(devicePath.c_str(), kFioReadOnly);
    if (fd <= 0) return false;
    int size = fioLseek(fd, 0, kFioSeekEnd);
    fioLseek(fd, 0, kFioSeekSet);
    char line[kTextLineSize];
    for (;;) {
        int before = fioLseek(fd, 0, kFioSeekCur);
        int length = readTextLine(fd, line);
        int after = fioLseek(fd, 0, kFioSeekCur);
        if (length < 0) {
            // The reader stops at a NUL byte as at the end of the file, and so it does where
            // the device fails to give the next bytes. A NUL that ended the line before is on
            // that line; else it starts a line.
            bool endedByNul = !file.lines.empty() && !file.lines.back().lineFeed;
            int number = static_cast<int>(file.lines.size()) + (endedByNul ? 0 : 1);
            char next = 0;
            if (after >= 0 && after < size) {
                fioLseek(fd, after, kFioSeekSet);
                if (fioRead(fd, &next, 1) == 1 && next == '\0') {
                    file.nulLine = number;
                } else {
                    file.readFailedLine = number;
                    file.readFailedAt = after;
                }
            }
            break;
        }
        ScannedLine scanned;
        scanned.start = static_cast<uint32_t>(file.text.size());
        scanned.length = static_cast<uint32_t>(length);
        file.text.append(line, static_cast<size_t>(length));
        file.text += '\0';
        int consumed = after - before;
        scanned.lineFeed = consumed == length + 1;
        if (consumed > length + 1) {
            // Cut: the reader skipped the rest of the line, up to and with its line end.
            // Its length is counted as a person counts it, without the CR and the LF.
            char end[2] = {};
            fioLseek(fd, after - 2, kFioSeekSet);
            int got = fioRead(fd, end, 2);
            fioLseek(fd, after, kFioSeekSet);
            int lineEnd = 0;
            if (got == 2 && end[1] == '\n') lineEnd = end[0] == '\r' ? 2 : 1;
            scanned.lineFeed = lineEnd > 0;
            scanned.cutLength = consumed - lineEnd;
        }
        file.lines.push_back(scanned);
    }
    fioClose(fd);
    return true;
}

void checkLineEnds(CheckReport& report, const std::string& file, const ScannedFile& scanned) {
    int lfOnly = 0, firstLfOnly = 0;
    bool crAloneReported = false;
    for (size_t i = 0; i < scanned.lines.size(); ++i) {
        const ScannedLine& line = scanned.lines[i];
        std::string_view text = scanned.line(i);
        int number = static_cast<int>(i) + 1;
        size_t innerCr = text.find('\r');
        if (!crAloneReported && innerCr != std::string_view::npos && innerCr + 1 < text.size()) {
            report.add(file, number, Severity::kError,
                       "lines end in CR alone (an old Mac text file): the reader finds no line end and "
                       "reads them as one line, cut after 255 characters; save the file with CR LF line ends");
            crAloneReported = true;
        }
        // A line of 254 or 255 characters fills the buffer without losing one.
        if (line.cutLength > kTextLineSize - 1) {
            report.add(file, number, Severity::kWarning,
                       "the line is " + std::to_string(line.cutLength) +
                           " characters long; the line reader keeps its first 255 and skips the rest, "
                           "so the text is cut (a line holds at most 253 characters in front of its CR LF)");
        }
        bool endsInCr = !text.empty() && text.back() == '\r';
        if (line.lineFeed && !endsInCr && line.cutLength < 0) {
            if (lfOnly++ == 0) firstLfOnly = number;
        }
    }
    if (lfOnly > 0) {
        std::string which = lfOnly == 1 ? "this line ends" : std::to_string(lfOnly) + " lines end (the first here)";
        report.add(file, firstLfOnly, Severity::kWarning,
                   which +
                       " in LF without CR: this PC reads it, but the console's reader takes the "
                       "character in front of the LF for the CR and drops it from every value; "
                       "save the file with CR LF line ends");
    }
    if (scanned.readFailedLine > 0) {
        report.add(file, scanned.readFailedLine, Severity::kError,
                   "reading the file fails at byte " + std::to_string(scanned.readFailedAt) +
                       ": the line reader stops here as at the end of the file, and nothing after it is read");
    }
    if (scanned.nulLine > 0) {
        report.add(file, scanned.nulLine, Severity::kError,
                   "a NUL byte: the line reader stops here as at the end of the file, and nothing after "
                   "it is read");
    }
}
