// Helpers shared by the tests.
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <jpeglib.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/pc/file/fileio_host.h"
#include "platform/pc/gfx/gfx_host.h"
#include "platform/pc/iop/iop_host.h"
#include "platform/pc/kernel/kernel_host.h"
#include "platform/pc/log/log_host.h"
#include "platform/pc/pad/pad_host.h"
#include "platform/pc/run/run.h"
#include "resources/resources.h"
#include "state/gantrova_state.h"

extern char** environ;
namespace fs = std::filesystem;

// Tests never open a real window or sound device unless they ask for one.
static const bool dummyDrivers = [] {
    // The last argument 0 keeps any driver already set in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return true;
}();

ScratchDir::ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "gantrova-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of the buffer in place, which is why the string's own data is
    // passed.
    path = mkdtemp(pattern.data());
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // The error_code form keeps the destructor from throwing when removal fails.
    fs::remove_all(path, ignored);
}

void writeFile(const std::string& path, const std::string& bytes) {
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
    // A missing file leaves the stream empty, so the result is an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

bool fileExists(const std::string& path) { return fs::exists(path); }

RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments, int timeoutSeconds) {
    RunOptions options;
    options.timeoutSeconds = timeoutSeconds;
    return runProgram(program, arguments, options);
}

static bool sameVariable(const std::string& entry, const std::string& change) {
    // A bare change "NAME" has no '=', so the whole string is the name; the '=' in the comparison
    // keeps "HOME" from matching "HOMEDIR=1".
    std::string name = change.substr(0, change.find('='));
    return entry.compare(0, name.size() + 1, name + "=") == 0;
}

RunResult runGantrovaWithEnvironment(const std::vector<std::string>& arguments,
                                     const std::vector<std::string>& environment, int timeoutSeconds) {
    RunOptions options;
    options.timeoutSeconds = timeoutSeconds;
    options.exactEnvironment = true;
    options.environment = environment;
    return runProgram(GANTROVA_EXE, arguments, options);
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments, const RunOptions& options) {
    RunResult result;
    int outPipe[2], errPipe[2];
    // On a pipe failure the result comes back with its default status -1 and no output.
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // The child closes its copies of the read ends, so the parent's reads are the only ones.
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    if (options.exactEnvironment) {
        environment = options.environment;
    } else {
        // The defaults go first so that the caller's own entries, applied after them in order, can
        // replace or remove them.
        std::vector<std::string> changes = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                            "XDG_CONFIG_HOME=/nonexistent/gantrova-test-config"};
        changes.insert(changes.end(), options.environment.begin(), options.environment.end());
        for (char** e = environ; *e; ++e) environment.push_back(*e);
        for (const std::string& change : changes) {
            // Every earlier entry for the variable is dropped, then it is added back only when the
            // change carries a value.
            std::erase_if(environment, [&](const std::string& entry) { return sameVariable(entry, change); });
            if (change.find('=') != std::string::npos) environment.push_back(change);
        }
    }
    std::vector<char*> envp;
    // These pointers point into `environment`, which must outlive the posix_spawn call below.
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write ends; while it held them, a read would never return 0 and the
    // loop would run until the deadline.
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    // Counts the pipes still open; the loop ends when both have reached end of file or been
    // closed.
    int open = 2;
    while (open > 0) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        // At the deadline the child is killed and reading stops; wait4 below still reaps it.
        if (left <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        // A poll timeout or interruption goes around again, so the time left is worked out afresh.
        if (poll(fds, 2, left) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP is taken too, so a pipe the child closed is read once more, returns 0, and
            // is closed.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, n);
                // Callbacks get all output so far, not just the new bytes, so they can search the
                // whole text.
                if (i == 0 && options.onOutput) options.onOutput(pid, result.out);
                if (i == 1 && options.onErrorOutput) options.onErrorOutput(pid, result.err);
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.peakMemoryKb = usage.ru_maxrss;
    // A signal maps to 128 plus its number: a run killed at the deadline by SIGKILL (9) reports
    // 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The sanitizer build reports at exit what a program left allocated, whatever its status:
    // a run that is to end with 1 (a failure) must leak nothing either.
    if (result.err.find("ERROR: LeakSanitizer") != std::string::npos)
        ADD_FAILURE() << program << " left memory allocated at its exit:\n" << result.err;
    return result;
}

unsigned testSeed() {
    unsigned seed;
    if (const char* given = getenv("GANTROVA_TEST_SEED"); given && *given) {
        seed = static_cast<unsigned>(strtoul(given, nullptr, 10));
    } else {
        // The clock is mixed with the process id so that runs started at the same moment still
        // draw apart.
        seed = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count() ^ getpid());
    }
    printf("random choices from seed %u (GANTROVA_TEST_SEED=%u replays them)\n", seed, seed);
    fflush(stdout);
    return seed;
}

