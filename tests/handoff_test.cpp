// Hand-off: placing the resident loader, what a program is on the host, boot method 3,
// console ELFs through an emulator, and the resident loader program run as a user would.
#include <fcntl.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "handoff/boot_methods.h"
#include "platform/pc/file/card_image.h"
#include "platform/pc/file/fileio_host.h"
#include "platform/pc/handoff/handoff_protocol.h"
#include "platform/pc/kernel/kernel_host.h"
#include "platform/pc/log/log_host.h"
#include "platform/pc/run/run.h"
#include "resources/resources.h"
#include "support/fresh_run.h"
#include "support/test_support.h"

// The process's own environment, declared here so runWithArguments can pass every entry of it on
// to a spawned program after the extra entries.
extern char** environ;

namespace {

// The argument recorder: the tests set GANTROVA_ARGS_FILE and GANTROVA_ARGS_STATUS, then expect
// that file to hold argc, each argv and the launch method, and the process to exit with that
// status.
const std::string kArgsProgram = std::string(GANTROVA_BINARY_DIR) + "/gantrova_args";
// The resident loader as built; CarriedLoaderGivesOneLinePerLoadableSegment expects the carried
// loaderElf resource to hold exactly these bytes.
const std::string kLoaderProgram = std::string(GANTROVA_BINARY_DIR) + "/gantrova-loader";

// Puts the host back where each hand-off case can start: a fresh run, no user thread recorded (a
// launch is refused while one is, as ProgramRunsAsChild shows), no echo of the log, and headless
// so that a failing SleepThread ends the run at once instead of waiting on a window.
void resetHandOff() {
    freshRun();
    userThreadId = 0;
    hostSetLogEcho(false);
    runOptions().headless = true;
}

// Runs f, which must end the run; the run's exit status.
template <typename F>
int endStatus(F f) {
    // The run ends by throwing HostRunEnded, which carries the exit status; catching it here lets
    // a test call code that would otherwise end the whole test process.
    try {
        f();
    } catch (const HostRunEnded& ended) {
        return ended.status;
    }
    // When f returns normally the test is marked failed and -1 comes back, a status no case
    // expects, so the caller's comparison fails as well.
    ADD_FAILURE() << "the run did not end";
    return -1;
}

// Each helper writes value little-endian, low byte first, keeping only as many bytes as the field
// holds. For example, put16(bytes, 44, 60000) stores 0x60 then 0xEA, since 60000 is 0xEA60. The
// string must already be long enough, because bytes[at + i] does no bounds check.
void put16(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 2; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}
void put32(std::string& bytes, size_t at, uint64_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}
void put64(std::string& bytes, size_t at, uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// One program header as makeElf writes it: only the type and virtual address are set, and every
// other field of the entry stays zero.
struct Segment {
    uint32_t type;
    uint64_t address;
};

// A little-endian ELF file of the given class and machine with these program headers
// right after the file header, and some bytes of "code" after them.
std::string makeElf(bool wide, uint16_t machine, const std::vector<Segment>& segments) {
    // Sizes of the ELF file header and of one program header entry: 52 and 32 bytes for a 32-bit
    // file, 64 and 56 for a 64-bit one.
    size_t headerSize = wide ? 64 : 52;
    size_t entrySize = wide ? 56 : 32;
    // Header, table and 64 trailing zero bytes as code; one 32-bit segment gives 52 + 32 + 64 =
    // 148 bytes, and the 64-bit case with four segments gives 64 + 224 + 64 = 352.
    std::string bytes(headerSize + entrySize * segments.size() + 64, '\0');
    // e_ident: the magic, the class (2 for 64-bit, 1 for 32-bit), the data encoding, and
    // identification version 1 at byte 6.
    bytes[0] = 0x7F, bytes[1] = 'E', bytes[2] = 'L', bytes[3] = 'F';
    bytes[4] = wide ? 2 : 1;
    bytes[5] = 1;  // little-endian
    bytes[6] = 1;
    // e_type 2 at offset 16 is ET_EXEC; the HostProgramKind object-file case rewrites these same
    // two bytes to 1.
    put16(bytes, 16, 2);  // executable
    put16(bytes, 18, machine);
    // e_version at 20; the fields after it sit at different offsets in the two classes, because
    // the 64-bit header widens the entry point and the table offsets to eight bytes.
    put32(bytes, 20, 1);
    if (wide) {
        // Entry point, then e_phoff set to headerSize so the table follows the header directly;
        // e_ehsize, e_phentsize and e_phnum sit at 52, 54 and 56.
        put64(bytes, 24, 0x401000);
        put64(bytes, 32, headerSize);
        put16(bytes, 52, headerSize);
        put16(bytes, 54, entrySize);
        put16(bytes, 56, segments.size());
    } else {
        // 32-bit layout: entry at 24 and e_phoff at 28, then e_ehsize, e_phentsize and e_phnum at
        // 40, 42 and 44; HeaderTableBeyondTheFileEndsTheWalk overwrites the count at 44.
        put32(bytes, 24, 0x90008);
        put32(bytes, 28, headerSize);
        put16(bytes, 40, headerSize);
        put16(bytes, 42, entrySize);
        put16(bytes, 44, segments.size());
    }
    for (size_t i = 0; i < segments.size(); ++i) {
        // Entry i starts at headerSize + i * entrySize, e.g. 52 + 2 * 32 = 116 for the third
        // 32-bit entry.
        size_t at = headerSize + i * entrySize;
        put32(bytes, at, segments[i].type);
        // p_vaddr lies at offset 16 in a 64-bit entry, after p_type, p_flags and p_offset, but at
        // 8 in a 32-bit one, after p_type and p_offset.
        if (wide)
            put64(bytes, at + 16, segments[i].address);
        else
            put32(bytes, at + 8, segments[i].address);
    }
    return bytes;
}

// Standard ELF e_machine values for MIPS and x86-64, then the program header types PT_LOAD,
// PT_DYNAMIC, PT_NOTE and PT_PHDR.
constexpr uint16_t kMips = 8;
constexpr uint16_t kX86_64 = 62;
constexpr uint32_t kLoad = 1, kDynamic = 2, kNote = 4, kProgramHeaders = 6;

// Gives the image's bytes and length to placeResidentLoaderImage. The tests below expect it to log
// one line per loadable segment, or to end the run with status 1 when the bytes are no ELF file.
void place(const std::string& image) {
    placeResidentLoaderImage(reinterpret_cast<const unsigned char*>(image.data()), static_cast<uint32_t>(image.size()));
}

// ---- Placing the resident loader --------------------------------------------------------

TEST(PlaceResidentLoader, LogsEveryLoadableSegmentInOrderAndSkipsTheOthers) {
    // Each case pairs an image with the exact standard log it must give: one "eph[i].vaddr = hex"
    // line per PT_LOAD entry. Here i is the entry's index in the whole table, so the 64-bit case
    // starts at eph[1] after its PT_PHDR entry, and the PT_DYNAMIC entry gives no line.
    struct Case {
        const char* name;
        std::string image;
        std::string log;
    } cases[] = {
        {"32-bit, the console's single segment", makeElf(false, kMips, {{kLoad, 0x90000}}), "eph[0].vaddr = 90000\n"},
        {"32-bit, a note first, then two loadable segments",
         makeElf(false, kMips, {{kNote, 0x1000}, {kLoad, 0x90000}, {kLoad, 0x98000}}),
         "eph[1].vaddr = 90000\neph[2].vaddr = 98000\n"},
        {"64-bit host file: header table, two segments, dynamic section",
         makeElf(true, kX86_64, {{kProgramHeaders, 0x40}, {kLoad, 0}, {kLoad, 0x1000}, {kDynamic, 0x3DE8}}),
         "eph[1].vaddr = 0\neph[2].vaddr = 1000\n"},
        {"no loadable segment at all", makeElf(false, kMips, {{kNote, 0x90000}}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before each case so the logs hold only this case's lines.
        resetHandOff();
        place(c.image);
        EXPECT_EQ(hostStandardLog(), c.log);
        // Placing writes nothing to the serial log, whatever the image.
        EXPECT_EQ(hostSerialLog(), "");
    }
}

TEST(PlaceResidentLoader, StopsWithNothingLoggedWhenTheFileIsNoElf) {
    // Cut to 20 bytes: the identification, type and machine survive, but the table offset and the
    // counts are gone.
    std::string truncated = makeElf(false, kMips, {{kLoad, 0x90000}}).substr(0, 20);
    std::string unknownClass = makeElf(false, kMips, {{kLoad, 0x90000}});
    // Byte 4 is the class; 7 is neither 1 nor 2.
    unknownClass[4] = 7;
    // The images are a wrong magic, an empty file and the first three bytes of the magic. The
    // literal is split so the hex escape stops after 7F instead of taking the E as another hex
    // digit.
    const std::string images[] = {"MZ\x90\0 not an ELF file at all", "",
                                  "\x7F"
                                  "EL",
                                  truncated, unknownClass};
    for (const std::string& image : images) {
        resetHandOff();
        // Every refusal ends the run with status 1 before any line is logged.
        EXPECT_EQ(endStatus([&] { place(image); }), 1);
        EXPECT_EQ(hostStandardLog(), "");
        EXPECT_EQ(hostSerialLog(), "");
    }
}

TEST(PlaceResidentLoader, HeaderTableBeyondTheFileEndsTheWalk) {
    resetHandOff();
    // Two PT_LOAD entries fill bytes 52 to 116. The 64 zero bytes after them read as two more
    // entries of type 0, ending at byte 180, so a 60000-entry table runs past the file after entry
    // 3.
    std::string image = makeElf(false, kMips, {{kLoad, 0x90000}, {kLoad, 0x94000}});
    put16(image, 44, 60000);  // far more headers than the file holds
    place(image);
    // Only the two loadable entries are logged, and the walk stops at the file's end instead of
    // ending the run.
    EXPECT_EQ(hostStandardLog(), "eph[0].vaddr = 90000\neph[1].vaddr = 94000\n");
}

// The carried loader is the built gantrova-loader file, and placing it logs one line per
// loadable segment that the system's own ELF reader (readelf) sees in it.
TEST(PlaceResidentLoader, CarriedLoaderGivesOneLinePerLoadableSegment) {
    resetHandOff();
    // Read from the build directory; an empty string means the loader is not built.
    std::string built = readFile(kLoaderProgram);
    ASSERT_FALSE(built.empty());
    // loaderElf is the copy carried in the resources and must match the built file byte for byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(loaderElf.bytes), loaderElf.size()), built);

    ScratchDir scratch;
    std::string listing = scratch / "segments.txt";
    // readelf -l lists the program headers and -W keeps each one on a single line; both paths are
    // quoted for the shell.
    std::string command = "readelf -lW '" + kLoaderProgram + "' > '" + listing + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::istringstream lines(readFile(listing));
    std::string line, expected;
    int index = -1;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string type, offset, address;
        // Program header rows have the type as first word, then an offset beginning with 0x, then
        // the virtual address. The column heading and the entry-point line fail this check and are
        // skipped, so index counts only real entries.
        if (!(words >> type >> offset >> address) || offset.rfind("0x", 0) != 0) continue;
        ++index;  // one program header per line that starts with a type and two numbers
        if (type != "LOAD") continue;
        char text[64];
        // Formats the address as bare lower-case hex to match the placer's lines; an address of
        // 0x90000 at index 0 gives "eph[0].vaddr = 90000".
        std::snprintf(text, sizeof text, "eph[%d].vaddr = %lx\n", index, std::strtoul(address.c_str(), nullptr, 16));
        expected += text;
    }
    // A loader with no loadable segment would make the comparison below prove nothing.
    ASSERT_FALSE(expected.empty());

    // Places the carried image, which must log exactly the lines built from readelf's listing.
    placeResidentLoader();
    EXPECT_EQ(hostStandardLog(), expected);
}

// ---- What a program is on the host ---------------------------------------------------

TEST(HostProgramKind, DecidesByContentExecuteBitAndEmulator) {
    ScratchDir scratch;
    // The test program's own header, marked as a relocatable object (type 1).
    std::string objectFile = readFile(kArgsProgram);
    // Offsets 16 and 17 hold e_type little-endian, so writing 1, 0 marks the copy ET_REL. The size
    // check keeps a short or empty read from being indexed past its end.
    if (objectFile.size() > 17) objectFile[16] = 1, objectFile[17] = 0;
    // The expected kind follows the cases: a host ELF is native with or without the execute bit, a
    // script is judged by its #! line, and a MIPS ELF is a console program only when an emulator
    // is set.
    struct Case {
        const char* name;
        std::string bytes;
        mode_t mode;
        const char* emulator;
        HostProgramKind kind;
    } cases[] = {
        {"host ELF", readFile(kArgsProgram), 0755, "", HostProgramKind::kNative},
        {"host ELF without execute bit", readFile(kArgsProgram), 0644, "", HostProgramKind::kNative},
        {"script with execute bit", "#!/bin/sh\necho hi\n", 0755, "", HostProgramKind::kScript},
        // Neither an image nor a card keeps execute bits: the interpreter runs it.
        {"script without execute bit", "#!/bin/sh\necho hi\n", 0644, "", HostProgramKind::kScript},
        {"script with blanks and an argument", "#!  /bin/sh -e  \r\necho hi\n", 0644, "", HostProgramKind::kScript},
        {"script naming no interpreter", "#!\necho hi\n", 0755, "", HostProgramKind::kUnloadable},
        {"script whose interpreter is a folder", "#!/tmp\necho hi\n", 0755, "", HostProgramKind::kUnloadable},
        {"console ELF with emulator", makeElf(false, kMips, {{kLoad, 0x100000}}), 0644, "emu {}",
         HostProgramKind::kConsole},
        {"console ELF without emulator", makeElf(false, kMips, {{kLoad, 0x100000}}), 0644, "",
         HostProgramKind::kUnloadable},
        {"ELF of another machine (ARM)", makeElf(false, 40, {{kLoad, 0x8000}}), 0755, "emu {}",
         HostProgramKind::kUnloadable},
        {"junk with execute bit", "just some text\n", 0755, "emu {}", HostProgramKind::kUnloadable},
        {"script whose interpreter is missing", "#!/nonexistent/sh\necho hi\n", 0755, "", HostProgramKind::kUnloadable},
        {"host object file (not an executable)", objectFile, 0755, "", HostProgramKind::kUnloadable},
        {"empty file", "", 0755, "", HostProgramKind::kUnloadable},
    };
    // Every case that reads kArgsProgram is empty when the recorder is not built, so stop with one
    // clear message instead of many mismatches.
    ASSERT_FALSE(cases[0].bytes.empty()) << kArgsProgram << " is not built";
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetHandOff();
        // Set on every case, so no case inherits the previous one's emulator.
        runOptions().emulator = c.emulator;
        // A new file per case, named program0, program1 and so on.
        std::string path = scratch / ("program" + std::to_string(n++));
        writeFile(path, c.bytes);
        // chmod after writeFile gives each file exactly the case's mode.
        chmod(path.c_str(), c.mode);
        EXPECT_EQ(hostProgramKind(path.c_str()), c.kind);
    }
    // A directory and a path that does not exist are unloadable as well.
    EXPECT_EQ(hostProgramKind(scratch.path.c_str()), HostProgramKind::kUnloadable);
    EXPECT_EQ(hostProgramKind((scratch / "missing").c_str()), HostProgramKind::kUnloadable);
}

// ---- Boot method 3 ---------------------------------------------------------------------

TEST(ExecUserProgram, MissingOrUnloadableProgramLogsBothLinesAndStops) {
    ScratchDir disc;
    // A readable file that is no program, next to a program name that is missing.
    writeFile(disc / "APPS/README.TXT", "not a program\n");
    // The third path climbs out of the disc folder with ..; the test expects it to be refused like
    // the others.
    const char* paths[] = {"cdrom0:\\APPS\\MISSING.ELF;1", "cdrom0:\\APPS\\README.TXT;1", "cdrom0:\\..\\..\\bin\\sh"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        resetHandOff();
        runOptions().discPath = disc.path;
        // Each failure returns -1, logs both lines with the device path as given, and records no
        // user thread.
        EXPECT_EQ(execUserProgram(path), -1);
        EXPECT_EQ(hostStandardLog(), std::string("EE: Could not load file\nCould not execute file ") + path + "\n");
        EXPECT_EQ(userThreadId, 0);
        // Nothing was started: headless, the sleeping menu ends the run as a failure.
        EXPECT_EQ(endStatus([] { SleepThread(); }), 1);
    }
}

// After a failure the sleeping menu waits through the host's registered wait (the window
// until the user closes it), then ends the run as a failure; headless and in the resident
// loader it ends at once.
int failureWaits = 0;

TEST(ExecUserProgram, AStoppedMenuWaitsThroughTheRegisteredHookOnlyWhenShownInAWindow) {
    // Only a shown window calls the wait hook, once. The headless case and the resident loader
    // case skip it, though all three end with status 1.
    struct Case {
        const char* name;
        bool headless;
        bool residentLoader;
        int waits;
    } cases[] = {
        {"window", false, false, 1},
        {"headless", true, false, 0},
        {"resident loader", false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetHandOff();
        // Taking the hand-off environment is the one step that puts this case in the resident
        // loader.
        if (c.residentLoader) kernelTakeHandOffEnvironment();
        runOptions().headless = c.headless;
        failureWaits = 0;
        // The hook is a lambda without captures, so it counts into the namespace-level
        // failureWaits.
        kernelSetFailureWait([] { ++failureWaits; });
        EXPECT_EQ(endStatus([] { SleepThread(); }), 1);
        EXPECT_EQ(failureWaits, c.waits);
    }
    // Clear the hook and reset, so no later test calls into this counter.
    kernelSetFailureWait(nullptr);
    resetHandOff();
}

TEST(ExecUserProgram, ProgramRunsAsChildWithItsPathAsOnlyArgumentAndEndsTheRun) {
    resetHandOff();
    ScratchDir card, scratch;
    std::string program = readFile(kArgsProgram);
    ASSERT_FALSE(program.empty());
    // Copied files lose their execute bit (as files copied to a card do): still runs.
    writeFile(card / "APPS/ARGS.ELF", program);
    // mc0: paths resolve inside this card folder.
    runOptions().cardPath = card.path;
    // The recorder reads these two variables. Status 5 lets the run's end be told apart from the
    // failure status 1.
    setenv("GANTROVA_ARGS_FILE", (scratch / "args.txt").c_str(), 1);
    setenv("GANTROVA_ARGS_STATUS", "5", 1);

    // The device path is handed on as the program's only argument, as the recorded argv shows.
    int result = execUserProgram("mc0:/APPS/ARGS.ELF");
    // On success the result is not negative, a user thread is recorded, and nothing is logged.
    EXPECT_GE(result, 0);
    EXPECT_NE(userThreadId, 0);
    EXPECT_EQ(hostStandardLog(), "");
    EXPECT_EQ(endStatus([] { SleepThread(); }), 5);  // the program's own status
    EXPECT_EQ(userThreadId, 0);                      // cleared when the program ended
    // argc is 1 with the device path, and the method is 3, the boot method execUserProgram carries
    // out.
    EXPECT_EQ(readFile(scratch / "args.txt"), "argc=1\nargv[0]=mc0:/APPS/ARGS.ELF\nmethod=3\n");
    // Unset so later tests and programs don't see these values.
    unsetenv("GANTROVA_ARGS_FILE");
    unsetenv("GANTROVA_ARGS_STATUS");

    // A second launch while a user thread is recorded is refused without a line.
    userThreadId = 7;
    // Clear the logs so the check below sees only this second call.
    hostClearLogs();
    EXPECT_EQ(execUserProgram("mc0:/APPS/ARGS.ELF"), -1);
    EXPECT_EQ(hostStandardLog(), "");
}

// A fake emulator that writes each argument it received on its own line.
std::string writeFakeEmulator(const ScratchDir& scratch) {
    std::string emulator = scratch / "fake-emulator";
    // The script quotes "$@" so an argument holding blanks stays on one line. It writes the
    // arguments to emulator-args.txt in the scratch folder and exits 3, the status the tests
    // expect from runs through it.
    writeFile(emulator, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                            (scratch / "emulator-args.txt") + "\"\nexit 3\n");
    // Made executable so the emulator command can be started directly.
    chmod(emulator.c_str(), 0755);
    return emulator;
}

TEST(ExecUserProgram, ConsoleElfRunsThroughTheEmulatorWithTheHostPathAsOneArgument) {
    resetHandOff();
    ScratchDir scratch;
    // The disc folder name holds a semicolon, a command substitution and a star. If the emulator
    // command went through a shell, a file named pwned would appear in scratch.
    std::string disc = scratch / "my disc; $(touch pwned) *";
    writeFile(disc + "/GAME.ELF", makeElf(false, kMips, {{kLoad, 0x100000}}));
    runOptions().discPath = disc;
    // Blanks and a tab separate the template's words, and every {} is replaced by the host path,
    // including the one inside --file={}.
    runOptions().emulator = writeFakeEmulator(scratch) + "  -batch\t-elf {} --file={}";

    EXPECT_GE(execUserProgram("cdrom0:\\GAME.ELF;1"), 0);
    // The run ends with the fake emulator's status 3.
    EXPECT_EQ(endStatus([] { SleepThread(); }), 3);
    std::string hostPath = disc + "/GAME.ELF";
    // The words arrive in order, each {} turned into the same whole host path, spaces and all.
    EXPECT_EQ(readFile(scratch / "emulator-args.txt"), "-batch\n-elf\n" + hostPath + "\n--file=" + hostPath + "\n");
    EXPECT_FALSE(fileExists(scratch / "pwned"));
}

TEST(ExecUserProgram, EmulatorThatCannotStartFailsTheThreadStart) {
    resetHandOff();
    ScratchDir disc;
    writeFile(disc / "GAME.ELF", makeElf(false, kMips, {{kLoad, 0x100000}}));
    runOptions().discPath = disc.path;
    // An emulator path that does not exist: the ELF still loads, and the failure comes when the
    // thread starts.
    runOptions().emulator = "/nonexistent/emulator -elf {}";

    EXPECT_EQ(execUserProgram("cdrom0:\\GAME.ELF;1"), -1);
    // Only the thread-start line with -2 is logged, not the two could-not-load lines.
    EXPECT_EQ(hostStandardLog(), "EE: Start user thread failed -2\n");
    // As after a failed load, the sleeping menu then ends the run with 1.
    EXPECT_EQ(endStatus([] { SleepThread(); }), 1);
}

TEST(ExecUserProgram, ConsoleElfWithoutEmulatorCannotBeLoaded) {
    resetHandOff();
    ScratchDir disc;
    writeFile(disc / "GAME.ELF", makeElf(false, kMips, {{kLoad, 0x100000}}));
    runOptions().discPath = disc.path;
    // The fields start nonzero, so the check on entryPoint shows that SifLoadElf set it to 0 when
    // it failed.
    ExecData loaded{1, 1, 1};
    // With no emulator the MIPS file is unloadable, so the load itself returns a negative value.
    EXPECT_LT(SifLoadElf("cdrom0:\\GAME.ELF;1", &loaded), 0);
    EXPECT_EQ(loaded.entryPoint, 0u);
    // execUserProgram then fails with the same two lines as for a missing file.
    EXPECT_EQ(execUserProgram("cdrom0:\\GAME.ELF;1"), -1);
    EXPECT_EQ(hostStandardLog(), "EE: Could not load file\nCould not execute file cdrom0:\\GAME.ELF;1\n");
}

// ---- The resident loader program -------------------------------------------------------

// The environment entry that hands the loader its device mapping, as the menu writes it.
std::string loaderHandOff(const std::string& disc, bool headless, const std::string& emulator = "") {
    // Only the disc path, the headless flag and the emulator are set. handOffToHex encodes the
    // message as hexadecimal text, and the test fails if encoding reports an error.
    LoaderHandOff handOff;
    handOff.discPath = disc;
    handOff.headless = headless;
    handOff.emulator = emulator;
    std::string hex;
    EXPECT_EQ(handOffToHex(handOff, hex), HandOffError::kNone);
    // "NAME=hex", ready to add to a spawned process's environment.
    return std::string(kHandOffVariable) + "=" + hex;
}

// Runs program with exactly this argument list (argv[0] included) and extra environment;
// standard output and the exit status.
RunResult runWithArguments(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& extraEnvironment) {
    ScratchDir scratch;
    // Standard output goes to a file in a scratch folder that lasts only for this call, after the
    // file has been read.
    std::string outPath = scratch / "out.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, descriptor 1 is opened on that file and descriptor 0 on /dev/null, so the
    // child never reads the test's input.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // posix_spawn takes char*, so the words are copied into strings that live until the call
    // returns, and their buffers are passed.
    std::vector<std::string> words = arguments;
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // The extra entries come first, then every entry of the test's own environment.
    std::vector<std::string> environment = extraEnvironment;
    for (char** e = environ; *e; ++e) environment.push_back(*e);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    RunResult result;
    pid_t pid;
    // Spawning directly, with no shell, lets argv[0] be any string, here a device path.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // The exit code, or 128 plus the signal number when a signal ended the child; signal 11
        // gives 139.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    // Read only after waitpid, so the child's output is complete.
    result.out = readFile(outPath);
    return result;
}

TEST(ResidentLoader, LoadsTheProgramFromTheFirstArgumentAndEndsWithItsStatus) {
    ScratchDir disc, scratch;
    writeFile(disc / "APPS/ARGS.ELF", readFile(kArgsProgram));
    // Given the execute bit so the loader can start it as a host program.
    chmod((disc / "APPS/ARGS.ELF").c_str(), 0755);
    const std::string path = "cdrom0:\\APPS\\ARGS.ELF;1";
    // argv[0] and argv[1] are both the device path; the record below shows argc 1, so the program
    // sees it only once.
    RunResult run = runWithArguments(kLoaderProgram, {path, path},
                                     {loaderHandOff(disc.path, true), "GANTROVA_ARGS_FILE=" + (scratch / "args.txt"),
                                      "GANTROVA_ARGS_STATUS=9"});
    // 9 is the recorder's own status, passed through by the loader.
    EXPECT_EQ(run.status, 9);
    // The loader's title, then its load, thread-creation and thread-id lines in this fixed order.
    EXPECT_EQ(run.out,
              "Gantrova resident loader\n"
              "EE: LoadElf devolvio 0\n"
              "EE: Creando hebra de usuario (ent: 100008, gp: 108000, st: 1ffff00)\n"
              "EE: Hebra de usuario creada: 2\n"
              "pkoLoadElf devolvio 2\n");
    // The program gets the path once, learns it was method 1, and none of the mapping.
    EXPECT_EQ(readFile(scratch / "args.txt"), "argc=1\nargv[0]=" + path + "\nmethod=1\n");
}

TEST(ResidentLoader, FailuresLogTheirLinesAndEndWithStatusOne) {
    ScratchDir disc;
    // A MIPS ELF for the case whose emulator cannot start.
    writeFile(disc / "GAME.ELF", makeElf(false, kMips, {{kLoad, 0x100000}}));
    struct Case {
        const char* name;
        std::string path;
        bool headless;
        std::string emulator;
        std::string out;
    } cases[] = {
        {"missing program", "cdrom0:\\MISSING.ELF;1", true, "",
         "Gantrova resident loader\n"
         "EE: LoadElf devolvio -2\n"
         "EE: Creando hebra de usuario (ent: 0, gp: 0, st: 0)\n"
         "EE: No se pudo cargar el archivo\n"
         "pkoLoadElf devolvio -1\n"
         "Fallo: no se pudo ejecutar el archivo cdrom0:\\MISSING.ELF;1\n"},
        {"emulator that cannot start", "cdrom0:\\GAME.ELF;1", true, "/nonexistent/emulator {}",
         "Gantrova resident loader\n"
         "EE: LoadElf devolvio 0\n"
         "EE: Creando hebra de usuario (ent: 100008, gp: 108000, st: 1ffff00)\n"
         "EE: Hebra de usuario creada: 2\n"
         "pkoLoadElf devolvio 2\n"
         "EE: Arranque de la hebra fallo -2\n"},
        {"path longer than its buffer", "cdrom0:\\" + std::string(300, 'A'), false, "",
         "Gantrova resident loader\n"
         "Fallo: sin ruta de programa o de mas de 255 caracteres\n"},
        {"empty path: loaded like any other that names nothing", "", true, "",
         "Gantrova resident loader\n"
         "EE: LoadElf devolvio -2\n"
         "EE: Creando hebra de usuario (ent: 0, gp: 0, st: 0)\n"
         "EE: No se pudo cargar el archivo\n"
         "pkoLoadElf devolvio -1\n"
         "Fallo: no se pudo ejecutar el archivo \n"},
    };
    // Each case spawns the loader with the path as argv[0] and argv[1]. The 300-character case
    // gives a path of 308 characters, over the 255 the loader accepts, so it stops after its title
    // line. The empty path goes through the whole load and fails like a missing file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Not headless, the loader still ends: it never has a window to keep.
        RunResult run = runWithArguments(kLoaderProgram, {c.path, c.path},
                                         {loaderHandOff(disc.path, c.headless, c.emulator)});
        // Every failure, whether a load, a thread start or a too-long path, ends with 1.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, c.out);
    }
}

// A hand-off that cannot be read stops the loader, and the menu's executable shown a failure,
// before either does anything: one line says why, and the status is 1.
TEST(ResidentLoader, AHandOffThatCannotBeReadIsRefused) {
    // A default hand-off encoded to valid hex, used whole for the wrong-program case and cut short
    // for another.
    LoaderHandOff loader;
    std::string loaderHex, noticeHex;
    ASSERT_EQ(handOffToHex(loader, loaderHex), HandOffError::kNone);
    // A RunNotice encodes to a valid message of another kind.
    ASSERT_EQ(handOffToHex(RunNotice{}, noticeHex), HandOffError::kNone);
    FailureHandOff noPicture;  // names a descriptor that is not open
    // 900 names a descriptor that is not open in the spawned program.
    noPicture.window.picture = 900;
    noPicture.reason = "cannot load cdrom0:\\GAME.ELF: no such file";
    std::string noPictureHex;
    ASSERT_EQ(handOffToHex(noPicture, noPictureHex), HandOffError::kNone);
    // Each case is the program to spawn, the hand-off variable's value, and the exact standard
    // error it must give.
    struct Case {
        const char* name;
        std::string program;
        std::string value;
        std::string err;
    } cases[] = {
        {"loader: not hexadecimal", kLoaderProgram, "GANTROVA",
         "gantrova: the resident loader's hand-off (GANTROVA_HANDOFF) is unusable: not an even number of "
         "hexadecimal digits\n"},
        {"loader: cut short", kLoaderProgram, loaderHex.substr(0, loaderHex.size() - 2),
         "gantrova: the resident loader's hand-off (GANTROVA_HANDOFF) is unusable: message cut short\n"},
        {"loader: a notice instead", kLoaderProgram, noticeHex,
         "gantrova: the resident loader's hand-off (GANTROVA_HANDOFF) is unusable: a message of another kind "
         "than expected\n"},
        {"failure screen: a loader hand-off instead", GANTROVA_EXE, loaderHex,
         "gantrova: cannot show the resident loader's failure (GANTROVA_HANDOFF): a message of another kind than "
         "expected\n"},
        {"failure screen: the picture is not open", GANTROVA_EXE, noPictureHex,
         "gantrova: cannot show the resident loader's failure (GANTROVA_HANDOFF): cannot read the message\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        // Only the hand-off variable is added; runProgram passes options.environment to the child.
        // The cut-short value drops the last two hex digits, one byte.
        options.environment = {std::string(kHandOffVariable) + "=" + c.value};
        RunResult run = runProgram(c.program, {"cdrom0:\\GAME.ELF;1"}, options);
        // Each refusal gives status 1, nothing on standard output and one line on standard error.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
}

// ---- Through the menu: a launch from the controller, by each method -------------------

// A disc whose menu has two items: the argument recorder and a program that is missing.
struct LaunchDisc {
    ScratchDir scratch;
    // scratch is declared first, so it exists before these paths are built from it.
    std::string disc = scratch / "disc";
    std::string argsFile = scratch / "args.txt";
    LaunchDisc() {
        // The menu file, with CRLF line ends: Arguments is the first item and Missing the second,
        // which RIGHT selects in the tests.
        writeFile(disc + "/GANTROVA.XML",
                  "<gantrova>\r\n<item>\r\n<name>\r\nArguments\r\n<path>\r\n"
                  "cdrom0:\\APPS\\ARGS.ELF;1\r\n</item>\r\n<item>\r\n<name>\r\nMissing\r\n"
                  "<path>\r\ncdrom0:\\APPS\\MISSING.ELF;1\r\n</item>\r\n</gantrova>\r\n");
        writeFile(disc + "/APPS/ARGS.ELF", readFile(kArgsProgram));
        // Given the execute bit, so it can run as a host program.
        chmod((disc + "/APPS/ARGS.ELF").c_str(), 0755);
    }
    // Runs the menu headless with this controller script; the program exits with 9.
    RunResult run(const std::string& input, const std::vector<std::string>& more = {}) {
        // The controller script: each line is a time and the buttons held from then on, and "-"
        // means none.
        writeFile(scratch / "input.txt", input);
        // Headless, with the controller script; --until 60000 bounds the run, and more adds
        // options such as --emulator.
        std::vector<std::string> arguments = {
            "--disc",  disc,   "--card", scratch / "card", "--headless", "--input", scratch / "input.txt",
            "--until", "60000"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        // Set in the test's own environment so the program the menu starts finds them.
        setenv("GANTROVA_ARGS_FILE", argsFile.c_str(), 1);
        setenv("GANTROVA_ARGS_STATUS", "9", 1);
        RunResult result = runGantrova(arguments);
        // Unset right after, so they don't reach later tests.
        unsetenv("GANTROVA_ARGS_FILE");
        unsetenv("GANTROVA_ARGS_STATUS");
        return result;
    }
};

const std::string kArgsPath = "cdrom0:\\APPS\\ARGS.ELF;1";
const std::string kMissingPath = "cdrom0:\\APPS\\MISSING.ELF;1";

// The part of the standard output from the hand-off's line on.
std::string fromHandOff(const std::string& out) {
    // Every method's hand-off line starts "Arranque v1.", so this returns that line and everything
    // after it. An empty result when the line is missing makes each comparison fail.
    size_t at = out.find("Arranque v1.");
    return at == std::string::npos ? "" : out.substr(at);
}

TEST(MenuHandOff, EachMethodStartsTheChosenProgramWithItsArguments) {
    struct Case {
        const char* name;
        std::string input;
        std::string handOff;  // the standard output from the hand-off line on
        std::string args;     // what the program received
    } cases[] = {
        {"method 1: the resident loader", "4000 CROSS\n4100 -\n", "Arranque v1.02 de " + kArgsPath + "\n",
         "argc=1\nargv[0]=" + kArgsPath + "\nmethod=1\n"},
        {"method 2: the menu becomes the program", "4000 CIRCLE\n4100 -\n6000 CROSS\n6100 -\n",
         "Arranque v1.33 de " + kArgsPath + "\n",
         "argc=2\nargv[0]=" + kArgsPath + "\nargv[1]=" + kArgsPath + "\nmethod=2\n"},
        {"method 3: a child of the menu", "4000 CIRCLE\n4100 -\n6000 CIRCLE\n6100 -\n8000 CROSS\n8100 -\n",
         "Arranque v1.41 de " + kArgsPath + "\n", "argc=1\nargv[0]=" + kArgsPath + "\nmethod=3\n"},
        {"CROSS and CIRCLE in the same pass launch with the new method", "4000 CROSS+CIRCLE\n4100 -\n",
         "Arranque v1.33 de " + kArgsPath + "\n",
         "argc=2\nargv[0]=" + kArgsPath + "\nargv[1]=" + kArgsPath + "\nmethod=2\n"},
    };
    // Per the cases, CROSS launches and each CIRCLE before it moves on a method: v1.02 for method
    // 1, v1.33 for method 2 and v1.41 for method 3. CIRCLE pressed together with CROSS still
    // counts first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new disc per case, so the args file starts absent.
        LaunchDisc disc;
        RunResult run = disc.run(c.input);
        EXPECT_EQ(run.status, 9) << run.out << run.err;  // the program's own status
        EXPECT_EQ(readFile(disc.argsFile), c.args);
        std::string handOff = fromHandOff(run.out);
        // Only the start is compared, since a method may log more after its hand-off line.
        EXPECT_EQ(handOff.substr(0, c.handOff.size()), c.handOff) << run.out;
    }
}

TEST(MenuHandOff, ResidentLoaderLogsItsWayToTheProgram) {
    LaunchDisc disc;
    RunResult run = disc.run("4000 CROSS\n4100 -\n");
    EXPECT_EQ(run.status, 9);
    std::string handOff = fromHandOff(run.out);
    // The placing line(s) come before the hand-off line; the loader's after it.
    EXPECT_NE(run.out.find("eph["), std::string::npos);
    // find gives npos when a line is absent; the check above makes this order comparison
    // meaningful.
    EXPECT_LT(run.out.find("eph["), run.out.find("Arranque v1.02"));
    // Everything after the hand-off line is the loader's, the same lines as when it is spawned
    // directly.
    EXPECT_EQ(handOff, "Arranque v1.02 de " + kArgsPath +
                           "\n"
                           "Gantrova resident loader\n"
                           "EE: LoadElf devolvio 0\n"
                           "EE: Creando hebra de usuario (ent: 100008, gp: 108000, st: 1ffff00)\n"
                           "EE: Hebra de usuario creada: 2\n"
                           "pkoLoadElf devolvio 2\n");
}

TEST(MenuHandOff, MissingProgramGivesEachMethodsFailureLinesAndStatusOne) {
    const std::string pick = "4000 RIGHT\n4100 -\n";  // the second item
    struct Case {
        const char* name;
        std::string input;
        std::string handOff;
    } cases[] = {
        {"method 1", pick + "5000 CROSS\n5100 -\n",
         "Arranque v1.02 de " + kMissingPath +
             "\n"
             "Gantrova resident loader\n"
             "EE: LoadElf devolvio -2\n"
             "EE: Creando hebra de usuario (ent: 0, gp: 0, st: 0)\n"
             "EE: No se pudo cargar el archivo\n"
             "pkoLoadElf devolvio -1\n"
             "Fallo: no se pudo ejecutar el archivo " +
             kMissingPath + "\n"},
        {"method 2", pick + "5000 CIRCLE\n5100 -\n7000 CROSS\n7100 -\n", "Arranque v1.33 de " + kMissingPath + "\n"},
        {"method 3", pick + "5000 CIRCLE\n5100 -\n7000 CIRCLE\n7100 -\n9000 CROSS\n9100 -\n",
         "Arranque v1.41 de " + kMissingPath +
             "\n"
             "EE: Could not load file\n"
             "Could not execute file " +
             kMissingPath + "\n"},
    };
    // For method 2 the expected output ends at the hand-off line, while methods 1 and 3 add their
    // own failure lines.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchDisc disc;
        RunResult run = disc.run(c.input);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_EQ(fromHandOff(run.out), c.handOff);
        // The recorder never ran, so its file was never made.
        EXPECT_FALSE(fileExists(disc.argsFile));
    }
}

TEST(MenuHandOff, ResidentLoaderRunsConsoleElfThroughTheMenusEmulator) {
    LaunchDisc disc;
    // Overwrites ARGS.ELF with a MIPS ELF, so the first item is now a console program.
    writeFile(disc.disc + "/APPS/ARGS.ELF", makeElf(false, kMips, {{kLoad, 0x100000}}));
    std::string emulator = writeFakeEmulator(disc.scratch);
    // --emulator reaches the resident loader through the hand-off, and {} becomes the host path.
    RunResult run = disc.run("4000 CROSS\n4100 -\n", {"--emulator", emulator + " -elf {}"});
    // 3 is the fake emulator's status, passed through the loader and the menu.
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    EXPECT_EQ(readFile(disc.scratch / "emulator-args.txt"), "-elf\n" + disc.disc + "/APPS/ARGS.ELF\n");
}

}  // namespace

namespace {

// ---- Leaving nothing behind -------------------------------------------------------------

// Sets an environment variable for the life of the object.
struct ScopedVariable {
    std::string name;
    std::string old;
    bool had;
    // Remembers whether the variable existed and its old value before overwriting it.
    ScopedVariable(const std::string& variable, const std::string& value) : name(variable) {
        const char* current = getenv(name.c_str());
        had = current != nullptr;
        if (had) old = current;
        setenv(name.c_str(), value.c_str(), 1);
    }
    // Restores the old value, or removes the variable if it had none, so tests don't see each
    // other's settings.
    ~ScopedVariable() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

// Directories a run may put copies in, watched for what is made or opened in them.
struct WatchedDirectories {
    ScratchDir scratch;
    // Both paths are built from scratch, which is declared first and so already exists.
    std::string temporary = scratch / "tmp";
    std::string runtime = scratch / "runtime";
    // Non-blocking, so seen() can drain the queued events without waiting for more.
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    WatchedDirectories() {
        mkdir(temporary.c_str(), 0700);
        mkdir(runtime.c_str(), 0700);
        // Only the runtime directory is watched, for entries made or opened there; the temporary
        // one is checked only by left().
        inotify_add_watch(watch, runtime.c_str(), IN_CREATE | IN_OPEN);
    }
    ~WatchedDirectories() { close(watch); }
    // Names of the entries made or opened in the runtime directory so far.
    std::vector<std::string> seen() {
        std::vector<std::string> names;
        // Aligned for inotify_event, so the casts below read each event's fields at a proper
        // alignment.
        alignas(inotify_event) char buffer[65536];
        ssize_t got;
        // On a non-blocking descriptor, read returns -1 once the queue is empty, which ends the
        // loop.
        while ((got = read(watch, buffer, sizeof buffer)) > 0) {
            // Events vary in length: each header is followed by len bytes of name, so the next
            // event starts sizeof(inotify_event) + len further on.
            for (char* at = buffer; at < buffer + got;) {
                auto* event = reinterpret_cast<inotify_event*>(at);
                // len is 0 for events on the watched directory itself, which carry no name.
                if (event->len > 0) names.push_back(event->name);
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }
    // Every path still under either directory, at any depth; an empty list means the run left
    // nothing there.
    std::vector<std::string> left() const {
        std::vector<std::string> names;
        for (const std::string& directory : {temporary, runtime})
            for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
                names.push_back(entry.path().string());
        return names;
    }
};

// True when any name begins with prefix; rfind from position 0 matches only at the start.
bool anyStartsWith(const std::vector<std::string>& names, const std::string& prefix) {
    for (const auto& name : names)
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

// A card image holding the argument recorder and a console ELF, and a menu listing both.
struct ImageCard {
    ScratchDir scratch;
    std::string image = scratch / "card.ps2";
    std::string argsFile = scratch / "args.txt";
    // Kept as a member, so a test can compare what the emulator read with these exact bytes.
    std::string consoleElf = makeElf(false, kMips, {{kLoad, 0x100000}});
    ImageCard() {
        freshRun();
        // Formats a new card image file; the fio calls below then reach it through cardPath.
        EXPECT_TRUE(cardImageFormat(image, false));
        runOptions().cardPath = image;
        // 0 is success, and the menu file and both programs go in this folder.
        EXPECT_EQ(fioMkdir("mc0:/GANTROVA"), 0);
        put("mc0:/GANTROVA/ARGS.ELF", readFile(kArgsProgram));
        put("mc0:/GANTROVA/GAME.ELF", consoleElf);
        put("mc0:/GANTROVA/GANTROVA.XML",
            "<gantrova>\r\n<item>\r\n<name>\r\nArguments\r\n<path>\r\nmc0:/GANTROVA/ARGS.ELF\r\n</item>\r\n"
            "<item>\r\n<name>\r\nConsole\r\n<path>\r\nmc0:/GANTROVA/GAME.ELF\r\n</item>\r\n</gantrova>\r\n");
        // Another fresh run, so the host state used for writing does not carry into the tests.
        freshRun();
    }
    void put(const char* path, const std::string& bytes) {
        // ASSERT_GT returns from put when the open fails; the constructor still goes on to the
        // next file.
        int fd = fioOpen(path, kFioWriteCreate);
        ASSERT_GT(fd, 0);
        // The write's result is not checked, but the close must return 0.
        fioWrite(fd, bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_EQ(fioClose(fd), 0);
    }
    // The card image is the only device given; there is no --disc.
    RunResult run(const std::string& input, const std::vector<std::string>& more = {}) {
        writeFile(scratch / "input.txt", input);
        std::vector<std::string> arguments = {"--card",  image,  "--headless", "--input", scratch / "input.txt",
                                              "--until", "60000"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        // The recorder variables last only while run executes and are restored when it returns,
        // even if runGantrova throws.
        ScopedVariable file("GANTROVA_ARGS_FILE", argsFile), status("GANTROVA_ARGS_STATUS", "9");
        return runGantrova(arguments);
    }
};

// One CIRCLE and then CROSS: method 2 on the first item.
const std::string kMethodTwo = "4000 CIRCLE\n4100 -\n6000 CROSS\n6100 -\n";

// Method 2 replaces the menu, so nothing the menu would clean at its end may be needed
// afterwards: a program from an image runs from memory, an emulator reads it through an
// inherited descriptor, and the temporary directory is left as it was.
TEST(MenuHandOff, MethodTwoFromAnImageLeavesNothingBehind) {
    {
        SCOPED_TRACE("a native program");
        ImageCard card;
        WatchedDirectories directories;
        // TMPDIR points the run's children at the watched temporary directory.
        ScopedVariable temporary("TMPDIR", directories.temporary);
        RunResult run = card.run(kMethodTwo);
        EXPECT_EQ(run.status, 9) << run.out << run.err;
        EXPECT_EQ(readFile(card.argsFile),
                  "argc=2\nargv[0]=mc0:/GANTROVA/ARGS.ELF\nargv[1]=mc0:/GANTROVA/ARGS.ELF\n"
                  "method=2\n");
        // Nothing remains under either watched directory after the program ran.
        EXPECT_EQ(directories.left(), std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("a console program through the emulator");
        ImageCard card;
        WatchedDirectories directories;
        ScopedVariable temporary("TMPDIR", directories.temporary);
        std::string emulator = card.scratch / "emulator";
        // The script prints its arguments and copies its second one, the path after -elf, to
        // emulator-read.bin.
        writeFile(emulator, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (card.scratch / "emulator-args.txt") +
                                "\"\ncat \"$2\" > \"" + (card.scratch / "emulator-read.bin") + "\"\nexit 3\n");
        chmod(emulator.c_str(), 0755);
        // RIGHT selects the console item, then method 2 launches it.
        RunResult run = card.run("4000 RIGHT\n4100 -\n5000 CIRCLE\n5100 -\n7000 CROSS\n7100 -\n",
                                 {"--emulator", emulator + " -elf {}"});
        EXPECT_EQ(run.status, 3) << run.out << run.err;
        // The emulator read the exact console ELF bytes from the image.
        EXPECT_EQ(readFile(card.scratch / "emulator-read.bin"), card.consoleElf);
        // The path given to the emulator starts with /dev/fd/, a descriptor it inherited, not a
        // file in a directory.
        EXPECT_EQ(readFile(card.scratch / "emulator-args.txt").rfind("-elf\n/dev/fd/", 0), 0u);
        EXPECT_EQ(directories.left(), std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("a native program from a disc image");
        LaunchDisc disc;
        std::string iso = disc.scratch / "disc.iso";
        // Builds an ISO image from the disc folder; when that fails, the rest of the test is
        // skipped.
        RunResult made = runProgram("/usr/bin/genisoimage", {"-quiet", "-o", iso, disc.disc});
        if (made.status != 0) GTEST_SKIP() << "genisoimage is not available";
        WatchedDirectories directories;
        ScopedVariable temporary("TMPDIR", directories.temporary);
        // Points --disc at the image instead of the folder.
        disc.disc = iso;
        RunResult run = disc.run(kMethodTwo);
        EXPECT_EQ(run.status, 9) << run.out << run.err;
        EXPECT_EQ(readFile(disc.argsFile), "argc=2\nargv[0]=" + kArgsPath + "\nargv[1]=" + kArgsPath + "\nmethod=2\n");
        EXPECT_EQ(directories.left(), std::vector<std::string>{});
    }
}

// Where executing an in-memory file is refused (forced here), the resident loader and a
// program from an image still run, from a copy on disk that does not outlive them.
TEST(MenuHandOff, ProgramsRunWhereInMemoryFilesMayNotBeExecuted) {
    struct Case {
        const char* name;
        const char* fallback;
        bool fromImage;
        std::string input;
        std::string args;
        std::string madeInRuntime;  // prefix of what the copy's directory saw made or opened
    } cases[] = {
        {"the resident loader from an unnamed file", "unnamed", false, "4000 CROSS\n4100 -\n",
         "argc=1\nargv[0]=" + kArgsPath + "\nmethod=1\n", "#"},
        {"the resident loader from a named copy that removes itself", "named", false, "4000 CROSS\n4100 -\n",
         "argc=1\nargv[0]=" + kArgsPath + "\nmethod=1\n", "gantrova-loader-"},
        {"a program from an image, from an unnamed file", "unnamed", true, kMethodTwo,
         "argc=2\nargv[0]=mc0:/GANTROVA/ARGS.ELF\nargv[1]=mc0:/GANTROVA/ARGS.ELF\nmethod=2\n", "#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An ImageCard and a LaunchDisc are built for every case, and each case uses only the one
        // it needs.
        ImageCard card;
        LaunchDisc disc;
        WatchedDirectories directories;
        ScopedVariable temporary("TMPDIR", directories.temporary);
        // The copy a fallback makes is expected in this watched directory.
        ScopedVariable runtime("XDG_RUNTIME_DIR", directories.runtime);
        // Forces the given fallback, unnamed or named, in place of executing from memory.
        ScopedVariable forced("GANTROVA_EXEC_FALLBACK", c.fallback);
        RunResult run;
        std::string args;
        if (c.fromImage) {
            run = card.run(c.input);
            args = readFile(card.argsFile);
        } else {
            run = disc.run(c.input);
            args = readFile(disc.argsFile);
            // Shows the resident loader ran and loaded the program from its copy.
            EXPECT_NE(run.out.find("Gantrova resident loader\nEE: LoadElf devolvio 0\n"), std::string::npos) << run.out;
        }
        EXPECT_EQ(run.status, 9) << run.out << run.err;
        EXPECT_EQ(args, c.args);
        // The named copy's entry starts with gantrova-loader-, and each unnamed case expects an
        // entry starting with "#".
        EXPECT_TRUE(anyStartsWith(directories.seen(), c.madeInRuntime));
        // Whatever was made during the run is gone once it ends.
        EXPECT_EQ(directories.left(), std::vector<std::string>{});
    }
}

}  // namespace
