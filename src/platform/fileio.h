// The file client with its disc ("cdrom0:") and memory-card ("mc0:") devices.
// On the host each device is a directory, or an image: an ISO 9660 image for
// the disc, an emulator's 8 MiB card image for the card. Every path resolves
// inside its device's root.
#pragma once
#include <cstdint>

constexpr int kFioReadOnly = 0x0001;
constexpr int kFioWriteCreate = 0x0202;  // write, create when missing; no truncation
constexpr int kFioSeekSet = 0;
constexpr int kFioSeekCur = 1;
constexpr int kFioSeekEnd = 2;
constexpr int kFioSyncBlockingAnswer = -54789;  // fioSync's answer in blocking mode

int fioInit();                                       // 0, or negative
void fioExit();                                      // releases the client; the next call sets it up again
int fioSync(int mode, int* result);                  // blocking mode: answers kFioSyncBlockingAnswer at once
int fioOpen(const char* path, int flags);            // descriptor (> 0), or negative
int fioClose(int fd);
int fioRead(int fd, void* buffer, int count);        // bytes read
int fioWrite(int fd, const void* buffer, int count); // bytes written
int fioLseek(int fd, int offset, int whence);        // new position
int fioMkdir(const char* path);                      // negative on failure, also when it exists
int fioRmdir(const char* path);                      // removes an empty card directory; negative on failure
int fioGets(int fd, char* buffer, int size);         // one line, see the file services

int cdInit(int mode);  // 1 = no disc check; 0 = failure
int cdSync(int mode);  // 1 = poll: non-zero while a disc command runs
int cdStop();
int mcInit(int type);  // negative = failure

// ---- Host side -----------------------------------------------------------------
// Host path of the memory card's root directory (created on first use).
const char* fioCardRoot();
// Resolves a device path ("cdrom0:\\A.ELF;1", "mc0:/X/Y") to a host file path inside its
// device root; false when it does not resolve (no such device, escapes the root, ...).
// For a disc image the file is extracted to a temporary file first.
bool fioHostPath(const char* devicePath, char* hostPath, int hostPathSize);
// Closes every descriptor and forgets the client (tests).
void fioResetForTests();
