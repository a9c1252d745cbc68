// Shared by the fuzz targets: a private scratch directory, files written into it,
// a quiet log and a way to report a broken promise as a finding.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A directory of this process's own (under $GANTROVA_FUZZ_TMP, /dev/shm or the system's
// temporary directory), removed when the process ends; `name` is made inside it.
std::string fuzzScratch(const std::string& name);
// Writes the bytes to the file, replacing it; aborts when it cannot (no finding to trust).
void fuzzWriteFile(const std::string& path, const uint8_t* data, size_t size);
// Forgets the host's options, clock and descriptors, and keeps the log quiet and empty.
void fuzzResetHost();
// Reports a broken promise: prints it and aborts, which libFuzzer records as a crash.
[[noreturn]] void fuzzFail(const char* format, ...);
