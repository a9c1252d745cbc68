// What the kernel's program calls share on the host (kernel_exec.cpp, program_kind.cpp,
// program_image.cpp, program_command.cpp): the records of programs, commands ready to exec,
// in-memory images and the environment started programs get.
#pragma once
#include <sys/types.h>

#include <cerrno>

#include <string>
#include <vector>

#include "platform/pc/handoff/handoff_protocol.h"
#include "platform/pc/kernel/kernel_host.h"

// What every started program learns from its environment: how it was started, and the
// host paths of the disc, the card and its own file. The resident loader gets none of these:
// its hand-off is one message in kHandOffVariable (platform/pc/handoff/handoff_protocol.h).
inline constexpr const char* kEnvBootMethod = "GANTROVA_BOOT_METHOD";
inline constexpr const char* kEnvDisc = "GANTROVA_DISC";
inline constexpr const char* kEnvCard = "GANTROVA_CARD";
inline constexpr const char* kEnvProgram = "GANTROVA_PROGRAM";
// Names this process sets for the programs it starts, never passed on from its own environment.
inline constexpr const char* kHandOffVariables[] = {kEnvBootMethod, kEnvDisc, kEnvCard, kEnvProgram, kHandOffVariable};

// Results of the calls here, as the console's kernel reports failures: negative numbers.
inline constexpr int kNotFound = -ENOENT;      // the path resolves to no file
inline constexpr int kNotLoadable = -ENOEXEC;  // a file, but no program this host can run

struct LoadedProgram {
    std::string devicePath;  // as the caller named it; the program's own argument
    std::string hostPath;    // the file it resolved to
    HostProgramKind kind;
};

// A command ready to exec: the file (or an in-memory image), its argument words and the
// folder it runs in.
struct HostCommand {
    std::string file;
    int imageFd = -1;  // when >= 0, exec this descriptor instead of file
    std::vector<std::string> words;
    std::string directory;  // empty: this process's current folder
};

// ---- kernel_exec.cpp ----
// Says on standard error, as "gantrova: " and the text, why a program could not be loaded or
// started, and keeps the text for the host's failure screen (kernelLaunchFailure).
void reportLaunchFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- program_kind.cpp ----
// The interpreter a "#!" line names and its one optional argument, as the system's own
// program loader reads them; false when the file starts with no "#!" line.
bool scriptInterpreter(const std::string& hostPath, std::string& interpreter, std::string& argument);

// ---- program_image.cpp ----
// An executable in-memory copy of a file (a native program without execute bit); -1 on failure.
int copyFileToMemory(const std::string& hostPath);
// The placed resident loader's image (placeProgramImage), -1 when none.
int placedImage();
// Whether an exec error is the refusal to execute an in-memory file.
bool execRefused(int error);
// Replaces this process with the command; returns only on failure, with a negative errno.
int execCommand(const HostCommand& command, char* const* argv, char* const* envp);
// The resident loader's last resort: runs the image from a private file on disk, whose name
// the hand-off tells it (environment holds everything but kHandOffVariable).
void execNamedCopy(int imageFd, char* const* argv, const std::vector<std::string>& environment, LoaderHandOff handOff);
// Removes the resident loader's own on-disk copy.
void removeLoaderCopy(const std::string& path);

// ---- program_command.cpp ----
// How to run a program with its own argument list; a negative result when it cannot run.
int prepareCommand(const LoadedProgram& program, int argc, char* const* argv, HostCommand& command);
// This process's environment without the hand-off variables, plus those given.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra);
// What a started program learns: its boot method and the host paths of disc, card and itself.
std::vector<std::string> programVariables(int bootMethod, const std::string& programPath);
// The disc's and the card's host paths as started programs and the resident loader get them:
// absolute, the card's default folder when none was given; "" for no disc.
std::string handedDiscPath();
std::string handedCardPath();
std::vector<char*> pointersTo(std::vector<std::string>& strings);
// Starts a child process running the command; a negative errno when it could not be started.
// With `guard`, the group's guard is started (startGroupGuard) before the program runs, and
// its release end is stored there.
int spawnCommand(HostCommand& command, std::vector<std::string>& environment, pid_t& pid, int* guard = nullptr);
