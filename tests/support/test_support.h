// Helpers shared by the tests: scratch directories, files, PNG reading and
// running the gantrova program as a user would.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A fresh directory under the system's temporary directory, removed with the object.
struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string path;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// A picture the test owns: pixel (x, y) is colorAt(x, y), a colour 0x00BBGGRR.
struct Rgb24Image;
struct FreePicture {
    void operator()(Rgb24Image* picture) const;
};
using OwnedPicture = std::unique_ptr<Rgb24Image, FreePicture>;
OwnedPicture makePicture(int width, int height, const std::function<uint32_t(int x, int y)>& colorAt);

void writeFile(const std::string& path, const std::string& bytes);  // creates parent directories
std::string readFile(const std::string& path);                      // empty when missing
bool fileExists(const std::string& path);

// Result of running a program to its end.
struct RunResult {
    int status = -1;        // exit status, or 128 + signal
    std::string out;        // standard output
    std::string err;        // standard error
    long peakMemoryKb = 0;  // the program's peak resident memory, by its own accounting
};
// How a program is run. Every run gets SDL's dummy drivers and XDG_CONFIG_HOME naming a folder
// that does not exist, so that no settings file of the user's takes part.
struct RunOptions {
    // Changes to that environment: "NAME=VALUE" sets, a bare "NAME" removes.
    std::vector<std::string> environment;
    // Called each time standard output has grown, with the process id and all output so far
    // (to signal the run at a chosen point).
    std::function<void(int pid, const std::string& out)> onOutput;
    // The same for standard error.
    std::function<void(int pid, const std::string& err)> onErrorOutput;
    int timeoutSeconds = 120;
    // Run with exactly `environment` ("NAME=value" entries) instead of changes to this one.
    bool exactEnvironment = false;
    // The folder the program starts in; empty: the test's own.
    std::string workingDirectory;
    // runGantrova runs gantrova-testing, the program with the tests' seams
    // (support/testing_program), instead of gantrova.
    bool testSeams = false;
};
// For a run on a real X display: the sanitizer build's leak report leaves out the blocks the
// system's libraries keep for the process's life (D-Bus, asked by SDL's X11 driver).
inline const std::string kSystemLibrariesLeaksAllowed = "LSAN_OPTIONS=suppressions=" GANTROVA_SOURCE_DIR
                                                        "/tests/system_libraries.supp";
// Runs the gantrova executable with these arguments (no shell), headless-friendly
// environment (SDL dummy drivers); waits at most timeoutSeconds.
RunResult runGantrova(const std::vector<std::string>& arguments, int timeoutSeconds = 120);
RunResult runGantrova(const std::vector<std::string>& arguments, const RunOptions& options);
// Runs the gantrova executable with exactly this environment ("NAME=value" entries).
RunResult runGantrovaWithEnvironment(const std::vector<std::string>& arguments,
                                     const std::vector<std::string>& environment, int timeoutSeconds = 120);
// Runs any program.
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments, int timeoutSeconds = 120);
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments, const RunOptions& options);

// The seed of a test's random choices: GANTROVA_TEST_SEED when set (to replay a run), else
// one drawn from the clock. Printed either way, so that a failing run can be replayed.
unsigned testSeed();

// Runs work in a forked child process and kills it (SIGKILL) after killAfterUs
// microseconds, or lets it finish when negative; returns how long the child ran, in us.
int runChildKilledAfter(const std::function<void()>& work, int killAfterUs);

// A PNG read back as 0x00BBGGRR pixels.
struct PngImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
bool readPng(const std::string& path, PngImage& image);

struct ScreenEnv;
// The screen environment start-up makes for an NTSC (512 x 448) or PAL (512 x 512) screen.
ScreenEnv testScreenEnv(bool pal = false);

// A baseline (or progressive) JPEG made with libjpeg from rows of packed pixels (3 bytes R, G, B, or 1 grey byte).
std::string encodeJpeg(int width, int height, int components, const std::vector<uint8_t>& pixels, int quality = 95,
                       bool progressive = false);
// A baseline JPEG of one solid colour (0x00BBGGRR); greyscale pictures use the red byte as the
// grey level.
std::string makeSolidJpeg(int width, int height, uint32_t color, bool greyscale = false);
// The first 52 bytes of a console (MIPS, 32-bit little-endian) executable: its ELF header,
// enough for the program-kind test.
std::string consoleElfHeader();

// Whether every pixel of the rectangle (x, y, width, height) of the image is within
// `tolerance` of the colour in each of red, green and blue.
bool regionIs(const PngImage& image, int x, int y, int width, int height, uint32_t color, int tolerance = 0);
// Number of pixels of the rectangle that are exactly the colour.
int countColor(const PngImage& image, int x, int y, int width, int height, uint32_t color);
// The lines of text of the host's panel over a window's picture, read back in the built-in
// 8 x 8 face: the panel is where the window's picture differs from the screenshot.
std::vector<std::string> panelText(const PngImage& window, const PngImage& screen);