int runChildKilledAfter(const std::function<void()>& work, int killAfterUs) {
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        // _exit skips the exit handlers and static destructors the child shares with the test
        // process.
        work();
        _exit(0);
    }
    // A negative delay leaves the child to finish its work on its own.
    if (killAfterUs >= 0) {
        usleep(static_cast<useconds_t>(killAfterUs));
        kill(child, SIGKILL);
    }
    int status;
    waitpid(child, &status, 0);
    // The time is measured from before the fork to after the child is reaped, so it includes the
    // fork and the wait.
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
}

RunResult runGantrova(const std::vector<std::string>& arguments, int timeoutSeconds) {
    return runProgram(GANTROVA_EXE, arguments, timeoutSeconds);
}

RunResult runGantrova(const std::vector<std::string>& arguments, const RunOptions& options) {
    // testSeams picks the program built with the tests' seams; the other options are used as they
    // are.
    return runProgram(options.testSeams ? GANTROVA_TESTING_EXE : GANTROVA_EXE, arguments, options);
}

bool readPng(const std::string& path, PngImage& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    // Asking for RGB gives 3 bytes a pixel, which the packing below relies on.
    png.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) return false;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = rgb[i * 3] | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2] << 16;
    return true;
}

// Pictures from newRgb24Image are given back with std::free.
void FreePicture::operator()(Rgb24Image* picture) const { std::free(picture); }

OwnedPicture makePicture(int width, int height, const std::function<uint32_t(int x, int y)>& colorAt) {
    OwnedPicture picture(newRgb24Image(width, height));
    unsigned char* p = picture->pixels();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, p += 3) {
            uint32_t color = colorAt(x, y);
            // Bytes are stored red, green, blue, the reverse of the 0x00BBGGRR word's order from
            // the top.
            p[0] = color & 0xFF;
            p[1] = (color >> 8) & 0xFF;
            p[2] = (color >> 16) & 0xFF;
        }
    return picture;
}

std::string encodeJpeg(int width, int height, int components, const std::vector<uint8_t>& pixels, int quality,
                       bool progressive) {
    jpeg_compress_struct compress{};
    jpeg_error_mgr errors{};
    compress.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer and sets its size; after the copy below, the buffer is
    // freed here.
    jpeg_mem_dest(&compress, &buffer, &size);
    compress.image_width = static_cast<JDIMENSION>(width);
    compress.image_height = static_cast<JDIMENSION>(height);
    compress.input_components = components;
    // The channel count picks the colour space: 1 grey, 4 CMYK, any other RGB.
    compress.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&compress);
    // TRUE forces baseline-compatible quantization tables at any quality.
    jpeg_set_quality(&compress, quality, TRUE);
    if (progressive) jpeg_simple_progression(&compress);
    jpeg_start_compress(&compress, TRUE);
    size_t rowBytes = static_cast<size_t>(width) * components;
    while (compress.next_scanline < compress.image_height) {
        // One row is written per call; next_scanline moves on by the rows written, so it gives the
        // row's offset.
        JSAMPROW rows[1] = {const_cast<uint8_t*>(pixels.data()) + compress.next_scanline * rowBytes};
        jpeg_write_scanlines(&compress, rows, 1);
    }
    jpeg_finish_compress(&compress);
    jpeg_destroy_compress(&compress);
    std::string bytes(reinterpret_cast<char*>(buffer), size);
    free(buffer);
    return bytes;
}

