// A test program for the hand-off: writes the arguments it received and the boot method
// that started it to the file named by GANTROVA_ARGS_FILE (standard output without it),
// then exits with the status in GANTROVA_ARGS_STATUS (0 without it).
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* outputPath = std::getenv("GANTROVA_ARGS_FILE");
    FILE* out = outputPath ? std::fopen(outputPath, "w") : stdout;
    if (!out) return 125;
    const char* method = std::getenv("GANTROVA_BOOT_METHOD");
    std::fprintf(out, "argc=%d\n", argc);
    for (int i = 0; i < argc; ++i) std::fprintf(out, "argv[%d]=%s\n", i, argv[i]);
    std::fprintf(out, "method=%s\n", method ? method : "none");
    if (out != stdout) std::fclose(out);
    const char* status = std::getenv("GANTROVA_ARGS_STATUS");
    return status ? std::atoi(status) : 0;
}
