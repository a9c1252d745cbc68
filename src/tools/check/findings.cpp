// Findings as a compiler writes them, one a line, or as a JSON array for scripts.
#include <cstdio>
#include <string>

#include "tools/check/check.h"

int CheckReport::errors() const {
    int count = 0;
    for (const Finding& finding : findings) count += finding.severity == Severity::kError;
    return count;
}

int CheckReport::warnings() const {
    int count = 0;
    for (const Finding& finding : findings) count += finding.severity == Severity::kWarning;
    return count;
}

static const char* severityName(Severity severity) {
    switch (severity) {
        case Severity::kError: return "error";
        case Severity::kWarning: return "warning";
        case Severity::kNote: return "note";
    }
    return "note";
}

std::string formatFindingsText(const CheckReport& report) {
    std::string text;
    for (const Finding& finding : report.findings) {
        text += finding.file;
        if (finding.line > 0) text += ":" + std::to_string(finding.line);
        text += std::string(": ") + severityName(finding.severity) + ": " + finding.message + "\n";
    }
    return text;
}

void writeFindingsText(const CheckReport& report, FILE* out) {
    // In pieces, so that a long report is never held twice.
    std::string text;
    for (const Finding& finding : report.findings) {
        text += finding.file;
        if (finding.line > 0) text += ":" + std::to_string(finding.line);
        text += std::string(": ") + severityName(finding.severity) + ": " + finding.message + "\n";
        if (text.size() >= 65536) {
            std::fwrite(text.data(), 1, text.size(), out);
            text.clear();
        }
    }
    std::fwrite(text.data(), 1, text.size(), out);
}

// Length of the valid UTF-8 sequence at text[at], or 0 when the byte starts none.
static size_t utf8SequenceLength(const std::string& text, size_t at) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = lead < 0x80                    ? 1
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 0;
    return length;
}

// A JSON string: quotes, backslashes and control characters escaped; a byte that is not
// part of valid UTF-8 (a host path in another encoding) is kept as the character of that code.
static std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        size_t length = utf8SequenceLength(text, at);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F || length == 0) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
            length = 1;
        } else {
            out.append(text, at, length);
        }
        at += length == 0 ? 1 : length;
    }
    return out + "\"";
}

std::string formatFindingsJson(const CheckReport& report) {
    std::string json = "[";
    for (size_t i = 0; i < report.findings.size(); ++i) {
        const Finding& finding = report.findings[i];
        json += i == 0 ? "\n  " : ",\n  ";
        json += "{\"file\": " + jsonString(finding.file) + ", \"line\": " + std::to_string(finding.line) +
                ", \"severity\": \"" + severityName(finding.severity) +
                "\", \"message\": " + jsonString(finding.message) + "}";
    }
    return json + (report.findings.empty() ? "]\n" : "\n]\n");
}