std::string consoleElfHeader() {
    // Class 1 (32-bit), data 1 (little-endian), version 1, then type 2 (executable) and machine 8
    // (MIPS); 20 bytes plus 32 zeros make the header.
    std::string header = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 8, 0};
    return header + std::string(32, '\0');
}

std::string makeSolidJpeg(int width, int height, uint32_t color, bool greyscale) {
    int components = greyscale ? 1 : 3;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * components);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>((color >> (8 * (i % components))) & 0xFF);
    return encodeJpeg(width, height, components, pixels);
}

bool regionIs(const PngImage& image, int x, int y, int width, int height, uint32_t color, int tolerance) {
    for (int row = y; row < y + height; ++row) {
        for (int column = x; column < x + width; ++column) {
            // Any part of the rectangle outside the image makes the whole answer false.
            if (column < 0 || row < 0 || column >= image.width || row >= image.height) return false;
            uint32_t pixel = image.at(column, row);
            for (int shift = 0; shift < 24; shift += 8) {
                int difference = static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((color >> shift) & 0xFF);
                // Each channel is checked on its own, so a tolerance of 2 passes 0x0A against 0x0C
                // but not 0x0D.
                if (difference > tolerance || difference < -tolerance) return false;
            }
        }
    }
    return true;
}

int countColor(const PngImage& image, int x, int y, int width, int height, uint32_t color) {
    int count = 0;
    // Unlike regionIs, parts outside the image are left out and not counted.
    for (int row = y; row < y + height && row < image.height; ++row)
        for (int column = x; column < x + width && column < image.width; ++column)
            if (row >= 0 && column >= 0 && image.at(column, row) == color) ++count;
    return count;
}

ScreenEnv testScreenEnv(bool pal) {
    uint16_t height = pal ? 512 : 448;
    ScreenEnv env{};
    env.width = 512;
    env.height = height;
    env.pictureX = pal ? 136 : 128;
    env.pictureY = pal ? 75 : 50;
    // The second frame buffer sits right below the first and depth below both: 448 gives 448 and
    // 896.
    env.frameBuffer1Y = height;
    env.depthY = 2u * height;
    env.clipRight = 512;
    env.clipBottom = height;
    env.dither = 1;
    env.interlace = 1;
    env.videoMode = pal ? 3 : 2;
    return env;
}

// The lines of text a panel over the picture shows, read back cell by cell in the built-in
// 8 x 8 face: the panel is where the window's picture differs from the screenshot; its text
// starts 8 pixels in, a line every 10.
std::vector<std::string> panelText(const PngImage& window, const PngImage& screen) {
    // Bounding box of every pixel where the window differs from the screenshot; the screenshot
    // must be at least as large as the window.
    int left = window.width, top = window.height, right = -1, bottom = -1;
    for (int y = 0; y < window.height; ++y)
        for (int x = 0; x < window.width; ++x)
            if (window.at(x, y) != screen.at(x, y)) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    std::vector<std::string> lines;
    // Pictures that do not differ have no panel and give no lines.
    if (right < 0) return lines;
    // The panel's background colour is sampled 2 pixels inside its top-left corner.
    uint32_t panel = window.at(left + 2, top + 2);
    // Only rows and columns that fit a whole 8 x 8 cell inside the box are read.
    for (int y = top + 8; y + 8 <= bottom; y += 10) {
        std::string line;
        for (int x = left + 8; x + 8 <= right; x += 8) {
            char found = '?';
            for (int code = 32; code < 127; ++code) {
                const unsigned char* glyph = font8x8.bytes + (code - 32) * 8;
                bool same = true;
                for (int row = 0; row < 8 && same; ++row)
                    for (int column = 0; column < 8 && same; ++column)
                        same = ((glyph[row] & (0x80 >> column)) != 0) == (window.at(x + column, y + row) != panel);
                if (same) {
                    found = static_cast<char>(code);
                    break;
                }
            }
            line += found;
        }
        // Trailing spaces are trimmed; a cell that matched no glyph stays '?'.
        lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    }
    return lines;
}
